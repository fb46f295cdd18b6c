// Before a file is filtered, one quick read tells in which tracks each channel's notes,
// controllers and sustain pedal stand. A player merges the tracks by time; the rules that judge
// an event by the events before it (a repeated value, a silent channel, a held pedal) read in
// track order. Where a channel's events are spread over several tracks the two orders differ,
// and those rules leave that channel alone. A file of one track needs no such read.
#include <algorithm>
#include <array>
#include <cstdint>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int NoTrack = -1;
constexpr int SeveralTracks = -2;

constexpr int Notes = 0, Controls = 1, Pedal = 2, Ignored = 3, FieldCount = ChannelTrackFields;

// By the high four bits of a channel status: what the survey notes.
constexpr unsigned char FieldOf[16] = {Ignored, Ignored, Ignored,  Ignored, Ignored, Ignored,
                                       Ignored, Ignored, Notes,    Notes,   Ignored, Controls,
                                       Ignored, Ignored, Controls, Ignored};

void Note(int& where, int track)
{
    if (where != track) where = where == NoTrack ? track : SeveralTracks;
}

// What one track holds, gathered as it is read and noted in Survey at its end: bit
// channel * FieldCount + field for each kind of event of each channel.
using TrackFields = uint64_t;

// By status byte and whether the first data byte is 64, for the channel events of two data
// bytes: the bit of the event's field, controller 64 (the pedal) taking the bit after the
// controllers'. NoField for every other byte, which ends a run of four-byte events. Looked up,
// as events of every kind come mixed and none should wait on a branch.
constexpr unsigned char NoField = 0xFF;
constexpr std::array<unsigned char, 512> FieldBits = [] {
    static_assert(Pedal == Controls + 1);
    std::array<unsigned char, 512> bits{};
    for (int status = 0; status < 256; ++status) {
        for (int is64 = 0; is64 < 2; ++is64) {
            unsigned char bit = NoField;
            if (HasTwoDataBytes(status)) {
                const bool pedal = (status & 0xF0) == 0xB0 && is64;
                bit = static_cast<unsigned char>((status & 0x0F) * FieldCount +
                                                 FieldOf[status >> 4] + pedal);
            }
            bits[status * 2 + is64] = bit;
        }
    }
    return bits;
}();

int FieldBitIndex(int status, int d1)
{
    return FieldBits[status * 2 + (d1 == 64)];
}

// The bit of a channel event's field; none for an event of one data byte, which the survey
// passes over.
TrackFields FieldBit(int status, int d1)
{
    const int bit = FieldBitIndex(status, d1);
    return bit == NoField ? 0 : TrackFields{1} << bit;
}

void NoteTrackFields(EngineState& e, TrackFields seen, int track)
{
    for (int channel = 0; channel < 16; ++channel) {
        for (int field = 0; field < Ignored; ++field) {
            if ((seen >> (channel * FieldCount + field)) & 1)
                Note(e.Survey[channel].where[field], track);
        }
    }
}

// Channel events with a one-byte delta time, straight from the buffer, as the filter pass reads
// them.
//
// Entry assumptions:
//      Source.next is where an event begins, in a track whose fields so far are seen
//      status and channelStatus are the reading's running status and last channel status
//
// On return:
//      Source.next is where the first event not taken begins: one that would not lie whole
//        before FastPathEnd(), or one that needs SurveyTrack (a delta time of more than one
//        byte, a status byte that is not a channel event's, running status after a meta or
//        SysEx event, a data byte of 0x80 or more)
//      every event taken is in seen, and status and channelStatus are those of the last
//      tick is the time of the last event taken
void SurveyPlainEvents(EngineState& e, TrackFields& seen, int& status, int& channelStatus,
                       uint64_t& tick)
{
    const char8_t* const end = FastPathEnd(e);
    const char8_t* at = e.Source.buffer + e.Source.next;
    int current = status;
    TrackFields fields = seen;
    uint64_t time = tick;
    while (at < end) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read.
        const char8_t* const runStart = at;
        for (int bit;
             at < end && DataTopBitsClear(at) && (bit = FieldBitIndex(at[1], at[2])) != NoField;
             at += 4) {
            fields |= TrackFields{1} << bit;
            time += at[0];
        }
        if (at != runStart) current = at[-3];
        if (at >= end) break;
        int s = at[1];
        int explicitStatus = s >> 7;
        int eventStatus = explicitStatus ? s : current;
        if (at[0] >= 0x80 || !IsChannelStatus(eventStatus)) break;
        const char8_t* data = at + 1 + explicitStatus;
        int dataBytes = ChannelDataBytes(eventStatus);
        if (((dataBytes == 2 ? data[0] | data[1] : data[0]) & 0x80) != 0) break;
        fields |= FieldBit(eventStatus, data[0]);
        time += at[0];
        at = data + dataBytes;
        current = eventStatus;
    }
    e.Source.next = static_cast<size_t>(at - e.Source.buffer);
    seen = fields;
    tick = time;
    status = current;
    if (IsChannelStatus(current)) channelStatus = current;
}

// The filter pass carries the rest of the track over as it stands; the next track chunk is
// looked for after it. What the rest holds is not known, so it counts as holding every kind of
// event of every channel.
bool SkipRestOfTrack(EngineState& e, TrackFields& seen)
{
    PassRestOfUnreadableTrack(e, false);
    seen = ~TrackFields{0};
    return true;
}

// A meta event of type, whose length the caller has read: a tempo change goes to the tempo map
// and a text beginning "@K" marks the file as karaoke; the rest is passed over.
void SurveyMetaEvent(EngineState& e, int type, uint32_t length, uint64_t tick)
{
    unsigned char head[3] = {};
    uint32_t read = 0;
    const uint32_t wanted = type == 0x51 ? 3 : type == 0x01 ? 2 : 0;
    for (; read < wanted && read < length; ++read) {
        const int b = e.Source.Get();
        if (b < 0) return;
        head[read] = static_cast<unsigned char>(b);
    }
    if (type == 0x51 && length == 3 && read == 3)
        NoteTempoChange(e, tick, (uint32_t{head[0]} << 16) | (uint32_t{head[1]} << 8) | head[2]);
    if (type == 0x01 && read == 2 && head[0] == '@' && head[1] == 'K') e.KaraokeText = true;
    e.Source.Skip(length - read);
}

// Reads one track's events as the filter pass will, gathering their fields in seen. False when
// the reading of the file ends with it.
bool ReadTrackFields(EngineState& e, TrackFields& seen)
{
    int status = 0;
    int channelStatus = 0;
    uint64_t tick = 0;
    for (;;) {
        if (PassStopped(e)) return false;
        SurveyPlainEvents(e, seen, status, channelStatus, tick);
        int first = e.Source.Get();
        if (first < 0) return e.Source.trackEnded;
        tick += ReadVlq(e, first);
        int s = e.Source.Get();
        if (s < 0) return e.Source.trackEnded;
        int d1 = s;
        if (s >= 0x80) {
            if (IsStrayStatus(s)) return SkipRestOfTrack(e, seen);
            status = s;
            if (IsChannelStatus(s)) channelStatus = s;
            d1 = e.Source.Get();
            if (d1 < 0) return e.Source.trackEnded;
        } else {
            if (channelStatus == 0) return SkipRestOfTrack(e, seen);
            status = channelStatus;
        }
        if (status == 0xFF) {
            int lengthByte = e.Source.Get();
            if (lengthByte < 0) return e.Source.trackEnded;
            if (d1 == 0x2F) {
                PassRestOfTrackChunk(e, false);
                return true;
            }
            SurveyMetaEvent(e, d1, ReadVlq(e, lengthByte), tick);
        } else if (status >= 0xF0) {
            e.Source.Skip(ReadVlq(e, d1));
        } else if (ChannelDataBytes(status) == 1) {
            if (d1 >= 0x80) return SkipRestOfTrack(e, seen);
        } else {
            int d2 = e.Source.Get();
            if (d2 < 0) return e.Source.trackEnded;
            if (((d1 | d2) & 0x80) != 0) return SkipRestOfTrack(e, seen);
            seen |= FieldBit(status, d1);
        }
    }
}

// Reads one track and notes where its events stand. False when the reading of the file ends
// with it.
bool SurveyTrack(EngineState& e, int track)
{
    TrackFields seen = 0;
    const bool goesOn = ReadTrackFields(e, seen);
    NoteTrackFields(e, seen, track);
    return goesOn;
}

// True when the file, read from here, holds at most one track chunk for certain: its chunks
// lead from one to the next by their length fields to the end of the input, and the length of
// the track's chunk is one the reading stops at. Looks at a few chunk headers only, each where
// it stands, so that the reading stays where it is and the file is not read again.
bool HoldsOneTrack(EngineState& e)
{
    constexpr int ChunksLookedAt = 16;
    int tracks = 0;
    int64_t at = e.Source.Tell();
    for (int chunk = 0; chunk < ChunksLookedAt; ++chunk) {
        // Past the end of the file, a chunk's length leaves nothing more to look at.
        if (at >= e.Source.size) return tracks <= 1;
        unsigned char header[8];
        const size_t got = e.Source.ReadAhead(
            at, header, static_cast<size_t>(std::min<int64_t>(sizeof header, e.Source.size - at)));
        const bool whole = got == sizeof header;
        const ChunkKind kind = KindOfChunk(header, whole ? sizeof header : 0);
        if (kind == ChunkKind::None) return true;
        // Too few bytes for a chunk: what is left of the file, which a track may read on into.
        if (!whole) return true;
        // No chunk: a track may read on into it, or another begin after it.
        if (kind == ChunkKind::Unreadable) return false;
        const int64_t length = (int64_t{header[4]} << 24) | (int64_t{header[5]} << 16) |
                               (int64_t{header[6]} << 8) | header[7];
        const int64_t end = at + 8 + length;
        if (kind == ChunkKind::Track) {
            // A track that claims more than the file holds may end anywhere before.
            if (++tracks > 1 || end > e.Source.size) return false;
        }
        at = end;
    }
    return false;
}

void ReadEveryTrack(EngineState& e)
{
    for (int track = 0; FindTrackChunk(e, false); ++track) {
        unsigned char header[8];
        e.Source.Peek(header, sizeof header);
        e.Source.Skip(sizeof header);
        e.Source.BeginTrackData((uint32_t{header[4]} << 24) | (uint32_t{header[5]} << 16) |
                                (uint32_t{header[6]} << 8) | header[7]);
        if (!SurveyTrack(e, track)) break;
    }
    e.Source.EndTrackData();
}

bool OnlyIn(int where, int track)
{
    return where == NoTrack || where == track;
}

}  // namespace

void SurveyChannelTracks(EngineState& e, bool readFileFacts)
{
    const int64_t start = e.Source.Tell();
    const bool oneTrack = HoldsOneTrack(e);
    e.KaraokeText = false;
    ResetTempoMap(e);
    for (ChannelTracks& tracks : e.Survey)
        for (int& where : tracks.where) where = NoTrack;
    if (!oneTrack || readFileFacts) ReadEveryTrack(e);
    // In a file of one track every channel's events stand in that track.
    if (oneTrack) {
        for (ChannelTracks& tracks : e.Survey)
            for (int& where : tracks.where) where = 0;
    }
    SettleTempoMap(e);
    // Back for the rules; what was read stays read where nothing more was.
    if (e.Source.Tell() != start) e.Source.Seek(start);
}

void SelectChannelRules(EngineState& e, const TrackOptionRow& row)
{
    const int track = e.Tracks.currentTrack;
    for (int channel = 0; channel < 16; ++channel) {
        const int* where = e.Survey[channel].where;
        bool repeatsMayGo = where[Controls] == track;
        bool notesHere = OnlyIn(where[Notes], track);
        bool pedalHere = OnlyIn(where[Pedal], track);
        ChannelRules& rules = e.Event.channels[channel];
        rules.dropRepeats = RuleOn(row.delmulti) && repeatsMayGo;
        // A pedal in another track holds the channel's notes on while this track counts them
        // silent; a channel without notes has none to hold.
        rules.deferWhileSilent = RuleOn(row.innoteoff) && repeatsMayGo && notesHere &&
                                 (pedalHere || where[Notes] == NoTrack);
        rules.pedalToLengths = RuleOn(row.p) && notesHere && pedalHere;
        rules.countNotes = RuleOn(row.innoteoff) || rules.pedalToLengths;
        rules.noteOffsAsNoteOns = RuleOn(row.delnoteoff);
    }
}
