#include "smf_stream.h"

#include <algorithm>
#include <new>

#include "engine.h"
#include "rules.h"

namespace {

uint32_t BigEndian32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

TrackTableEntry& CurrentEntry(EngineState& e)
{
    return e.Tracks.TrackTable[e.Tracks.currentTrack - e.Tracks.firstTrackInTable];
}

// Reads up to count bytes into the source's buffer at at; a short read is the end of the file
// unless the file reports an error.
size_t ReadSource(SourceStream& source, size_t at, size_t count)
{
    if (source.memory != nullptr) {
        size_t got = source.CopyFromMemory(
            source.memoryPosition, reinterpret_cast<unsigned char*>(source.buffer + at), count);
        source.memoryPosition += got;
        return got;
    }
    if (source.file == nullptr || source.failed) return 0;
    size_t got = source.calls->read(source.buffer + at, 1, count, source.file);
    if (got < count && source.calls->error(source.file) != 0) source.failed = true;
    return source.failed ? 0 : got;
}

// The bytes at the current position, at most count of them, past the end of a track chunk too.
size_t PeekSome(SourceStream& source, unsigned char* out, size_t count)
{
    if (source.filled - source.next < count) {
        size_t left = source.filled - source.next;
        memmove(source.buffer, source.buffer + source.next, left);
        source.bufferStart += static_cast<int64_t>(source.next);
        source.next = 0;
        source.filled = left + ReadSource(source, left, SourceStream::BufferSize - left);
        source.SetVisible();
    }
    size_t available = std::min(count, source.filled - source.next);
    memcpy(out, source.buffer + source.next, available);
    return available;
}

// At the end that the track chunk's length field gives: true when the reading of the track
// stops here, at the end of the input or before the next chunk; false when the length field
// leads to no chunk, and the track reads on.
bool StopsAtTrackEnd(SourceStream& source)
{
    unsigned char header[8];
    switch (KindOfChunk(header, PeekSome(source, header, sizeof header))) {
    case ChunkKind::None:
        source.endOfInput = true;
        return true;
    case ChunkKind::Track:
    case ChunkKind::Other:
        source.trackEnded = true;
        return true;
    case ChunkKind::Unreadable:
        break;
    }
    source.EndTrackData();
    return false;
}

}  // namespace

// Copies count bytes, or passes over them unless copy.
int64_t PassBytes(EngineState& e, int64_t count, bool copy)
{
    if (copy) return CopyBytes(e, count);
    int64_t start = e.Source.Tell();
    e.Source.Skip(count);
    return e.Source.Tell() - start;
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
            if (StopsAtTrackEnd(*this)) return -1;
            continue;
        }
        bufferStart += static_cast<int64_t>(filled);
        next = 0;
        filled = ReadSource(*this, 0, BufferSize);
        SetVisible();
        if (filled == 0) {
            endOfInput = true;
            return -1;
        }
    }
}

bool SourceStream::Peek(unsigned char* out, size_t count)
{
    return PeekSome(*this, out, count) == count;
}

void SourceStream::Skip(int64_t count)
{
    while (count > 0 && !trackEnded && !endOfInput && !failed) {
        if (next < visible) {
            size_t take = static_cast<size_t>(std::min<int64_t>(count, visible - next));
            next += take;
            count -= static_cast<int64_t>(take);
        } else if (Tell() == trackEnd) {
            StopsAtTrackEnd(*this);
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
    if (memory != nullptr) return CopyFromMemory(static_cast<size_t>(offset), out, count);
    // Only the bytes asked for, and back to where the buffer ends in the file.
    size_t got = 0;
    if (calls->seek(file, offset, SEEK_SET) != 0) {
        failed = true;
    } else {
        got = calls->read(out, 1, count, file);
        if (got < count && calls->error(file) != 0) failed = true;
    }
    if (calls->seek(file, buffered, SEEK_SET) != 0) failed = true;
    return failed ? 0 : got;
}

size_t SourceStream::CopyFromMemory(size_t offset, unsigned char* out, size_t count)
{
    if (offset < memoryBase) {
        failed = true;  // moved aside and written over: no pass reads back so far
        return 0;
    }
    if (offset >= memorySize) return 0;
    const size_t got = std::min(count, memorySize - offset);
    memcpy(out, memory + (offset - memoryBase), got);
    return got;
}

void SourceStream::KeepUnreadRest()
{
    const size_t from =
        std::clamp(static_cast<size_t>(std::max<int64_t>(Tell(), 0)), memoryBase, memorySize);
    unreadRest.assign(memory + (from - memoryBase), memory + (memorySize - memoryBase));
    memory = unreadRest.data();
    memoryBase = from;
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
    else if (!failed && calls->seek(file, offset, SEEK_SET) != 0)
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
    else if (calls->seek(file, 0, SEEK_END) == 0)
        size = calls->tell(file);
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

bool TargetStream::Spill()
{
    std::vector<unsigned char>& held = *memory;
    memory = nullptr;
    file = calls->open(spillPath, "wb+");
    spillPath = nullptr;
    const bool written =
        file != nullptr &&
        (held.empty() || calls->write(held.data(), 1, held.size(), file) == held.size());
    std::vector<unsigned char>().swap(held);
    return written;
}

bool TargetStream::WriteAt(int64_t offset, const void* bytes, size_t count)
{
    const size_t at = static_cast<size_t>(offset);
    if (memory != nullptr && spillPath != nullptr && at + count > spillLimit && !Spill())
        return false;
    if (memory == nullptr)
        return file != nullptr && calls->seek(file, offset, SEEK_SET) == 0 &&
               calls->write(bytes, 1, count, file) == count;
    try {
        if (overwrites != nullptr && offset + static_cast<int64_t>(count) > overwrites->Tell()) {
            // About to write over what is still to be read, which the passes' output, never
            // longer than their input but for damaged files, seldom does: the rest goes aside
            // first, and from then on the output writes freely.
            overwrites->KeepUnreadRest();
            overwrites = nullptr;
        }
        if (memory->capacity() < at + count) {
            // Grown by a quarter at a time, not doubled: the memory held stays near the output's
            // size, and within the bound of a spill.
            size_t grown = std::max(at + count, memory->capacity() + memory->capacity() / 4);
            if (spillPath != nullptr) grown = std::min(grown, spillLimit);
            memory->reserve(grown);
        }
        if (memory->size() < at + count) memory->resize(at + count);
    } catch (const std::bad_alloc&) {
        // As a full disk is for a file, unless a file may take over.
        return spillPath != nullptr && Spill() && WriteAt(offset, bytes, count);
    }
    if (count > 0) memcpy(memory->data() + at, bytes, count);
    return true;
}

bool TargetStream::Close(bool sync)
{
    windowFill = Fill();
    bool ok = !failed && WriteAt(windowStart, window, windowFill);
    overwrites = nullptr;
    if (memory != nullptr) {
        if (ok) memory->resize(static_cast<size_t>(End()));
        failed = !ok;
        return ok;
    }
    if (file == nullptr) {  // a spill whose file could not be opened
        failed = true;
        return false;
    }
    ok = ok && calls->flush(file) == 0;
    ok = ok && (!sync || calls->sync(file) == 0);
    ok = ok && calls->error(file) == 0;
    // Closed whatever happened before, so that no file is left open.
    ok = calls->close(file) == 0 && ok;
    file = nullptr;
    failed = !ok;
    return ok;
}

bool OpenSource(EngineState& e, const char* path)
{
    e.Source.calls = &e.EngineFiles;
    e.Source.file = e.Source.memory != nullptr ? nullptr : e.EngineFiles.open(path, "rb");
    e.Source.memoryPosition = e.Source.memoryBase = 0;
    e.Source.next = e.Source.filled = 0;
    e.Source.bufferStart = 0;
    e.Source.trackEnd = NoTrackEnd;
    e.Source.endOfInput = e.Source.trackEnded = e.Source.failed = false;
    e.Source.SetVisible();
    return e.Source.file != nullptr || e.Source.memory != nullptr;
}

bool OpenTarget(EngineState& e, const char* path)
{
    e.Target.calls = &e.EngineFiles;
    if (e.Target.memory != nullptr && e.Target.overwrites == nullptr) e.Target.memory->clear();
    e.Target.file = e.Target.memory != nullptr ? nullptr : e.EngineFiles.open(path, "wb+");
    e.Target.windowStart = 0;
    e.Target.windowFill = e.Target.cursor = 0;
    e.Target.cursorLimit = TargetStream::WindowSize;
    e.Target.farPosition = -1;
    e.Target.failed = false;
    return e.Target.file != nullptr || e.Target.memory != nullptr;
}

void CloseSource(EngineState& e)
{
    if (e.Source.file != nullptr && e.Source.calls->close(e.Source.file) != 0)
        e.Source.failed = true;
    e.Source.file = nullptr;
}

// ---- Variable-length quantities and plain bytes

uint32_t CopyLongVlq(EngineState& e, int firstByte)
{
    uint32_t value = static_cast<uint32_t>(firstByte) & 0x7F;
    for (;;) {
        int b = e.Source.Get();
        if (b < 0) break;
        e.Target.Put(static_cast<unsigned char>(b));
        value = (value << 7) + (static_cast<uint32_t>(b) & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return value;
}

uint32_t ReadVlq(EngineState& e, int firstByte)
{
    uint32_t value = static_cast<uint32_t>(firstByte) & 0x7F;
    if ((firstByte & 0x80) == 0) return value;
    for (;;) {
        int b = e.Source.Get();
        if (b < 0) break;
        value = (value << 7) + (static_cast<uint32_t>(b) & 0x7F);
        if ((b & 0x80) == 0) break;
    }
    return value;
}

void WriteVlq(EngineState& e, uint32_t value)
{
    // Built in a 64-bit word so that even a value above the four-byte limit ends cleanly.
    uint64_t buffer = value & 0x7F;
    uint64_t rest = value;
    while ((rest >> 7) > 0) {
        rest >>= 7;
        buffer = (buffer << 8) | 0x80 | (rest & 0x7F);
    }
    for (;;) {
        e.Target.Put(static_cast<unsigned char>(buffer & 0xFF));
        if ((buffer & 0x80) == 0) break;
        buffer >>= 8;
    }
}

void SeekFromEnd(EngineState& e, int64_t offset)
{
    e.Target.SeekBy(offset);
}

int64_t CopyBytes(EngineState& e, int64_t count)
{
    int64_t copied = 0;
    while (copied < count) {
        if (e.Source.next == e.Source.visible) {
            // A long copy stops for a cancel as the events do.
            if (PassStopped(e)) break;
            int b = e.Source.Refill();
            if (b < 0) break;
            e.Target.Put(static_cast<unsigned char>(b));
            ++copied;
            continue;
        }
        size_t take = static_cast<size_t>(
            std::min<int64_t>(count - copied, e.Source.visible - e.Source.next));
        e.Target.Write(e.Source.buffer + e.Source.next, take);
        e.Source.next += take;
        copied += static_cast<int64_t>(take);
    }
    return copied;
}

// After the first byte "M": checks "Thd" and copies the rest of the header chunk. False when the
// input is not a Standard MIDI File.
static bool CopyHeaderChunk(EngineState& e)
{
    unsigned char id[3];
    for (unsigned char& b : id) {
        int c = e.Source.Get();
        if (c < 0) return false;
        b = static_cast<unsigned char>(c);
    }
    if (memcmp(id, "Thd", 3) != 0) return false;
    e.Target.Write(id, 3);
    unsigned char length[4] = {};
    for (unsigned char& b : length) {
        int c = e.Source.Get();
        if (c < 0) return true;
        b = static_cast<unsigned char>(c);
        e.Target.Put(b);
    }
    unsigned char fields[6];
    if (e.Source.Peek(fields, sizeof fields)) {
        e.Tracks.format = (fields[0] << 8) | fields[1];
        e.Tracks.division = (fields[4] << 8) | fields[5];
    }
    // A header longer than its six usual bytes keeps its extra bytes, so the tracks after it
    // are still found.
    CopyBytes(e, std::max<uint32_t>(BigEndian32(length), 6));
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

bool FindTrackChunk(EngineState& e, bool copy)
{
    e.Source.EndTrackData();
    for (;;) {
        if (PassStopped(e)) return false;
        unsigned char header[8];
        switch (KindOfChunk(header, PeekSome(e.Source, header, sizeof header))) {
        case ChunkKind::Track:
            return true;
        case ChunkKind::None:
            return false;
        case ChunkKind::Other: {
            // Every chunk moves the reading on by its eight header bytes at least.
            int64_t size = 8 + int64_t{BigEndian32(header + 4)};
            if (PassBytes(e, size, copy) < size) return false;
            break;
        }
        case ChunkKind::Unreadable: {
            // Bytes that are no chunk (padding, what a MacBinary container holds after the
            // file, junk between chunks): no player reads them. They are left out, and the
            // reading goes on where the next track chunk begins.
            e.Source.Skip(1);
            const int64_t dropped = 1 + PassToTrackId(e, false);
            if (copy) CountSaving(e, SavingTracks, dropped, 1);
            break;
        }
        }
    }
}

// What begins at offset, a place ahead in the file; the reading stays where it is.
static ChunkKind KindOfChunkAt(EngineState& e, int64_t offset)
{
    unsigned char header[8];
    return KindOfChunk(header, e.Source.ReadAhead(offset, header, sizeof header));
}

void PassRestOfTrackChunk(EngineState& e, bool copy)
{
    const int64_t end = e.Source.trackEnd;
    e.Source.EndTrackData();
    if (end == NoTrackEnd || e.Source.Tell() >= end || end > e.Source.size) return;
    // The length field is right where it leads to the end of the input or to another chunk;
    // where it does not, the track's chunk ends with its end-of-track event.
    if (KindOfChunkAt(e, end) == ChunkKind::Unreadable) return;
    PassBytes(e, end - e.Source.Tell(), copy);
}

// ---- Track chunks

void ResetTrackTable(EngineState& e)
{
    for (TrackTableEntry& entry : e.Tracks.TrackTable) {
        entry.lengthFieldPosition = 0;
        entry.trackLength = -1;
    }
    e.Tracks.firstTrackInTable = 0;
    e.Tracks.format = 0;
    e.Tracks.division = 0;
    e.Tracks.currentTrack = 0;
    e.Tracks.trackOpen = false;
}

bool BeginTrack(EngineState& e)
{
    CloseHeldNoteLists(e);
    if (!FindTrackChunk(e, true)) return false;
    if (e.Tracks.currentTrack - e.Tracks.firstTrackInTable == TrackTableSize) {
        PatchTrackLengths(e);
        e.Tracks.firstTrackInTable = e.Tracks.currentTrack;
    }
    unsigned char header[8];
    e.Source.Peek(header, sizeof header);
    e.Source.Skip(sizeof header);
    e.Target.Write(header, 4);
    TrackTableEntry& entry = CurrentEntry(e);
    entry.trackLength = 0;
    entry.lengthFieldPosition = e.Target.Tell();
    e.Target.Write(header + 4, 4);
    e.Source.BeginTrackData(BigEndian32(header + 4));
    e.Tracks.trackOpen = true;
    return true;
}

static void CloseTrack(EngineState& e)
{
    TrackTableEntry& entry = CurrentEntry(e);
    entry.trackLength = e.Target.Tell() - entry.lengthFieldPosition - 4;
    ++e.Tracks.currentTrack;
    e.Tracks.trackOpen = false;
}

bool EndTrackAndBeginNext(EngineState& e)
{
    PassRestOfTrackChunk(e, true);
    CloseTrack(e);
    return BeginTrack(e);
}

bool CloseTrackAndBeginNext(EngineState& e)
{
    CloseTrack(e);
    return BeginTrack(e);
}

void PatchTrackLengths(EngineState& e)
{
    int64_t resume = e.Target.Tell();
    int closed = e.Tracks.currentTrack - e.Tracks.firstTrackInTable;
    for (int j = 0; j < closed; ++j) {
        const TrackTableEntry& entry = e.Tracks.TrackTable[j];
        uint32_t length = static_cast<uint32_t>(entry.trackLength);
        const unsigned char field[4] = {
            static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        e.Target.Seek(entry.lengthFieldPosition);
        e.Target.Write(field, sizeof field);
    }
    e.Target.Seek(resume);
}

bool CopyDeltaTime(EngineState& e, EventStart& start, uint64_t& delta)
{
    start = {e.Target.Tell(), e.Source.Tell()};
    int first = e.Source.Get();
    if (first < 0) return false;
    e.Target.Put(static_cast<unsigned char>(first));
    delta = CopyVlq(e, first);
    return true;
}

bool ReadSecondDataByte(EngineState& e, int status, int d1, int& d2)
{
    d2 = 0;
    if (ChannelDataBytes(status) == 1) return true;
    d2 = e.Source.Get();
    if (d2 >= 0) return true;
    e.Target.Put(static_cast<unsigned char>(d1));
    return false;
}

void EndEventCutShort(EngineState& e, const EventStart& start)
{
    const bool chunkEnds = e.Source.trackEnded;
    if (chunkEnds) {
        e.Target.Seek(start.target);
        e.Target.EndHere();
    }
    CountSaving(e, SavingTracks, e.Source.Tell() - start.source - (e.Target.Tell() - start.target),
                chunkEnds);
}

int64_t PassToTrackId(EngineState& e, bool copy)
{
    int64_t passed = 0;
    while (!PassStopped(e)) {
        if (e.Source.next == e.Source.visible) {
            if (e.Source.Refill() < 0) break;
            --e.Source.next;  // the byte Refill gave stays to be looked at
            continue;
        }
        const char8_t* at = e.Source.buffer + e.Source.next;
        const size_t left = e.Source.visible - e.Source.next;
        const void* m = memchr(at, 'M', left);
        size_t take =
            m == nullptr ? left : static_cast<size_t>(static_cast<const char8_t*>(m) - at);
        if (take == 0) {
            unsigned char id[4];
            if (e.Source.Peek(id, sizeof id) && memcmp(id, "MTrk", 4) == 0) break;
            at = e.Source.buffer + e.Source.next;  // Peek may have moved the buffer's contents
            take = 1;
        }
        if (copy) e.Target.Write(at, take);
        e.Source.next += take;
        passed += static_cast<int64_t>(take);
    }
    return passed;
}

void PassRestOfUnreadableTrack(EngineState& e, bool copy)
{
    // To the end of the track's chunk: there another chunk begins, or the length field leads
    // nowhere and the track runs on to the next track chunk.
    const int64_t end = e.Source.trackEnd;
    if (end != NoTrackEnd) PassBytes(e, end - e.Source.Tell(), copy);
    if (end == NoTrackEnd || (e.Source.Tell() == end && !StopsAtTrackEnd(e.Source)))
        PassToTrackId(e, copy);
}

// ---- Passes

int16_t FailPass(EngineState& e, int16_t result, const char* path)
{
    CloseSource(e);
    if (e.Target.file != nullptr) e.Target.Close(false);
    snprintf(e.FailedPath, sizeof e.FailedPath, "%s", path);
    return result;
}

int16_t StartPass(EngineState& e, const char* sourcePath, const char* targetPath,
                  bool copyMacBinary, int64_t* sourceSize)
{
    if (Cancelled(e)) return ResultCancelled;
    if (!OpenSource(e, sourcePath)) return FailPass(e, ResultSourceUnreadable, sourcePath);
    if (!OpenTarget(e, targetPath)) return FailPass(e, ResultTargetNotCreated, targetPath);
    *sourceSize = e.Source.Size();
    e.Source.Seek(0);
    int b = e.Source.Get();
    bool macBinarySkipped = false;
    if (b != 'M') {
        // A MacBinary header of 128 bytes in front of the SMF.
        if (copyMacBinary) {
            e.Source.Seek(0);
            CopyBytes(e, 128);
        } else {
            e.Source.Seek(128);
            macBinarySkipped = true;
        }
        b = e.Source.Get();
    }
    bool isSmf = b == 'M';
    if (isSmf) {
        e.Target.Put('M');
        isSmf = CopyHeaderChunk(e);
    }
    if (e.Source.failed) return FailPass(e, ResultSourceUnreadable, sourcePath);
    if (!isSmf) return FailPass(e, ResultNotSmf, sourcePath);
    if (macBinarySkipped) CountSaving(e, SavingMac, 128, 1);
    return ResultSuccess;
}

int16_t FinishPass(EngineState& e, const char* sourcePath, const char* targetPath, bool sync)
{
    CloseSource(e);
    if (e.Source.failed) return FailPass(e, ResultSourceUnreadable, sourcePath);
    if (Cancelled(e)) {
        e.Target.Close(false);
        return ResultCancelled;
    }
    // A track that was begun but never closed gets the length of what was written for it, so
    // that the output's length fields always agree with its contents.
    e.Target.EndHere();
    if (e.Tracks.trackOpen) CloseTrack(e);
    PatchTrackLengths(e);
    if (!e.Target.Close(sync)) return FailPass(e, ResultTargetNotCreated, targetPath);
    return ResultSuccess;
}
