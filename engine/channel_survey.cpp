// Before a file is filtered, one quick read tells in which tracks each channel's notes,
// controllers and sustain pedal stand. A player merges the tracks by time; the rules that judge
// an event by the events before it (a repeated value, a silent channel, a held pedal) read in
// track order. Where a channel's events are spread over several tracks the two orders differ,
// and those rules leave that channel alone.
#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int NoTrack = -1;
constexpr int SeveralTracks = -2;

constexpr int Notes = 0, Controls = 1, Pedal = 2, Ignored = 3, FieldCount = 4;

// Where each kind of event of a channel stands: NoTrack, one track's number, or SeveralTracks.
struct ChannelTracks {
    int where[FieldCount];
};

ChannelTracks Survey[16];

// By the high four bits of a channel status: what the survey notes.
constexpr unsigned char FieldOf[16] = {Ignored, Ignored, Ignored,  Ignored, Ignored, Ignored,
                                       Ignored, Ignored, Notes,    Notes,   Ignored, Controls,
                                       Ignored, Ignored, Controls, Ignored};

void Note(int& where, int track)
{
    if (where != track) where = where == NoTrack ? track : SeveralTracks;
}

// Controllers, except that controller 64 is the pedal; computed without a branch, as events of
// every kind come mixed.
int FieldFor(int kind, int d1)
{
    return FieldOf[kind] + (Pedal - Controls) * ((kind == 0xB) & (d1 == 64));
}

void Skip(uint32_t count)
{
    Source.Seek(Source.Tell() + count);
}

// Channel events with a one-byte delta time, straight from the buffer, up to the first event
// that needs a closer look or that starts where the track's length runs out.
void SurveyPlainEvents(int track, int64_t declaredEnd, int& status)
{
    if (Source.filled - Source.next < 4) return;
    // Events are taken while they start before end; four bytes hold the longest of them.
    const char8_t* end = Source.buffer + Source.filled - 3;
    const int64_t trackEnd = declaredEnd - Source.bufferStart;
    if (trackEnd >= static_cast<int64_t>(Source.next) && trackEnd < end - Source.buffer)
        end = Source.buffer + trackEnd;
    const char8_t* at = Source.buffer + Source.next;
    int current = status;
    while (at < end) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read.
        while (at < end && at[0] < 0x80 && HasTwoDataBytes(at[1])) {
            current = at[1];
            Note(Survey[current & 0x0F].where[FieldFor(current >> 4, at[2])], track);
            at += 4;
        }
        if (at >= end) break;
        int delta = at[0];
        int s = at[1];
        int explicitStatus = s >> 7;
        int eventStatus = explicitStatus ? s : current;
        if (delta >= 0x80 || static_cast<unsigned>(eventStatus - 0x80) >= 0x70) break;
        const char8_t* data = at + 1 + explicitStatus;
        Note(Survey[eventStatus & 0x0F].where[FieldFor(eventStatus >> 4, data[0])], track);
        at = data + ChannelDataBytes(eventStatus);
        current = eventStatus;
    }
    Source.next = static_cast<size_t>(at - Source.buffer);
    status = current;
}

// Reads one track's events as the filter pass will. False when the rest of the input cannot be
// read as tracks any more.
bool SurveyTrack(int track, int64_t declaredEnd)
{
    int status = 0;
    for (;;) {
        if (PassStopped()) return false;
        SurveyPlainEvents(track, declaredEnd, status);
        if (Source.Tell() == declaredEnd && Source.LooksAt("MTrk", 4)) return true;
        int first = Source.Get();
        if (first < 0) return false;
        ReadVlq(first);
        int s = Source.Get();
        if (s < 0) return false;
        if (s >= 0x80 ? IsStrayStatus(s) : (status < 0x80 || status >= 0xF0)) {
            // Carried over verbatim to where the track's length says it ends.
            if (declaredEnd <= Source.Tell()) return false;
            Source.Seek(declaredEnd);
            return true;
        }
        int d1 = s;
        if (s >= 0x80) {
            status = s;
            d1 = Source.Get();
        }
        if (d1 < 0) return false;
        int channel = status & 0x0F;
        switch (status >= 0xF0 ? status : status & 0xF0) {
        case 0xFF:
            if (d1 == 0x2F) return Source.Get() >= 0;
            {
                int lengthByte = Source.Get();
                if (lengthByte < 0) return false;
                Skip(ReadVlq(lengthByte));
            }
            break;
        case 0xF0:
        case 0xF7:
            Skip(ReadVlq(d1));
            break;
        case 0xC0:
        case 0xD0:
            break;
        default: {
            int kind = status >> 4;
            Note(Survey[channel].where[FieldFor(kind, d1)], track);
            Source.Get();
            break;
        }
        }
    }
}

bool OnlyIn(int where, int track)
{
    return where == NoTrack || where == track;
}

}  // namespace

void SurveyChannelTracks()
{
    for (ChannelTracks& tracks : Survey)
        for (int& where : tracks.where) where = NoTrack;
    int64_t start = Source.Tell();
    for (int track = 0;; ++track) {
        unsigned char header[8];
        for (;;) {
            if (PassStopped() || !Source.Peek(header, 8)) break;
            if (header[0] == 'M' && header[1] == 'T' && header[2] == 'r' && header[3] == 'k') break;
            Skip(8 + ((uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) |
                      (uint32_t{header[6]} << 8) | header[7]));
        }
        if (!Source.LooksAt("MTrk", 4)) break;
        Skip(8);
        int64_t declaredEnd =
            Source.Tell() + ((uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) |
                             (uint32_t{header[6]} << 8) | header[7]);
        if (!SurveyTrack(track, declaredEnd)) break;
    }
    Source.Seek(start);
}

void SelectChannelRules(const TrackOptionRow& row)
{
    const int track = Tracks.currentTrack;
    for (int channel = 0; channel < 16; ++channel) {
        const int* where = Survey[channel].where;
        bool repeatsMayGo = where[Controls] == track;
        ChannelRules& rules = Event.channels[channel];
        rules.dropRepeats = RuleOn(row.delmulti) && repeatsMayGo;
        rules.deferWhileSilent =
            RuleOn(row.innoteoff) && repeatsMayGo && OnlyIn(where[Notes], track);
        rules.pedalToLengths =
            RuleOn(row.p) && OnlyIn(where[Notes], track) && OnlyIn(where[Pedal], track);
    }
}
