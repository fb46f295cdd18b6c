// Before a file is filtered, one quick read tells in which tracks each channel's notes,
// controllers and sustain pedal stand. A player merges the tracks by time; the rules that judge
// an event by the events before it (a repeated value, a silent channel, a held pedal) read in
// track order. Where a channel's events are spread over several tracks the two orders differ,
// and those rules leave that channel alone. A file of one track needs no such read.
#include <algorithm>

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

// Channel events with a one-byte delta time, straight from the buffer, as the filter pass reads
// them.
//
// Entry assumptions:
//      Source.next is where an event begins, in track track
//      status and channelStatus are the reading's running status and last channel status
//
// On return:
//      Source.next is where the first event not taken begins: one that would not lie whole
//        before FastPathEnd(), or one that needs SurveyTrack (a delta time of more than one
//        byte, a status byte that is not a channel event's, running status after a meta or
//        SysEx event, a data byte of 0x80 or more)
//      every event taken is noted, and status and channelStatus are those of the last
void SurveyPlainEvents(int track, int& status, int& channelStatus)
{
    const char8_t* const end = FastPathEnd();
    const char8_t* at = Source.buffer + Source.next;
    int current = status;
    while (at < end) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read.
        while (at < end && ((at[0] | at[2] | at[3]) & 0x80) == 0 && HasTwoDataBytes(at[1])) {
            current = at[1];
            Note(Survey[current & 0x0F].where[FieldFor(current >> 4, at[2])], track);
            at += 4;
        }
        if (at >= end) break;
        int s = at[1];
        int explicitStatus = s >> 7;
        int eventStatus = explicitStatus ? s : current;
        if (at[0] >= 0x80 || !IsChannelStatus(eventStatus)) break;
        const char8_t* data = at + 1 + explicitStatus;
        int dataBytes = ChannelDataBytes(eventStatus);
        if (((dataBytes == 2 ? data[0] | data[1] : data[0]) & 0x80) != 0) break;
        Note(Survey[eventStatus & 0x0F].where[FieldFor(eventStatus >> 4, data[0])], track);
        at = data + dataBytes;
        current = eventStatus;
    }
    Source.next = static_cast<size_t>(at - Source.buffer);
    status = current;
    if (IsChannelStatus(current)) channelStatus = current;
}

// The filter pass carries the rest of the track over as it stands; the next track chunk is
// looked for after it.
bool SkipRestOfTrack()
{
    PassRestOfUnreadableTrack(false);
    return true;
}

// Reads one track's events as the filter pass will. False when the reading of the file ends
// with it.
bool SurveyTrack(int track)
{
    int status = 0;
    int channelStatus = 0;
    for (;;) {
        if (PassStopped()) return false;
        SurveyPlainEvents(track, status, channelStatus);
        int first = Source.Get();
        if (first < 0) return Source.trackEnded;
        ReadVlq(first);
        int s = Source.Get();
        if (s < 0) return Source.trackEnded;
        int d1 = s;
        if (s >= 0x80) {
            if (IsStrayStatus(s)) return SkipRestOfTrack();
            status = s;
            if (IsChannelStatus(s)) channelStatus = s;
            d1 = Source.Get();
            if (d1 < 0) return Source.trackEnded;
        } else {
            if (channelStatus == 0) return SkipRestOfTrack();
            status = channelStatus;
        }
        if (status == 0xFF) {
            int lengthByte = Source.Get();
            if (lengthByte < 0) return Source.trackEnded;
            if (d1 == 0x2F) {
                PassRestOfTrackChunk(false);
                return true;
            }
            Source.Skip(ReadVlq(lengthByte));
        } else if (status >= 0xF0) {
            Source.Skip(ReadVlq(d1));
        } else if (ChannelDataBytes(status) == 1) {
            if (d1 >= 0x80) return SkipRestOfTrack();
        } else {
            int d2 = Source.Get();
            if (d2 < 0) return Source.trackEnded;
            if (((d1 | d2) & 0x80) != 0) return SkipRestOfTrack();
            Note(Survey[status & 0x0F].where[FieldFor(status >> 4, d1)], track);
        }
    }
}

// True when the file, read from here, holds at most one track chunk for certain: its chunks
// lead from one to the next by their length fields to the end of the input, and the length of
// the track's chunk is one the reading stops at. Looks at a few chunk headers only.
bool HoldsOneTrack()
{
    constexpr int ChunksLookedAt = 16;
    int tracks = 0;
    for (int chunk = 0; chunk < ChunksLookedAt; ++chunk) {
        unsigned char header[8];
        const bool whole = Source.Peek(header, sizeof header);
        const ChunkKind kind = KindOfChunk(header, whole ? sizeof header : 0);
        if (kind == ChunkKind::None) return true;
        // Too few bytes for a chunk: what is left of the file, which a track may read on into.
        if (!whole) return true;
        // No chunk: a track may read on into it, or another begin after it.
        if (kind == ChunkKind::Unreadable) return false;
        const int64_t length = (int64_t{header[4]} << 24) | (int64_t{header[5]} << 16) |
                               (int64_t{header[6]} << 8) | header[7];
        const int64_t end = Source.Tell() + 8 + length;
        if (kind == ChunkKind::Track) {
            // A track that claims more than the file holds may end anywhere before.
            if (++tracks > 1 || end > Source.size) return false;
        }
        Source.Skip(8 + length);
        if (Source.Tell() < end) return tracks <= 1 && kind != ChunkKind::Track;
    }
    return false;
}

bool OnlyIn(int where, int track)
{
    return where == NoTrack || where == track;
}

}  // namespace

void SurveyChannelTracks()
{
    const int64_t start = Source.Tell();
    const bool oneTrack = HoldsOneTrack();
    Source.Seek(start);
    // In a file of one track every channel's events stand in that track.
    const int everywhere = oneTrack ? 0 : NoTrack;
    for (ChannelTracks& tracks : Survey)
        for (int& where : tracks.where) where = everywhere;
    if (oneTrack) return;
    for (int track = 0; FindTrackChunk(false); ++track) {
        unsigned char header[8];
        Source.Peek(header, sizeof header);
        Source.Skip(sizeof header);
        Source.BeginTrackData((uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) |
                              (uint32_t{header[6]} << 8) | header[7]);
        if (!SurveyTrack(track)) break;
    }
    Source.EndTrackData();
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
