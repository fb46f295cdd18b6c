/*
 * Turns the bytes of a file or of a memory block into chunks and events, read forward through one
 * buffer. Get and GetSlow hand out bytes up to the stop, and the readers of quantities, events and
 * chunk headers are built on them. WalkMetaEvents joins these into a walk over a whole file. A
 * caller sets the stop to the chunk's end before reading its events, and must read or skip the
 * data of a meta or SysEx event before asking for the next one.
 */
#include "midi_reader.h"

#include "difference_text.h"
#include "verify.h"

#include <algorithm>
#include <cstring>

namespace {

// Ticks beyond this cannot come from a file of any size a user has: treated as damage, so that
// no sum of delta times can overflow.
constexpr int64_t LargestTick = int64_t{1} << 62;

// Must run after each change of stop, bufferStart or filled, since Get compares with limit alone.
// With bufferStart 65536, a full buffer and a stop at 65636, limit becomes 100; a stop before the
// buffer gives 0.
void SetLimit(MidiFile& midi)
{
    int64_t room = midi.stop - midi.bufferStart;
    midi.limit = room < static_cast<int64_t>(midi.filled)
                     ? static_cast<size_t>(std::max<int64_t>(room, 0))
                     : midi.filled;
}

// Only the pointer is kept, so what must outlive the event, as string literals do.
void Break(MidiEvent& event, const char* what)
{
    event.kind = EventKind::Broken;
    event.broken = what;
}

}  // namespace

int MidiFile::GetSlow()
{
    // Checked before refilling, so nothing is fetched once the stop is reached.
    if (Tell() >= stop || (file == nullptr && memory == nullptr)) return -1;
    if (next >= filled) {
        // Moves on by the old filled before that is overwritten; with next back at 0, Tell gives
        // the same offset as before.
        bufferStart += static_cast<int64_t>(filled);
        next = 0;
        if (memory != nullptr) {
            size_t from = std::min(static_cast<size_t>(bufferStart), memorySize);
            filled = std::min(BufferSize, memorySize - from);
            memcpy(buffer, memory + from, filled);
        } else {
            // Zero bytes mean either the end of the file or an error, and only the error call
            // tells them apart.
            filled = calls->read(buffer, 1, BufferSize, file);
            if (filled == 0 && calls->error(file) != 0) readFailed = true;
        }
        SetLimit(*this);
    }
    return next < limit ? buffer[next++] : -1;
}

// The stop can also be moved further on: bytes already in the buffer beyond the old limit become
// readable again.
void MidiFile::StopAt(int64_t offset)
{
    stop = offset;
    SetLimit(*this);
}

// Passes through the buffer without seeking. With 30 bytes left in it and a count of 100, it steps
// over 30, takes one with the refill, then steps over 69.
bool MidiFile::Skip(uint64_t count)
{
    while (count > 0) {
        if (next >= limit) {
            if (GetSlow() < 0) return false;
            --count;  // the byte that came with the refill
            continue;
        }
        size_t step = static_cast<size_t>(std::min<uint64_t>(count, limit - next));
        next += step;
        count -= step;
    }
    return true;
}

const VerifyFileCalls DefaultVerifyFiles = {fopen, fread, ferror, fclose};

namespace {

void StartReading(MidiFile& midi, FILE* file, const unsigned char* bytes, size_t size)
{
    midi.file = file;
    midi.memory = bytes;
    midi.memorySize = size;
    midi.bufferStart = 0;
    midi.next = midi.filled = midi.limit = 0;
    midi.stop = INT64_MAX;
    midi.readFailed = false;
}

}  // namespace

// The address of calls is kept for reading and closing, so calls must outlive the open file.
bool OpenMidiFile(MidiFile& midi, const char* path, const VerifyFileCalls& calls)
{
    midi.calls = &calls;
    StartReading(midi, calls.open(path, "rb"), nullptr, 0);
    // MidiFile has its own large buffer, so the stream's would only add a copy. setvbuf has to
    // come before the first read.
    if (midi.file != nullptr) setvbuf(midi.file, nullptr, _IONBF, 0);
    return midi.file != nullptr;
}

// The bytes stay the caller's and must remain valid while reading goes on.
void OpenMidiBytes(MidiFile& midi, const unsigned char* bytes, size_t size)
{
    StartReading(midi, nullptr, bytes, size);
}

bool CloseMidiFile(MidiFile& midi)
{
    bool closed = midi.file == nullptr || midi.calls->close(midi.file) == 0;
    midi.file = nullptr;
    return closed;
}

// Each byte adds seven bits, and its top bit says that another follows: 0x81 0x48 gives 1 * 128 +
// 72 = 200. Eight bytes hold 56 bits, so value cannot overflow.
bool ReadVlq(MidiFile& midi, int firstByte, uint64_t& value)
{
    value = static_cast<uint64_t>(firstByte & 0x7F);
    for (int b = firstByte, count = 1; b & 0x80; ++count) {
        b = midi.Get();
        if (b < 0 || count == 8) return false;
        value = (value << 7) | static_cast<uint64_t>(b & 0x7F);
    }
    return true;
}

// Sets only the fields that belong to the kind found; the others keep what an earlier event left
// in them.
void ReadEventSlowly(MidiFile& midi, TrackReader& track, MidiEvent& event)
{
    event.tick = track.tick;
    int first = midi.Get();
    if (first < 0) {
        event.kind = EventKind::TrackEnd;
        return;
    }
    uint64_t delta = static_cast<uint64_t>(first);
    if (first >= 0x80 && !ReadVlq(midi, first, delta)) {
        return Break(event, N_("a delta time is cut off or longer than eight bytes"));
    }
    // Compared with the room that is left, not after adding, so the sum itself cannot overflow.
    if (delta > static_cast<uint64_t>(LargestTick - track.tick)) {
        return Break(event, N_("its delta times add up to more ticks than any file can hold"));
    }
    track.tick += static_cast<int64_t>(delta);
    event.tick = track.tick;

    int s = midi.Get();
    if (s < 0) return Break(event, N_("it ends after a delta time, without an event"));
    if (s < 0x80) {
        if (track.channelStatus == 0) {
            // A data byte with no channel status before it in the track.
            event.kind = EventKind::Unreadable;
            event.d1 = static_cast<uint8_t>(s);
            return;
        }
        // Running status: the byte just read is already the first data byte.
        event.status = static_cast<uint8_t>(track.channelStatus);
        event.d1 = static_cast<uint8_t>(s);
    } else if (s < 0xF0) {
        track.channelStatus = s;
        event.status = static_cast<uint8_t>(s);
        int d1 = midi.Get();
        if (d1 < 0) return Break(event, N_("it ends inside a channel event"));
        event.d1 = static_cast<uint8_t>(d1);
    } else if (s == 0xFF || s == 0xF0 || s == 0xF7) {
        event.status = static_cast<uint8_t>(s);
        int lengthByte = midi.Get();
        if (s == 0xFF) {
            event.d1 = static_cast<uint8_t>(lengthByte);
            lengthByte = lengthByte < 0 ? -1 : midi.Get();
        }
        uint64_t length = 0;
        if (lengthByte < 0 || !ReadVlq(midi, lengthByte, length) || length > UINT32_MAX) {
            return Break(event, N_("a meta or system exclusive event is cut off"));
        }
        event.kind = s == 0xFF ? EventKind::Meta : EventKind::SysEx;
        // A length of 5 written as 0x80 0x05 has the same value but is not marked as one byte.
        event.oneByteLength = lengthByte < 0x80;
        event.length = static_cast<uint32_t>(length);
        if (s == 0xFF && event.d1 == 0x2F) {
            if (length != 0) return Break(event, N_("its end-of-track event has data"));
            event.kind = EventKind::EndOfTrack;
        }
        return;
    } else {
        // A system message that has no place in a file.
        event.kind = EventKind::Unreadable;
        event.d1 = static_cast<uint8_t>(s);
        return;
    }
    // Cleared because event is reused: a program change would otherwise carry the previous d2 into
    // the test for odd data bytes below.
    event.d2 = 0;
    if (ChannelDataBytes(event.status) == 2) {
        int d2 = midi.Get();
        if (d2 < 0) return Break(event, N_("it ends inside a channel event"));
        event.d2 = static_cast<uint8_t>(d2);
    }
    event.kind = ((event.d1 | event.d2) & 0x80) != 0 ? EventKind::OddChannel : EventKind::Channel;
}

bool ReadChunkHeader(MidiFile& file, ChunkHeader& header)
{
    unsigned char bytes[8];
    for (unsigned char& b : bytes) {
        int c = file.Get();
        if (c < 0) return false;
        b = static_cast<unsigned char>(c);
    }
    memcpy(header.id, bytes, 4);
    header.length = (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) |
                    (uint32_t{bytes[6]} << 8) | uint32_t{bytes[7]};
    return true;
}

bool IsTrackChunk(const ChunkHeader& header)
{
    return memcmp(header.id, "MTrk", 4) == 0;
}

// The result is a file offset and counts on the header standing at offset 0: a data length of 1000
// gives 1128. In a file that ends too early, first becomes -1, which the caller takes as no header
// chunk.
int64_t PassMacBinaryHeader(MidiFile& file, int& first)
{
    unsigned char header[128] = {static_cast<unsigned char>(first)};
    for (int i = 1; i < 128; ++i) header[i] = static_cast<unsigned char>(file.Get());
    const uint32_t dataLength = (uint32_t{header[83]} << 24) | (uint32_t{header[84]} << 16) |
                                (uint32_t{header[85]} << 8) | uint32_t{header[86]};
    first = file.Get();
    return dataLength != 0 ? 128 + int64_t{dataLength} : INT64_MAX;
}

bool WalkMetaEvents(MidiFile& file, int& format,
                    const std::function<int64_t(const MidiEvent& event)>& visit)
{
    int first = file.Get();
    const int64_t dataEnd =
        first != 'M' && first >= 0 ? PassMacBinaryHeader(file, first) : INT64_MAX;
    file.StopAt(dataEnd);
    uint32_t headerLength = 0;
    bool header = first == 'M' && file.Get() == 'T' && file.Get() == 'h' && file.Get() == 'd';
    for (int i = 0; header && i < 6; ++i) {
        const int b = file.Get();
        header = b >= 0;
        if (i < 4) headerLength = headerLength << 8 | static_cast<uint32_t>(b & 0xFF);
        if (i == 4) format = b & 0xFF;
        if (i == 5) format = (format << 8) | (b & 0xFF);
    }
    if (!header) return false;
    // The two format bytes are already read, so a length of 6 leaves 4 to pass. A smaller length
    // counts as 6, which also keeps the subtraction from wrapping.
    if (!file.Skip(std::max<uint32_t>(headerLength, 6) - 2)) return true;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, chunk)) {
        // A chunk may claim more bytes than the data fork holds, so its end is cut to dataEnd.
        const int64_t chunkEnd = std::min(file.Tell() + chunk.length, dataEnd);
        if (IsTrackChunk(chunk)) {
            file.StopAt(chunkEnd);
            TrackReader track;
            MidiEvent event;
            for (bool reading = true; reading;) {
                ReadEvent(file, track, event);
                switch (event.kind) {
                case EventKind::Channel:
                case EventKind::OddChannel:
                    break;
                case EventKind::Meta:
                case EventKind::SysEx: {
                    int64_t read = event.kind == EventKind::Meta ? visit(event) : 0;
                    if (read < 0) return true;
                    // visit must not report more bytes than event.length, or the difference would
                    // wrap around.
                    reading = file.Skip(event.length - static_cast<uint32_t>(read));
                    break;
                }
                default:
                    reading = false;
                }
            }
            // Must come before the next chunk header is read, which lies beyond the track's stop.
            file.StopAt(dataEnd);
        }
        // Passes what is left of a track that ended early, or the whole of another kind of chunk.
        if (!file.Skip(static_cast<uint64_t>(std::max<int64_t>(chunkEnd - file.Tell(), 0)))) break;
    }
    return true;
}
