// The two streams of a pass: buffered reading of its input and windowed writing of its output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine.h"

constexpr int64_t NoTrackEnd = INT64_MAX;

// The chunks of a file after its header. A chunk's id is four printable characters; bytes that
// do not begin with one are no chunk.
enum class ChunkKind {
    None,        // the end of the input
    Track,       // "MTrk"
    Other,       // a chunk of another kind: kept byte for byte where it stands
    Unreadable,  // no chunk: what follows up to the next track chunk is left out
};

ChunkKind KindOfChunk(const unsigned char* header, size_t available);

// The input of a pass, read one byte at a time through a fixed buffer.
//
// Inside a track chunk the stream stops at the end that the chunk's length field gives, where
// the next chunk begins: a player reads a track no further, and what the track lacks there
// (its end-of-track event, the rest of an event cut short) is not taken from the next chunk. A
// length field that leads to no chunk is wrong, and the track reads on past it.
struct SourceStream {
    static constexpr size_t BufferSize = 64 * 1024;

    FILE* file = nullptr;
    const EngineFileCalls* calls = &DefaultEngineFiles;  // the conversion's, set on opening
    // The input in memory, in place of a file: set before the pass opens its source, which then
    // opens no file and reads these bytes, memoryPosition standing for the file's position.
    const unsigned char* memory = nullptr;
    size_t memorySize = 0;
    size_t memoryPosition = 0;
    // Where memory begins in the input: 0, or where the rest still to be read was moved aside
    // (KeepUnreadRest) before an output in place wrote over it.
    size_t memoryBase = 0;
    std::vector<unsigned char> unreadRest;
    // char8_t, unlike unsigned char, aliases nothing: the passes' state need not be reloaded
    // after every byte.
    char8_t buffer[BufferSize];
    size_t next = 0;                // index of the next byte in buffer
    size_t visible = 0;             // bytes of buffer that may be read: filled, or to trackEnd
    size_t filled = 0;              // bytes of buffer that hold file data
    int64_t bufferStart = 0;        // file offset of buffer[0]
    int64_t trackEnd = NoTrackEnd;  // file offset where the track chunk being read ends
    int64_t size = 0;               // of the file, as Size() found it
    bool endOfInput = false;        // a read found the end of the file
    bool trackEnded = false;        // a read found the end of the track chunk, and a chunk after
    bool failed = false;            // a read, seek or tell failed: the input cannot be trusted

    // Moves what is still to be read of the input in memory, from the current position on, into
    // unreadRest, so that the bytes before it may be written over.
    void KeepUnreadRest();
    // Copies the input's bytes from offset on into out, at most count of them; gives how many.
    size_t CopyFromMemory(size_t offset, unsigned char* out, size_t count);

    // The next byte, or -1 at the end of the input or of the track chunk.
    int Get() { return next < visible ? buffer[next++] : Refill(); }
    int64_t Tell() const { return bufferStart + static_cast<int64_t>(next); }
    // True once a read has found no byte: the event being read is cut short.
    bool RanOut() const { return endOfInput || trackEnded; }
    // The next count bytes without consuming them, past the end of a track chunk too; false
    // when fewer are left in the file.
    bool Peek(unsigned char* out, size_t count);
    // As many of them as the file holds; gives how many.
    size_t PeekUpTo(unsigned char* out, size_t count);
    // Moves on count bytes without reading them, stopping where Get would.
    void Skip(int64_t count);
    // Reads up to count bytes at offset, a place ahead in the file, without moving or refilling
    // the buffer; gives how many.
    size_t ReadAhead(int64_t offset, unsigned char* out, size_t count);
    void Seek(int64_t offset);
    int64_t Size();
    // Bounds the reading by the end of the track chunk whose data begins here.
    void BeginTrackData(uint32_t length);
    // Lifts that bound: the reading goes on through the chunks after the track.
    void EndTrackData();
    // At the end that the track chunk's length field gives: true when the reading of the track
    // stops here, at the end of the input or before the next chunk; false when the length field
    // leads to no chunk, and the track reads on.
    bool StopsAtTrackEnd();

    int Refill();
    void SetVisible();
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
    const EngineFileCalls* calls = &DefaultEngineFiles;  // the conversion's, set on opening
    // The output in memory, in place of a file: set before the pass opens its target, which
    // then opens no file, writes into this buffer and syncs nothing.
    std::vector<unsigned char>* memory = nullptr;
    // For a conversion in place, the source that reads memory's bytes while this output writes
    // over them: no write reaches what it has still to read. The output then ends where the
    // window ends, and memory keeps its bytes when the target opens.
    SourceStream* overwrites = nullptr;
    // An output in memory that goes to a file once it grows past a bound: when a write would
    // take memory past spillLimit bytes, or memory cannot grow, what memory holds is written to
    // a file opened at spillPath, and the output goes on there as a file.
    const char* spillPath = nullptr;
    size_t spillLimit = 0;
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
    void Write(const void* bytes, size_t count);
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
    void WriteFar(const void* bytes, size_t count);
    void SeekOutsideWindow(int64_t offset);
    void FlushWindowStart(size_t count);
    // Writes count bytes at offset in the file or the memory; false when they did not all go.
    bool WriteAt(int64_t offset, const void* bytes, size_t count);
    // Moves an output in memory to its file at spillPath; false when the file cannot take it.
    bool Spill();
};
