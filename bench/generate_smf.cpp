/*
 * Builds a Standard MIDI File of roughly a requested size from repeatable pseudo-random or
 * patterned events. GenerateSmf opens the file, writes the header, shares the bytes among the
 * tracks and calls PutTrack for each, which frames whatever its body function writes. Bytes go
 * through one static BufferedFile, whose running count both ends the body loops and locates the
 * length field that PutTrack fills in afterwards. Write errors set a flag that is read only at the
 * end, and the shared buffer allows one generation at a time.
 */
#include "generate_smf.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int MaxSoundingNotes = 8;

// Collects bytes in a large buffer so that writing hundreds of megabytes costs little more
// than the disk does.
struct BufferedFile {
    FILE* file = nullptr;
    uint64_t written = 0;  // bytes handed to Put, flushed or not
    // Bytes waiting in buffer; written minus used is the file offset of buffer[0], which PutTrack
    // relies on.
    size_t used = 0;
    bool failed = false;
    unsigned char buffer[1 << 20];

    // A short write only sets the flag. The buffer is emptied even then, so Put has room again and
    // generation runs on to its end.
    void Flush()
    {
        if (used > 0 && std::fwrite(buffer, 1, used, file) != used) {
            failed = true;
        }
        used = 0;
    }
    void Put(unsigned char byte)
    {
        if (used == sizeof buffer) {
            Flush();
        }
        buffer[used++] = byte;
        ++written;
    }
    void Put(const char* text)
    {
        while (*text) {
            Put(static_cast<unsigned char>(*text++));
        }
    }
    // Highest byte first, for 1 to 4 bytes: 480 in two bytes is 0x01E0, written as 01 then E0.
    void PutBigEndian(uint32_t value, int bytes)
    {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
            Put(static_cast<unsigned char>(value >> shift));
        }
    }
};

// A xorshift generator: equal seeds give equal files. The state must not be zero, since shifts and
// XORs would keep it zero for good.
struct Random {
    uint64_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 32);
    }
};

struct TrackState {
    int channel;
    // Keys now on, in the first soundingCount places; a key may stand here twice.
    int sounding[MaxSoundingNotes];
    int soundingCount = 0;
    bool pedalDown = false;
    int volume = 100;
    int expression = 127;
    int bend = 0x2000;
};

// A second of -1 means the message has one data byte, as program change and channel pressure do; 0
// is a real value and is written.
void PutEvent(BufferedFile& out, int delta, int status, int first, int second = -1)
{
    out.Put(static_cast<unsigned char>(delta));  // deltas stay below 128: one byte
    out.Put(static_cast<unsigned char>(status));
    out.Put(static_cast<unsigned char>(first));
    if (second >= 0) {
        out.Put(static_cast<unsigned char>(second));
    }
}

void PutText(BufferedFile& out, int delta, int kind, const char* text)
{
    out.Put(static_cast<unsigned char>(delta));
    out.Put(0xFF);
    out.Put(static_cast<unsigned char>(kind));
    out.Put(static_cast<unsigned char>(std::strlen(text)));
    out.Put(text);
}

// Needs index below soundingCount. The last key fills the gap, so the order changes, and the key
// must be read before that. A note-on with velocity 0 also means release.
void ReleaseNote(BufferedFile& out, TrackState& track, int index, int delta, bool asNoteOn)
{
    const int key = track.sounding[index];
    track.sounding[index] = track.sounding[--track.soundingCount];
    if (asNoteOn) {
        PutEvent(out, delta, 0x90 | track.channel, key, 0);
    } else {
        PutEvent(out, delta, 0x80 | track.channel, key, 64);
    }
}

// One event, drawn so that every rule finds work: repeated controller and bend values,
// pressure, notes released under the pedal, text.
void PutRandomEvent(BufferedFile& out, TrackState& track, Random& random)
{
    const uint32_t draw = random.Next();
    const int delta = static_cast<int>(draw & 7);
    const int kind = static_cast<int>((draw >> 3) % 100);
    const int c = track.channel;
    // A branch whose note condition fails falls through to the next: with 8 notes on, a draw of 20
    // releases one, and with none on, a draw of 40 sends a volume.
    if (kind < 35 && track.soundingCount < MaxSoundingNotes) {
        const int key = 36 + static_cast<int>((draw >> 10) % 48);
        track.sounding[track.soundingCount++] = key;
        PutEvent(out, delta, 0x90 | c, key, 1 + static_cast<int>((draw >> 16) % 127));
    } else if (kind < 60 && track.soundingCount > 0) {
        ReleaseNote(out, track, static_cast<int>((draw >> 10) % track.soundingCount), delta,
                    (draw & 0x10000) != 0);
    } else if (kind < 75) {
        // One draw in five picks a new volume; the others repeat the value last sent.
        if ((draw >> 10) % 5 == 0) {
            track.volume = static_cast<int>((draw >> 13) % 128);
        }
        PutEvent(out, delta, 0xB0 | c, 7, track.volume);
    } else if (kind < 85) {
        if ((draw >> 10) % 10 < 3) {
            track.bend = static_cast<int>((draw >> 13) & 0x3FFF);
        }
        // The 14-bit bend goes out low seven bits first: 0x2000 becomes 00 40.
        PutEvent(out, delta, 0xE0 | c, track.bend & 0x7F, track.bend >> 7);
    } else if (kind < 88) {
        PutEvent(out, delta, 0xD0 | c, static_cast<int>((draw >> 10) % 128));
    } else if (kind < 90 && track.soundingCount > 0) {
        PutEvent(out, delta, 0xA0 | c, track.sounding[0], static_cast<int>((draw >> 10) % 128));
    } else if (kind < 95) {
        track.pedalDown = !track.pedalDown;
        PutEvent(out, delta, 0xB0 | c, 64, track.pedalDown ? 127 : 0);
    } else if (kind < 98) {
        // Nothing changes expression, so each of these repeats 127.
        PutEvent(out, delta, 0xB0 | c, 11, track.expression);
    } else if (kind < 99) {
        PutText(out, delta, 0x01, "bench marker");
    } else {
        PutEvent(out, delta, 0xC0 | c, static_cast<int>((draw >> 10) % 128));
    }
}

using TrackBody = void (*)(BufferedFile& out, int number, uint64_t bodyBytes);

// Dense notes on the track's own channel, with work for every rule.
void PutBusyTrackBody(BufferedFile& out, int number, uint64_t bodyBytes)
{
    const uint64_t start = out.written;
    TrackState track{};
    track.channel = number % 16;
    // The odd factor times a small non-zero number cannot wrap to zero, so the seed is valid, and
    // each track gets its own sequence.
    Random random{0x9E3779B97F4A7C15ull * static_cast<uint64_t>(number + 1)};
    PutText(out, 0, 0x03, number == 0 ? "Velkor benchmark" : "bench track");
    if (number == 0) {
        const unsigned char tempo[] = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        for (unsigned char byte : tempo) {
            out.Put(byte);
        }
    }
    // The 64 bytes in reserve cover the longest event (16, the text), eight releases (32), the
    // pedal release (4) and the end of track (4), 56 in all.
    while (out.written - start + 64 < bodyBytes) {
        PutRandomEvent(out, track, random);
    }
    while (track.soundingCount > 0) {
        ReleaseNote(out, track, 0, 1, false);
    }
    if (track.pedalDown) {
        PutEvent(out, 1, 0xB0 | track.channel, 64, 0);
    }
}

// A note that sounds throughout, and control changes 79 (what the passes' markers look like),
// every one a new value, value 0 among them, with their status byte or under running status.
void PutController79TrackBody(BufferedFile& out, int, uint64_t bodyBytes)
{
    const uint64_t start = out.written;
    PutEvent(out, 0, 0x90, 60, 100);
    // The reserve of 16 holds one more event, the closing release and the end of track. Even
    // values carry the status byte, so the first event after the note-on does not inherit its
    // status.
    for (int value = 0; out.written - start + 16 < bodyBytes; value = (value + 1) % 128) {
        if (value % 2 == 0) {
            PutEvent(out, 1, 0xB0, 0x4F, value);
        } else {
            out.Put(static_cast<unsigned char>(0x01));
            out.Put(static_cast<unsigned char>(0x4F));
            out.Put(static_cast<unsigned char>(value));
        }
    }
    PutEvent(out, 1, 0x90, 60, 0);
}

// A track that begins with a data byte where no status was given, which the passes carry over
// as it stands.
void PutVerbatimTrackBody(BufferedFile& out, int number, uint64_t bodyBytes)
{
    const uint64_t start = out.written;
    const unsigned char dataByteFirst[3] = {0x00, 0x3C, 0x40};
    for (unsigned char byte : dataByteFirst) {
        out.Put(byte);
    }
    // With bodyBytes 128, 3 bytes and 30 events make 123; the end of track brings the chunk's data
    // to 127.
    while (out.written - start + 8 < bodyBytes) {
        PutEvent(out, 1, 0x90 | (number % 16), 60, 64);
    }
}

void PutTrack(BufferedFile& out, int number, uint64_t bodyBytes, TrackBody putBody)
{
    out.Put("MTrk");
    const uint64_t lengthAt = out.written;
    // Holds the place of the length, which is known only once the body is written.
    out.PutBigEndian(0, 4);
    const uint64_t start = out.written;
    putBody(out, number, bodyBytes);
    const unsigned char endOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
    for (unsigned char byte : endOfTrack) {
        out.Put(byte);
    }

    const uint64_t length = out.written - start;
    unsigned char field[4] = {
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    const uint64_t buffered = out.written - out.used;  // where the buffer begins in the file
    // The field is still wholly in memory, so it is patched there without a seek. The first
    // track's field is at offset 18, after the 14-byte header and the tag.
    if (lengthAt >= buffered) {
        std::memcpy(out.buffer + (lengthAt - buffered), field, sizeof field);
        return;
    }
    // Flushing first puts the pending bytes at the end of the file, including the rest of a length
    // field split between two buffers. The seek back to the end lets the next track append.
    out.Flush();
    if (std::fseek(out.file, static_cast<long>(lengthAt), SEEK_SET) != 0 ||
        std::fwrite(field, 1, 4, out.file) != 4 || std::fseek(out.file, 0, SEEK_END) != 0) {
        out.failed = true;
    }
}

// A format-1 file of trackCount tracks of about totalBytes in all.
bool GenerateSmf(const char* path, uint64_t totalBytes, int trackCount, TrackBody putBody)
{
    static BufferedFile out;  // static: the buffer is too large for the stack
    out.file = std::fopen(path, "wb");
    if (!out.file) {
        return false;
    }
    // The static object keeps its values from the previous call, so the counters and the flag
    // start afresh here.
    out.written = 0;
    out.used = 0;
    out.failed = false;
    out.Put("MThd");
    out.PutBigEndian(6, 4);
    out.PutBigEndian(1, 2);
    out.PutBigEndian(static_cast<uint32_t>(trackCount), 2);
    out.PutBigEndian(480, 2);
    // Takes off the 14-byte header, then each track's 8 bytes of tag and length. For 64 MiB and 16
    // tracks that leaves 4194295 bytes a body. The arithmetic is unsigned, so totalBytes must
    // exceed these overheads.
    const uint64_t perTrack = (totalBytes - 14) / static_cast<uint64_t>(trackCount) - 8;
    for (int number = 0; number < trackCount; ++number) {
        PutTrack(out, number, perTrack, putBody);
    }
    out.Flush();
    // Closes even after a failed write; fclose can itself report an error in data the C library
    // still held.
    const bool closed = std::fclose(out.file) == 0;
    out.file = nullptr;
    return closed && !out.failed;
}

}  // namespace

bool GenerateBenchmarkSmf(const char* path, uint64_t totalBytes)
{
    return GenerateSmf(path, totalBytes, 16, PutBusyTrackBody);
}

bool GenerateController79Smf(const char* path, uint64_t totalBytes)
{
    return GenerateSmf(path, totalBytes, 1, PutController79TrackBody);
}

// Each track is given 136 bytes, 8 of them tag and length, so totalBytes must be at least 136 for
// there to be a track.
bool GenerateVerbatimTracksSmf(const char* path, uint64_t totalBytes)
{
    // Tracks of 128 bytes: more than two million in 256 MiB.
    return GenerateSmf(path, totalBytes, static_cast<int>(totalBytes / 136), PutVerbatimTrackBody);
}
