#include "smf_stream.h"

#include <algorithm>

#include "engine.h"
#include "rules.h"

SourceStream Source;
TargetStream Target;
TrackBookkeeping Tracks;

namespace {

int SeekFile(FILE* file, int64_t offset, int whence)
{
#ifdef _WIN32
    return _fseeki64(file, offset, whence);
#else
    return fseeko(file, offset, whence);
#endif
}

int64_t TellFile(FILE* file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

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

int SourceStream::Refill()
{
    if (file == nullptr) {
        endOfInput = true;
        return -1;
    }
    bufferStart += static_cast<int64_t>(filled);
    next = 0;
    filled = fread(buffer, 1, BufferSize, file);
    if (filled == 0) {
        endOfInput = true;
        return -1;
    }
    return buffer[next++];
}

bool SourceStream::Peek(unsigned char* out, size_t count)
{
    if (filled - next < count && file != nullptr) {
        size_t left = filled - next;
        memmove(buffer, buffer + next, left);
        bufferStart += static_cast<int64_t>(next);
        next = 0;
        filled = left + fread(buffer + left, 1, BufferSize - left, file);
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
    SeekFile(file, offset, SEEK_SET);
    bufferStart = offset;
    next = filled = 0;
}

int64_t SourceStream::Size()
{
    SeekFile(file, 0, SEEK_END);
    int64_t size = TellFile(file);
    bufferStart = size;
    next = filled = 0;
    return size;
}

// ---- TargetStream

void TargetStream::FlushWindowStart(size_t count)
{
    windowFill = Fill();
    SeekFile(file, windowStart, SEEK_SET);
    fwrite(window, 1, count, file);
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
        SeekFile(file, farPosition, SEEK_SET);
        fputc(b, file);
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

bool TargetStream::Close()
{
    windowFill = Fill();
    bool ok = SeekFile(file, windowStart, SEEK_SET) == 0 &&
              fwrite(window, 1, windowFill, file) == windowFill;
    ok = fflush(file) == 0 && ok && !ferror(file);
    ok = fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

bool OpenSource(const char* path)
{
    Source.file = fopen(path, "rb");
    Source.next = Source.filled = 0;
    Source.bufferStart = 0;
    Source.endOfInput = false;
    return Source.file != nullptr;
}

bool OpenTarget(const char* path)
{
    Target.file = fopen(path, "wb+");
    if (Target.file == nullptr) return false;
    setvbuf(Target.file, nullptr, _IONBF, 0);
    Target.windowStart = 0;
    Target.windowFill = Target.cursor = 0;
    Target.cursorLimit = TargetStream::WindowSize;
    Target.farPosition = -1;
    return true;
}

void CloseSource()
{
    if (Source.file != nullptr) fclose(Source.file);
    Source.file = nullptr;
}

int16_t FailPass(int16_t result, const char* path)
{
    CloseSource();
    if (Target.file != nullptr) Target.Close();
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

bool CopyHeaderChunk()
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
        if (!Source.Peek(header, 8)) return false;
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
