// The byte layer under both passes: buffered streams over the C library's files, the
// variable-length quantities of SMF, track chunk headers and their length fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine.h"

// The input of a pass, read one byte at a time through a fixed buffer.
struct SourceStream {
    static constexpr size_t BufferSize = 64 * 1024;

    FILE* file = nullptr;
    // char8_t, unlike unsigned char, aliases nothing: the passes' state need not be reloaded
    // after every byte.
    char8_t buffer[BufferSize];
    size_t next = 0;          // index of the next byte in buffer
    size_t filled = 0;        // bytes of buffer that hold file data
    int64_t bufferStart = 0;  // file offset of buffer[0]
    bool endOfInput = false;  // set when a read found no byte
    bool failed = false;      // a read, seek or tell failed: the input cannot be trusted

    // The next byte, or -1 at the end of the input (which sets endOfInput).
    int Get() { return next < filled ? buffer[next++] : Refill(); }
    int64_t Tell() const { return bufferStart + static_cast<int64_t>(next); }
    // True when the count bytes from the current position equal text; consumes nothing.
    bool LooksAt(const char* text, size_t count);
    // The next count bytes without consuming them; false when fewer are left.
    bool Peek(unsigned char* out, size_t count);
    void Seek(int64_t offset);
    int64_t Size();

    int Refill();
};

// The output of a pass. Writes go through a window that always holds the end of the file, so
// the short seeks back that the passes make (onto a status byte, to the start of a removed
// event) cost nothing; a write before the window goes straight to the file.
//
// What lies past the cursor never reaches the file unless it is written again: after a seek
// back the passes either write on over it or drop it (EndHere, or the end of the pass). So the
// fast paths may store a few bytes past the end of what they write, where there is room.
struct TargetStream {
    static constexpr size_t WindowSize = 256 * 1024;
    static constexpr size_t KeptOnFlush = 4096;  // bytes kept in the window when it fills up

    FILE* file = nullptr;
    char8_t window[WindowSize];
    int64_t windowStart = 0;  // file offset of window[0]; everything before it is in the file
    size_t windowFill = 0;    // bytes in the window up to the last seek; see Fill()
    size_t cursor = 0;        // write position in the window, when not writing before it
    size_t cursorLimit = WindowSize;  // WindowSize, or 0 while writing before the window
    int64_t farPosition = -1;         // write position before the window, or -1
    bool failed = false;              // a write or seek failed: the output is not what it says

    void Put(unsigned char b)
    {
        if (cursor < cursorLimit) {
            window[cursor++] = static_cast<char8_t>(b);
            return;
        }
        PutSlow(b);
    }
    // Bytes in the window; windowStart + Fill() is the end of the file.
    size_t Fill() const { return cursor > windowFill ? cursor : windowFill; }
    void Write(const unsigned char* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i) Put(bytes[i]);
    }
    int64_t Tell() const
    {
        return farPosition >= 0 ? farPosition : windowStart + static_cast<int64_t>(cursor);
    }
    int64_t End() const { return windowStart + static_cast<int64_t>(Fill()); }
    void Seek(int64_t offset)
    {
        size_t fill = Fill();
        if (offset >= windowStart && offset <= windowStart + static_cast<int64_t>(fill)) {
            windowFill = fill;
            cursor = static_cast<size_t>(offset - windowStart);
            cursorLimit = WindowSize;
            farPosition = -1;
            return;
        }
        SeekOutsideWindow(offset);
    }
    void SeekBy(int64_t delta) { Seek(Tell() + delta); }
    // Drops every byte after the current position: what a shortened event leaves behind.
    void EndHere();
    // Writes the window out and closes the file, after putting it on the disk when sync is
    // set; false when the file could not take it all.
    bool Close(bool sync);

    void PutSlow(unsigned char b);
    void SeekOutsideWindow(int64_t offset);
    void FlushWindowStart(size_t count);
};

extern SourceStream Source;
extern TargetStream Target;

// Opens both streams of a pass; false with nothing left open when either fails.
bool OpenSource(const char* path);
bool OpenTarget(const char* path);
// Closes the input; a failure to close it marks it failed.
void CloseSource();

// Ends a pass that failed: closes the streams that are open and names path in FailedPath.
int16_t FailPass(int16_t result, const char* path);

// Begins a pass: opens its input and its output, learns the input's size and copies the header
// chunk. A MacBinary header in front of it is copied when copyMacBinary is set and passed over
// otherwise. Gives ResultSuccess, or the failure with both files closed.
int16_t StartPass(const char* sourcePath, const char* targetPath, bool copyMacBinary,
                  int64_t* sourceSize);

// Ends a pass that read its input to the end: patches the track lengths, closes both streams
// (putting the output on the disk first when sync is set) and gives the pass's result. The
// output's size goes to *size when size is not null.
int16_t FinishPass(const char* sourcePath, const char* targetPath, bool sync, int64_t* size);

// True when the pass is to stop reading: it has been cancelled, or a file call has failed so
// that reading on would be wasted.
inline bool PassStopped()
{
    return CancelPass != 0 || Source.failed || Target.failed;
}

// Reads the rest of a variable-length quantity whose first byte the caller has read and written
// already, copying each further byte to the target. Stops at the end of the input.
uint32_t CopyLongVlq(int firstByte);
inline uint32_t CopyVlq(int firstByte)
{
    return (firstByte & 0x80) == 0 ? static_cast<uint32_t>(firstByte) : CopyLongVlq(firstByte);
}

// Writes value as a variable-length quantity of the fewest bytes.
void WriteVlq(uint32_t value);

// Data bytes of a channel event: one for program change and channel pressure, two otherwise.
inline int ChannelDataBytes(int status)
{
    return (status & 0xE0) == 0xC0 ? 1 : 2;
}

// True for the status byte of a channel event with two data bytes: with a one-byte delta time,
// an event of four bytes, which nearly every event is.
inline bool HasTwoDataBytes(int byte)
{
    return static_cast<unsigned>(byte - 0x80) < 0x70 && (byte & 0xE0) != 0xC0;
}

// A status byte that an SMF track cannot hold: the system messages other than SysEx.
inline bool IsStrayStatus(int status)
{
    return status >= 0xF1 && status != 0xF7 && status != 0xFF;
}

// Seeks the target to offset bytes (negative) from the current position, which is the end of
// what has been written for the event in hand.
void SeekFromEnd(int64_t offset);

// Per-track bookkeeping. The table is refilled every TrackTableSize tracks: the lengths of the
// tracks it holds are written out first, so a file may hold any number of tracks.
constexpr int TrackTableSize = 256;

struct TrackTableEntry {
    int64_t lengthFieldPosition;  // target offset of the track's four length bytes
    int64_t trackLength;          // bytes of track data in the output, -1 until closed
};

struct TrackBookkeeping {
    TrackTableEntry TrackTable[TrackTableSize];
    int firstTrackInTable = 0;     // track number of TrackTable[0]
    int currentTrack = 0;          // track being read, also the number of tracks closed
    bool trackOpen = false;        // a track chunk has begun and not been closed
    int64_t declaredTrackEnd = 0;  // source offset where the track's length field says it ends
};

extern TrackBookkeeping Tracks;

void ResetTrackTable();

// Skips chunks of other kinds until a track chunk begins, then copies its id and length field
// and records where the length field went. False at the end of the input, when no further
// track chunk can be found.
bool BeginTrack();

// Closes the current track at the current target position and begins the next; false when
// there is none.
bool CloseTrackAndBeginNext();

// Writes the recorded lengths of all closed tracks still in the table.
void PatchTrackLengths();

// Ends the reading of a pass: a track that was begun but never closed gets the length of what
// was written for it, so the output's length fields always agree with its contents.
void FinishTracks();

// True at an event boundary where the current track's declared length runs out and the next
// track chunk begins: the track has no end-of-track event.
inline bool TrackEndsWithoutEndOfTrack()
{
    return Source.Tell() == Tracks.declaredTrackEnd && Source.LooksAt("MTrk", 4);
}

// Copies the source to the target unchanged up to the end that the current track's length
// field gives, or to the end of the input when that end is already behind. Used for a track
// whose events cannot be read on from here (no status in effect, or a status byte that has no
// place in a file), so that nothing of it is lost or misread.
void CopyRestOfTrack();

// Copies count bytes, fewer when the input ends first.
void CopyBytes(uint32_t count);

// Reads a variable-length quantity whose first byte the caller has read, without copying it.
uint32_t ReadVlq(int firstByte);
