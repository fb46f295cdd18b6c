// The two streams of a pass: buffered reading of the input, bounded by the track chunk being
// read, and windowed writing of the output, to files or to memory.
#include "byte_streams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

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

}  // namespace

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
        filled = ReadSource(*this, 0, BufferSize);
        SetVisible();
        if (filled == 0) {
            endOfInput = true;
            return -1;
        }
    }
}

size_t SourceStream::PeekUpTo(unsigned char* out, size_t count)
{
    if (filled - next < count) {
        size_t left = filled - next;
        memmove(buffer, buffer + next, left);
        bufferStart += static_cast<int64_t>(next);
        next = 0;
        filled = left + ReadSource(*this, left, BufferSize - left);
        SetVisible();
    }
    size_t available = std::min(count, filled - next);
    memcpy(out, buffer + next, available);
    return available;
}

bool SourceStream::Peek(unsigned char* out, size_t count)
{
    return PeekUpTo(out, count) == count;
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

bool SourceStream::StopsAtTrackEnd()
{
    unsigned char header[8];
    switch (KindOfChunk(header, PeekUpTo(header, sizeof header))) {
    case ChunkKind::None:
        endOfInput = true;
        return true;
    case ChunkKind::Track:
    case ChunkKind::Other:
        trackEnded = true;
        return true;
    case ChunkKind::Unreadable:
        break;
    }
    EndTrackData();
    return false;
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
