// The framing of a Standard MIDI File over the two streams of a pass: the header chunk, the
// chunks and the track chunks with their length fields, variable-length quantities, and the
// start and end of a pass.
#include "smf_stream.h"

#include <algorithm>

#include "engine.h"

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

}  // namespace

// Copies count bytes, or passes over them unless copy.
int64_t PassBytes(EngineState& e, int64_t count, bool copy)
{
    if (copy) return CopyBytes(e, count);
    int64_t start = e.Source.Tell();
    e.Source.Skip(count);
    return e.Source.Tell() - start;
}

// ---- Opening and closing the streams of a pass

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

bool FindTrackChunk(EngineState& e, bool copy)
{
    e.Source.EndTrackData();
    for (;;) {
        if (PassStopped(e)) return false;
        unsigned char header[8];
        switch (KindOfChunk(header, e.Source.PeekUpTo(header, sizeof header))) {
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
    if (end == NoTrackEnd || (e.Source.Tell() == end && !e.Source.StopsAtTrackEnd()))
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
