#include "smf_stream.h"

#include <algorithm>

#include "engine.h"
#include "rules.h"

SourceStream Source;
TargetStream Target;
TrackBookkeeping Tracks;
volatile std::sig_atomic_t CancelPass = 0;

namespace {

uint32_t BigEndian32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

TrackTableEntry& CurrentEntry()
{
    return Tracks.TrackTable[Tracks.currentTrack - Tracks.firstTrackInTable];
}

}  // namespace

// ---- SourceStream

// Reads up to count bytes into buffer + at; a short read is the end of the file unless the
// file reports an error.
static size_t ReadSource(size_t at, size_t count)
{
    if (Source.file == nullptr || Source.failed) return 0;
    size_t got = EngineFiles.read(Source.buffer + at, 1, count, Source.file);
    if (got < count && EngineFiles.error(Source.file) != 0) Source.failed = true;
    return Source.failed ? 0 : got;
}

int SourceStream::Refill()
{
    bufferStart += static_cast<int64_t>(filled);
    next = 0;
    filled = ReadSource(0, BufferSize);
    if (filled == 0) {
        endOfInput = true;
        return -1;
    }
    return buffer[next++];
}

bool SourceStream::Peek(unsigned char* out, size_t count)
{
    if (filled - next < count) {
        size_t left = filled - next;
        memmove(buffer, buffer + next, left);
        bufferStart += static_cast<int64_t>(next);
        next = 0;
        filled = left + ReadSource(left, BufferSize - left);
    }
    if (filled - next < count) return false;
    memcpy(out, buffer + next, count);
    return true;
}

bool SourceStream::LooksAt(const char* text, size_t count)
{
    unsigned char bytes[8];
    return count <= sizeof bytes && Peek(bytes, count) && memcmp(bytes, text, count) == 0;
}

void SourceStream::Seek(int64_t offset)
{
    endOfInput = false;
    if (offset >= bufferStart && offset <= bufferStart + static_cast<int64_t>(filled)) {
        next = static_cast<size_t>(offset - bufferStart);
        return;
    }
    if (!failed && EngineFiles.seek(file, offset, SEEK_SET) != 0) failed = true;
    bufferStart = offset;
    next = filled = 0;
}

int64_t SourceStream::Size()
{
    int64_t size = -1;
    if (EngineFiles.seek(file, 0, SEEK_END) == 0) size = EngineFiles.tell(file);
    if (size < 0) {
        failed = true;
        size = 0;
    }
    bufferStart = size;
    next = filled = 0;
    return size;
}

// ---- TargetStream

void TargetStream::FlushWindowStart(size_t count)
{
    windowFill = Fill();
    if (EngineFiles.seek(file, windowStart, SEEK_SET) != 0 ||
        EngineFiles.write(window, 1, count, file) != count)
        failed = true;
    memmove(window, window + count, windowFill - count);
    windowStart += static_cast<int64_t>(count);
    windowFill -= count;
    cursor -= count;
}

void TargetStream::PutSlow(unsigned char b)
{
    if (farPosition >= 0) {
        if (farPosition >= windowStart) {
            cursor = static_cast<size_t>(farPosition - windowStart);
            cursorLimit = WindowSize;
            farPosition = -1;
            Put(b);
            return;
        }
        if (EngineFiles.seek(file, farPosition, SEEK_SET) != 0 ||
            EngineFiles.write(&b, 1, 1, file) != 1)
            failed = true;
        ++farPosition;
        return;
    }
    FlushWindowStart(WindowSize - KeptOnFlush);
    Put(b);
}

void TargetStream::SeekOutsideWindow(int64_t offset)
{
    windowFill = Fill();
    if (offset >= windowStart) {
        // Past the end: writing goes on at the end.
        cursor = windowFill;
        cursorLimit = WindowSize;
        farPosition = -1;
    } else {
        cursorLimit = 0;
        farPosition = std::max<int64_t>(offset, 0);
    }
}

void TargetStream::EndHere()
{
    if (farPosition < 0) windowFill = cursor;
}

bool TargetStream::Close(bool sync)
{
    windowFill = Fill();
    bool ok = !failed && EngineFiles.seek(file, windowStart, SEEK_SET) == 0 &&
              EngineFiles.write(window, 1, windowFill, file) == windowFill;
    ok = ok && EngineFiles.flush(file) == 0;
    ok = ok && (!sync || EngineFiles.sync(file) == 0);
    ok = ok && EngineFiles.error(file) == 0;
    // Closed whatever happened before, so that no file is left open.
    ok = EngineFiles.close(file) == 0 && ok;
    file = nullptr;
    failed = !ok;
    return ok;
}

bool OpenSource(const char* path)
{
    Source.file = EngineFiles.open(path, "rb");
    Source.next = Source.filled = 0;
    Source.bufferStart = 0;
    Source.endOfInput = false;
    Source.failed = false;
    return Source.file != nullptr;
}

bool OpenTarget(const char* path)
{
    Target.file = EngineFiles.open(path, "wb+");
    Target.windowStart = 0;
    Target.windowFill = Target.cursor = 0;
    Target.cursorLimit = TargetStream::WindowSize;
    Target.farPosition = -1;
    Target.failed = false;
    return Target.file != nullptr;
}

void CloseSource()
{
    if (Source.file != nullptr && EngineFiles.close(Source.file) != 0) Source.failed = true;
    Source.file = nullptr;
}

int16_t FailPass(int16_t result, const char* path)
{
    CloseSource();
    if (Target.file != nullptr) Target.Close(false);
    snprintf(FailedPath, sizeof FailedPath, "%s", path);
    return result;
}

// ---- Variable-length quantities

uint32_t CopyLongVlq(int firstByte)
{
    uint32_t value = static_cast<uint32_t>(firstByte) & 0x7F;
    for (;;) {
        int b = Source.Get();
        if (b < 0) break;
        Target.Put(static_cast<unsigned char>(b));
        value = (value << 7) + (static_cast<uint32_t>(b) & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return value;
}

uint32_t ReadVlq(int firstByte)
{
    uint32_t value = static_cast<uint32_t>(firstByte) & 0x7F;
    if ((firstByte & 0x80) == 0) return value;
    for (;;) {
        int b = Source.Get();
        if (b < 0) break;
        value = (value << 7) + (static_cast<uint32_t>(b) & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return value;
}

void WriteVlq(uint32_t value)
{
    // Built in a 64-bit word so that even a value above the four-byte limit ends cleanly.
    uint64_t buffer = value & 0x7F;
    uint64_t rest = value;
    while ((rest >> 7) > 0) {
        rest >>= 7;
        buffer = (buffer << 8) | 0x80 | (rest & 0x7F);
    }
    for (;;) {
        Target.Put(static_cast<unsigned char>(buffer & 0xFF));
        if ((buffer & 0x80) == 0) break;
        buffer >>= 8;
    }
}

void SeekFromEnd(int64_t offset)
{
    Target.SeekBy(offset);
}

void CopyBytes(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        int b = Source.Get();
        if (b < 0) return;
        Target.Put(static_cast<unsigned char>(b));
    }
}

// After the first byte "M": checks "Thd" and copies the rest of the header chunk. False when the
// input is not a Standard MIDI File.
static bool CopyHeaderChunk()
{
    unsigned char id[3];
    for (unsigned char& b : id) {
        int c = Source.Get();
        if (c < 0) return false;
        b = static_cast<unsigned char>(c);
    }
    if (memcmp(id, "Thd", 3) != 0) return false;
    Target.Write(id, 3);
    unsigned char length[4] = {};
    for (unsigned char& b : length) {
        int c = Source.Get();
        if (c < 0) return true;
        b = static_cast<unsigned char>(c);
        Target.Put(b);
    }
    // A header longer than its six usual bytes keeps its extra bytes, so the tracks after it
    // are still found.
    CopyBytes(std::max<uint32_t>(BigEndian32(length), 6));
    return true;
}

// ---- Track chunks

void ResetTrackTable()
{
    for (TrackTableEntry& entry : Tracks.TrackTable) {
        entry.lengthFieldPosition = 0;
        entry.trackLength = -1;
    }
    Tracks.firstTrackInTable = 0;
    Tracks.currentTrack = 0;
    Tracks.trackOpen = false;
    Tracks.declaredTrackEnd = 0;
}

bool BeginTrack()
{
    ResetHeldNoteLists();
    unsigned char header[8];
    for (;;) {
        if (PassStopped() || !Source.Peek(header, 8)) return false;
        if (memcmp(header, "MTrk", 4) == 0) break;
        // A chunk of another kind carries nothing a player reads: it is left out, and the
        // tracks after it are still converted.
        Source.Seek(Source.Tell() + 8 + BigEndian32(header + 4));
    }
    if (Tracks.currentTrack - Tracks.firstTrackInTable == TrackTableSize) {
        PatchTrackLengths();
        Tracks.firstTrackInTable = Tracks.currentTrack;
    }
    Source.Seek(Source.Tell() + 8);
    Target.Write(header, 4);
    TrackTableEntry& entry = CurrentEntry();
    entry.trackLength = 0;
    entry.lengthFieldPosition = Target.Tell();
    Target.Write(header + 4, 4);
    Tracks.declaredTrackEnd = Source.Tell() + BigEndian32(header + 4);
    Tracks.trackOpen = true;
    return true;
}

static void CloseTrack()
{
    TrackTableEntry& entry = CurrentEntry();
    entry.trackLength = Target.Tell() - entry.lengthFieldPosition - 4;
    ++Tracks.currentTrack;
    Tracks.trackOpen = false;
}

bool CloseTrackAndBeginNext()
{
    CloseTrack();
    return BeginTrack();
}

void PatchTrackLengths()
{
    int64_t resume = Target.Tell();
    int closed = Tracks.currentTrack - Tracks.firstTrackInTable;
    for (int j = 0; j < closed; ++j) {
        const TrackTableEntry& entry = Tracks.TrackTable[j];
        Target.Seek(entry.lengthFieldPosition);
        uint32_t length = static_cast<uint32_t>(entry.trackLength);
        Target.Put(static_cast<unsigned char>(length >> 24));
        Target.Put(static_cast<unsigned char>(length >> 16));
        Target.Put(static_cast<unsigned char>(length >> 8));
        Target.Put(static_cast<unsigned char>(length));
    }
    Target.Seek(resume);
}

void FinishTracks()
{
    Target.EndHere();
    if (Tracks.trackOpen) CloseTrack();
    PatchTrackLengths();
}

void CopyRestOfTrack()
{
    int64_t end = Tracks.declaredTrackEnd;
    bool toEndOfInput = end <= Source.Tell();
    for (;;) {
        if (!toEndOfInput && Source.Tell() >= end) return;
        int b = Source.Get();
        if (b < 0) return;
        Target.Put(static_cast<unsigned char>(b));
    }
}

// ---- Passes

int16_t StartPass(const char* sourcePath, const char* targetPath, bool copyMacBinary,
                  int64_t* sourceSize)
{
    if (CancelPass != 0) return ResultCancelled;
    if (!OpenSource(sourcePath)) return FailPass(ResultSourceUnreadable, sourcePath);
    if (!OpenTarget(targetPath)) return FailPass(ResultTargetNotCreated, targetPath);
    *sourceSize = Source.Size();
    Source.Seek(0);
    int b = Source.Get();
    if (b != 'M') {
        // A MacBinary header of 128 bytes in front of the SMF.
        if (copyMacBinary) {
            Source.Seek(0);
            CopyBytes(128);
        } else {
            Source.Seek(128);
        }
        b = Source.Get();
    }
    bool isSmf = b == 'M';
    if (isSmf) {
        Target.Put('M');
        isSmf = CopyHeaderChunk();
    }
    if (Source.failed) return FailPass(ResultSourceUnreadable, sourcePath);
    if (!isSmf) return FailPass(ResultNotSmf, sourcePath);
    return ResultSuccess;
}

int16_t FinishPass(const char* sourcePath, const char* targetPath, bool sync, int64_t* size)
{
    CloseSource();
    if (Source.failed) return FailPass(ResultSourceUnreadable, sourcePath);
    if (CancelPass != 0) {
        Target.Close(false);
        return ResultCancelled;
    }
    FinishTracks();
    if (size != nullptr) *size = Target.End();
    if (!Target.Close(sync)) return FailPass(ResultTargetNotCreated, targetPath);
    return ResultSuccess;
}
