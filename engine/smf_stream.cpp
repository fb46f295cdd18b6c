#include "smf_stream.h"

#include <algorithm>
#include <new>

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

// Reads up to count bytes into the source's buffer at at; a short read is the end of the file
// unless the file reports an error.
size_t ReadSource(size_t at, size_t count)
{
    if (Source.memory != nullptr) {
        size_t position = std::min(Source.memoryPosition, Source.memorySize);
        size_t got = std::min(count, Source.memorySize - position);
        memcpy(Source.buffer + at, Source.memory + position, got);
        Source.memoryPosition = position + got;
        return got;
    }
    if (Source.file == nullptr || Source.failed) return 0;
    size_t got = EngineFiles.read(Source.buffer + at, 1, count, Source.file);
    if (got < count && EngineFiles.error(Source.file) != 0) Source.failed = true;
    return Source.failed ? 0 : got;
}

// The bytes at the current position, at most count of them, past the end of a track chunk too.
size_t PeekSome(unsigned char* out, size_t count)
{
    if (Source.filled - Source.next < count) {
        size_t left = Source.filled - Source.next;
        memmove(Source.buffer, Source.buffer + Source.next, left);
        Source.bufferStart += static_cast<int64_t>(Source.next);
        Source.next = 0;
        Source.filled = left + ReadSource(left, SourceStream::BufferSize - left);
        Source.SetVisible();
    }
    size_t available = std::min(count, Source.filled - Source.next);
    memcpy(out, Source.buffer + Source.next, available);
    return available;
}

// At the end that the track chunk's length field gives: true when the reading of the track
// stops here, at the end of the input or before the next chunk; false when the length field
// leads to no chunk, and the track reads on.
bool StopsAtTrackEnd()
{
    unsigned char header[8];
    switch (KindOfChunk(header, PeekSome(header, sizeof header))) {
    case ChunkKind::None:
        Source.endOfInput = true;
        return true;
    case ChunkKind::Track:
    case ChunkKind::Other:
        Source.trackEnded = true;
        return true;
    case ChunkKind::Unreadable:
        break;
    }
    Source.EndTrackData();
    return false;
}

}  // namespace

// Copies count bytes, or passes over them unless copy.
int64_t PassBytes(int64_t count, bool copy)
{
    if (copy) return CopyBytes(count);
    int64_t start = Source.Tell();
    Source.Skip(count);
    return Source.Tell() - start;
}

// ---- SourceStream

void SourceStream::SetVisible()
{
    int64_t room = trackEnd - bufferStart;
    visible = room < static_cast<int64_t>(filled) ? static_cast<size_t>(room) : filled;
}

int SourceStream::Refill()
{
    for (;;) {
        if (next < visible) return buffer[next++];
        if (trackEnded || endOfInput) return -1;
        if (Tell() == trackEnd) {
            if (StopsAtTrackEnd()) return -1;
            continue;
        }
        bufferStart += static_cast<int64_t>(filled);
        next = 0;
        filled = ReadSource(0, BufferSize);
        SetVisible();
        if (filled == 0) {
            endOfInput = true;
            return -1;
        }
    }
}

bool SourceStream::Peek(unsigned char* out, size_t count)
{
    return PeekSome(out, count) == count;
}

void SourceStream::Skip(int64_t count)
{
    while (count > 0 && !trackEnded && !endOfInput && !failed) {
        if (next < visible) {
            size_t take = static_cast<size_t>(std::min<int64_t>(count, visible - next));
            next += take;
            count -= static_cast<int64_t>(take);
        } else if (Tell() == trackEnd) {
            StopsAtTrackEnd();
        } else if (Tell() >= size) {
            endOfInput = true;
        } else {
            // Past the buffer: straight to where the skip ends, but not past the track's end
            // nor the file's.
            int64_t to = Tell() + std::min({count, trackEnd - Tell(), size - Tell()});
            count -= to - Tell();
            Seek(to);
        }
    }
}

size_t SourceStream::ReadAhead(int64_t offset, unsigned char* out, size_t count)
{
    const int64_t buffered = bufferStart + static_cast<int64_t>(filled);
    if (offset + static_cast<int64_t>(count) <= buffered) {
        memcpy(out, buffer + (offset - bufferStart), count);
        return count;
    }
    if (failed) return 0;
    if (memory != nullptr) {
        if (offset >= static_cast<int64_t>(memorySize)) return 0;
        size_t got = std::min(count, memorySize - static_cast<size_t>(offset));
        memcpy(out, memory + offset, got);
        return got;
    }
    // Only the bytes asked for, and back to where the buffer ends in the file.
    size_t got = 0;
    if (EngineFiles.seek(file, offset, SEEK_SET) != 0) {
        failed = true;
    } else {
        got = EngineFiles.read(out, 1, count, file);
        if (got < count && EngineFiles.error(file) != 0) failed = true;
    }
    if (EngineFiles.seek(file, buffered, SEEK_SET) != 0) failed = true;
    return failed ? 0 : got;
}

void SourceStream::Seek(int64_t offset)
{
    endOfInput = false;
    trackEnded = false;
    // Only forward within the buffer: a seek that does not move on is always a call on the
    // file, so that the file calls show whether a pass goes over its input more than once.
    if (offset > Tell() && offset <= bufferStart + static_cast<int64_t>(filled)) {
        next = static_cast<size_t>(offset - bufferStart);
        return;
    }
    if (memory != nullptr)
        memoryPosition = static_cast<size_t>(offset);
    else if (!failed && EngineFiles.seek(file, offset, SEEK_SET) != 0)
        failed = true;
    bufferStart = offset;
    next = filled = 0;
    SetVisible();
}

int64_t SourceStream::Size()
{
    size = -1;
    if (memory != nullptr)
        size = static_cast<int64_t>(memorySize);
    else if (EngineFiles.seek(file, 0, SEEK_END) == 0)
        size = EngineFiles.tell(file);
    if (size < 0) {
        failed = true;
        size = 0;
    }
    bufferStart = size;
    next = filled = 0;
    SetVisible();
    return size;
}

void SourceStream::BeginTrackData(uint32_t length)
{
    trackEnd = Tell() + length;
    trackEnded = false;
    SetVisible();
}

void SourceStream::EndTrackData()
{
    trackEnd = NoTrackEnd;
    trackEnded = false;
    SetVisible();
}

// ---- TargetStream

void TargetStream::FlushWindowStart(size_t count)
{
    windowFill = Fill();
    if (!WriteAt(windowStart, window, count)) failed = true;
    memmove(window, window + count, windowFill - count);
    windowStart += static_cast<int64_t>(count);
    windowFill -= count;
    cursor -= count;
}

void TargetStream::WriteFar(const void* bytes, size_t count)
{
    if (!WriteAt(farPosition, bytes, count)) failed = true;
    farPosition += static_cast<int64_t>(count);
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
        WriteFar(&b, 1);
        return;
    }
    FlushWindowStart(WindowSize - KeptOnFlush);
    Put(b);
}

void TargetStream::Write(const void* bytes, size_t count)
{
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (cursor < cursorLimit) {
            size_t room = std::min(count, cursorLimit - cursor);
            memcpy(window + cursor, from, room);
            cursor += room;
            from += room;
            count -= room;
        } else if (farPosition >= 0 && farPosition < windowStart) {
            size_t before = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(count), windowStart - farPosition));
            WriteFar(from, before);
            from += before;
            count -= before;
        } else {
            PutSlow(*from++);
            --count;
        }
    }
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

bool TargetStream::WriteAt(int64_t offset, const void* bytes, size_t count)
{
    if (memory == nullptr)
        return EngineFiles.seek(file, offset, SEEK_SET) == 0 &&
               EngineFiles.write(bytes, 1, count, file) == count;
    const size_t at = static_cast<size_t>(offset);
    try {
        if (memory->size() < at + count) memory->resize(at + count);
    } catch (const std::bad_alloc&) {
        return false;  // as a full disk is for a file
    }
    if (count > 0) memcpy(memory->data() + at, bytes, count);
    return true;
}

bool TargetStream::Close(bool sync)
{
    windowFill = Fill();
    if (memory != nullptr) {
        failed = failed || !WriteAt(windowStart, window, windowFill);
        return !failed;
    }
    bool ok = !failed && WriteAt(windowStart, window, windowFill);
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
    Source.file = Source.memory != nullptr ? nullptr : EngineFiles.open(path, "rb");
    Source.memoryPosition = 0;
    Source.next = Source.filled = 0;
    Source.bufferStart = 0;
    Source.trackEnd = NoTrackEnd;
    Source.endOfInput = Source.trackEnded = Source.failed = false;
    Source.SetVisible();
    return Source.file != nullptr || Source.memory != nullptr;
}

bool OpenTarget(const char* path)
{
    if (Target.memory != nullptr) Target.memory->clear();
    Target.file = Target.memory != nullptr ? nullptr : EngineFiles.open(path, "wb+");
    Target.windowStart = 0;
    Target.windowFill = Target.cursor = 0;
    Target.cursorLimit = TargetStream::WindowSize;
    Target.farPosition = -1;
    Target.failed = false;
    return Target.file != nullptr || Target.memory != nullptr;
}

void CloseSource()
{
    if (Source.file != nullptr && EngineFiles.close(Source.file) != 0) Source.failed = true;
    Source.file = nullptr;
}

// ---- Variable-length quantities and plain bytes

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

int64_t CopyBytes(int64_t count)
{
    int64_t copied = 0;
    while (copied < count) {
        if (Source.next == Source.visible) {
            // A long copy stops for a cancel as the events do.
            if (PassStopped()) break;
            int b = Source.Refill();
            if (b < 0) break;
            Target.Put(static_cast<unsigned char>(b));
            ++copied;
            continue;
        }
        size_t take =
            static_cast<size_t>(std::min<int64_t>(count - copied, Source.visible - Source.next));
        Target.Write(Source.buffer + Source.next, take);
        Source.next += take;
        copied += static_cast<int64_t>(take);
    }
    return copied;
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

// ---- Chunks

ChunkKind KindOfChunk(const unsigned char* header, size_t available)
{
    if (available == 0) return ChunkKind::None;
    if (available < 8) return ChunkKind::Unreadable;
    if (memcmp(header, "MTrk", 4) == 0) return ChunkKind::Track;
    for (int i = 0; i < 4; ++i) {
        if (header[i] < 0x20 || header[i] > 0x7E) return ChunkKind::Unreadable;
    }
    return ChunkKind::Other;
}

bool FindTrackChunk(bool copy)
{
    Source.EndTrackData();
    for (;;) {
        if (PassStopped()) return false;
        unsigned char header[8];
        switch (KindOfChunk(header, PeekSome(header, sizeof header))) {
        case ChunkKind::Track:
            return true;
        case ChunkKind::None:
            return false;
        case ChunkKind::Other: {
            // Every chunk moves the reading on by its eight header bytes at least.
            int64_t size = 8 + int64_t{BigEndian32(header + 4)};
            if (PassBytes(size, copy) < size) return false;
            break;
        }
        case ChunkKind::Unreadable: {
            // Bytes that are no chunk (padding, what a MacBinary container holds after the
            // file, junk between chunks): no player reads them. They are left out, and the
            // reading goes on where the next track chunk begins.
            Source.Skip(1);
            const int64_t dropped = 1 + PassToTrackId(false);
            if (copy) CountSaving(SavingTracks, dropped, 1);
            break;
        }
        }
    }
}

// What begins at offset, a place ahead in the file; the reading stays where it is.
static ChunkKind KindOfChunkAt(int64_t offset)
{
    unsigned char header[8];
    return KindOfChunk(header, Source.ReadAhead(offset, header, sizeof header));
}

void PassRestOfTrackChunk(bool copy)
{
    const int64_t end = Source.trackEnd;
    Source.EndTrackData();
    if (end == NoTrackEnd || Source.Tell() >= end || end > Source.size) return;
    // The length field is right where it leads to the end of the input or to another chunk;
    // where it does not, the track's chunk ends with its end-of-track event.
    if (KindOfChunkAt(end) == ChunkKind::Unreadable) return;
    PassBytes(end - Source.Tell(), copy);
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
}

bool BeginTrack()
{
    CloseHeldNoteLists();
    if (!FindTrackChunk(true)) return false;
    if (Tracks.currentTrack - Tracks.firstTrackInTable == TrackTableSize) {
        PatchTrackLengths();
        Tracks.firstTrackInTable = Tracks.currentTrack;
    }
    unsigned char header[8];
    Source.Peek(header, sizeof header);
    Source.Skip(sizeof header);
    Target.Write(header, 4);
    TrackTableEntry& entry = CurrentEntry();
    entry.trackLength = 0;
    entry.lengthFieldPosition = Target.Tell();
    Target.Write(header + 4, 4);
    Source.BeginTrackData(BigEndian32(header + 4));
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

bool EndTrackAndBeginNext()
{
    PassRestOfTrackChunk(true);
    CloseTrack();
    return BeginTrack();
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
        uint32_t length = static_cast<uint32_t>(entry.trackLength);
        const unsigned char field[4] = {
            static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        Target.Seek(entry.lengthFieldPosition);
        Target.Write(field, sizeof field);
    }
    Target.Seek(resume);
}

bool CopyDeltaTime(EventStart& start, uint64_t& delta)
{
    start = {Target.Tell(), Source.Tell()};
    int first = Source.Get();
    if (first < 0) return false;
    Target.Put(static_cast<unsigned char>(first));
    delta = CopyVlq(first);
    return true;
}

bool ReadSecondDataByte(int status, int d1, int& d2)
{
    d2 = 0;
    if (ChannelDataBytes(status) == 1) return true;
    d2 = Source.Get();
    if (d2 >= 0) return true;
    Target.Put(static_cast<unsigned char>(d1));
    return false;
}

void EndEventCutShort(const EventStart& start)
{
    const bool chunkEnds = Source.trackEnded;
    if (chunkEnds) {
        Target.Seek(start.target);
        Target.EndHere();
    }
    CountSaving(SavingTracks, Source.Tell() - start.source - (Target.Tell() - start.target),
                chunkEnds);
}

int64_t PassToTrackId(bool copy)
{
    int64_t passed = 0;
    while (!PassStopped()) {
        if (Source.next == Source.visible) {
            if (Source.Refill() < 0) break;
            --Source.next;  // the byte Refill gave stays to be looked at
            continue;
        }
        const char8_t* at = Source.buffer + Source.next;
        const size_t left = Source.visible - Source.next;
        const void* m = memchr(at, 'M', left);
        size_t take =
            m == nullptr ? left : static_cast<size_t>(static_cast<const char8_t*>(m) - at);
        if (take == 0) {
            unsigned char id[4];
            if (Source.Peek(id, sizeof id) && memcmp(id, "MTrk", 4) == 0) break;
            at = Source.buffer + Source.next;  // Peek may have moved the buffer's contents
            take = 1;
        }
        if (copy) Target.Write(at, take);
        Source.next += take;
        passed += static_cast<int64_t>(take);
    }
    return passed;
}

void PassRestOfUnreadableTrack(bool copy)
{
    // To the end of the track's chunk: there another chunk begins, or the length field leads
    // nowhere and the track runs on to the next track chunk.
    const int64_t end = Source.trackEnd;
    if (end != NoTrackEnd) PassBytes(end - Source.Tell(), copy);
    if (end == NoTrackEnd || (Source.Tell() == end && !StopsAtTrackEnd())) PassToTrackId(copy);
}

// ---- Passes

int16_t FailPass(int16_t result, const char* path)
{
    CloseSource();
    if (Target.file != nullptr) Target.Close(false);
    snprintf(FailedPath, sizeof FailedPath, "%s", path);
    return result;
}

int16_t StartPass(const char* sourcePath, const char* targetPath, bool copyMacBinary,
                  int64_t* sourceSize)
{
    if (CancelPass != 0) return ResultCancelled;
    if (!OpenSource(sourcePath)) return FailPass(ResultSourceUnreadable, sourcePath);
    if (!OpenTarget(targetPath)) return FailPass(ResultTargetNotCreated, targetPath);
    *sourceSize = Source.Size();
    Source.Seek(0);
    int b = Source.Get();
    bool macBinarySkipped = false;
    if (b != 'M') {
        // A MacBinary header of 128 bytes in front of the SMF.
        if (copyMacBinary) {
            Source.Seek(0);
            CopyBytes(128);
        } else {
            Source.Seek(128);
            macBinarySkipped = true;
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
    if (macBinarySkipped) CountSaving(SavingMac, 128, 1);
    return ResultSuccess;
}

int16_t FinishPass(const char* sourcePath, const char* targetPath, bool sync)
{
    CloseSource();
    if (Source.failed) return FailPass(ResultSourceUnreadable, sourcePath);
    if (CancelPass != 0) {
        Target.Close(false);
        return ResultCancelled;
    }
    // A track that was begun but never closed gets the length of what was written for it, so
    // that the output's length fields always agree with its contents.
    Target.EndHere();
    if (Tracks.trackOpen) CloseTrack();
    PatchTrackLengths();
    if (!Target.Close(sync)) return FailPass(ResultTargetNotCreated, targetPath);
    return ResultSuccess;
}
