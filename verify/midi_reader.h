// Reading Standard MIDI Files for the check, as players read them: chunk after chunk, and in a
// track chunk event after event, with running status carried over meta and SysEx events. Files
// are read forward only, through one fixed buffer each; nothing of a file is kept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "verify.h"

// One file, read front to back. Reading stops at the end of the chunk being read (StopAt), so
// an event can never run on into the next chunk unnoticed.
struct MidiFile {
    static constexpr size_t BufferSize = 64 * 1024;

    FILE* file = nullptr;
    const VerifyFileCalls* calls = &DefaultVerifyFiles;  // the check's, set on opening
    const unsigned char* memory = nullptr;  // the file's bytes, when it is read from memory
    size_t memorySize = 0;
    int64_t bufferStart = 0;   // file offset of buffer[0]
    size_t next = 0;           // index of the next byte in buffer
    size_t filled = 0;         // bytes of buffer that hold file data
    size_t limit = 0;          // bytes of buffer before the stop
    int64_t stop = INT64_MAX;  // file offset at which reading stops
    bool readFailed = false;   // the system reported an error while reading
    unsigned char buffer[BufferSize];

    // The next byte, or -1 at the stop or at the end of the file.
    int Get() { return next < limit ? buffer[next++] : GetSlow(); }
    int64_t Tell() const { return bufferStart + static_cast<int64_t>(next); }
    void StopAt(int64_t offset);
    // Passes over count bytes; false when the stop or the end of the file comes first.
    bool Skip(uint64_t count);
    int GetSlow();
};

// Through calls. Closing gives false when the file could not be closed.
bool OpenMidiFile(MidiFile& midi, const char* path, const VerifyFileCalls& calls);
// The same over size bytes in memory; no file is opened.
void OpenMidiBytes(MidiFile& midi, const unsigned char* bytes, size_t size);
bool CloseMidiFile(MidiFile& midi);

// A chunk's type and length.
struct ChunkHeader {
    unsigned char id[4];
    uint32_t length;
};

// False when fewer than eight bytes are left: a few bytes after the last chunk carry nothing.
bool ReadChunkHeader(MidiFile& file, ChunkHeader& header);

bool IsTrackChunk(const ChunkHeader& header);

// A MacBinary header in front of a MIDI file, whose first byte (not 'M') has been read: reads
// the rest of it and gives where its data fork, the MIDI file, ends (INT64_MAX when the header
// does not say; the Macintosh's padding after it is never part of the music). first becomes the
// first byte after it.
int64_t PassMacBinaryHeader(MidiFile& file, int& first);

// A variable-length quantity whose first byte has been read; false when the reading stops
// inside it or it runs past eight bytes, which no file written for players holds.
bool ReadVlq(MidiFile& midi, int firstByte, uint64_t& value);

enum class EventKind : uint8_t {
    Channel,  // status 0x80-0xEF, data in d1 and, for most kinds, d2
    // A channel event with a data byte of 0x80 or more. Players' file readers take as many
    // data bytes as the status has, whatever they hold, and then part ways over what such an
    // event does: it must stand unchanged wherever it stood.
    OddChannel,
    Meta,        // type in d1; length data bytes follow, not yet read
    SysEx,       // status 0xF0 or 0xF7; length data bytes follow, not yet read
    EndOfTrack,  // the end-of-track meta event
    TrackEnd,    // the chunk ends between two events, with no end-of-track event
    Unreadable,  // from its first byte, d1, on, the rest of the track cannot be read as events
    Broken,      // the track ends inside an event, or an event is not well formed
};

struct MidiEvent {
    int64_t tick = 0;  // absolute, from the start of the track
    EventKind kind = EventKind::TrackEnd;
    uint8_t status = 0;
    uint8_t d1 = 0;
    uint8_t d2 = 0;
    bool oneByteLength = false;    // a meta or SysEx length written in a single byte
    uint32_t length = 0;           // meta and SysEx data bytes
    const char* broken = nullptr;  // for Broken: what is wrong, as part of a sentence (N_)
};

// Reading state of one track chunk.
struct TrackReader {
    int64_t tick = 0;
    int channelStatus = 0;  // last channel status of the track, 0 before the first
};

// Data bytes of a channel event: one for program change and channel pressure, two otherwise.
inline int ChannelDataBytes(int status)
{
    return (status & 0xE0) == 0xC0 ? 1 : 2;
}

void ReadEventSlowly(MidiFile& midi, TrackReader& track, MidiEvent& event);

// Reads the next event of the track, after the data of the previous one has been read.
inline void ReadEvent(MidiFile& midi, TrackReader& track, MidiEvent& event)
{
    // Nearly every event is a channel event with a one-byte delta time, read here straight from
    // the buffer; the rest, and every damaged event, take the longer way.
    const unsigned char* at = midi.buffer + midi.next;
    if (midi.limit - midi.next >= 4 && at[0] < 0x80) {
        int s = at[1];
        int explicitStatus = s >> 7;
        // Explicit and running status come mixed: chosen by a mask, not a branch.
        int running = explicitStatus - 1;
        int status = (s & ~running) | (track.channelStatus & running);
        const unsigned char* data = at + 1 + explicitStatus;
        int twoBytes = (status & 0xE0) != 0xC0;
        if (static_cast<unsigned>(status - 0x80) < 0x70 &&
            (data[0] | (twoBytes ? data[1] : 0)) < 0x80) {
            track.tick += at[0];
            track.channelStatus = status;
            event.tick = track.tick;
            event.kind = EventKind::Channel;
            event.status = static_cast<uint8_t>(status);
            event.d1 = data[0];
            event.d2 = twoBytes ? data[1] : 0;
            midi.next += static_cast<size_t>(2 + explicitStatus + twoBytes);
            return;
        }
    }
    ReadEventSlowly(midi, track, event);
}

// Walks the meta events of every track of a whole file, from its first byte (a MacBinary header
// passed over): visit is given each meta event with the file at its data and gives how many of
// its bytes it read, the rest being passed over, or -1 to end the walk. A track ends at its
// first event that cannot be read. format is the header chunk's. False when the file does not
// begin with a header chunk.
bool WalkMetaEvents(MidiFile& file, int& format,
                    const std::function<int64_t(const MidiEvent& event)>& visit);
