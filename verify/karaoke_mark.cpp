// Telling a karaoke file by the mark in its text events, for a check of two files whose
// conversion did not say how it took the source.
#include "midi_reader.h"
#include "verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

bool ReadBytes(MidiFile& file, unsigned char* into, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int c = file.Get();
        if (c < 0) return false;
        into[i] = static_cast<unsigned char>(c);
    }
    return true;
}

// A text event of the track that begins "@K"; the file is left at the end of what was read.
bool TrackHoldsMark(MidiFile& file)
{
    TrackReader track;
    MidiEvent event;
    for (;;) {
        ReadEvent(file, track, event);
        if (event.kind == EventKind::Channel || event.kind == EventKind::OddChannel) continue;
        if (event.kind != EventKind::Meta && event.kind != EventKind::SysEx) return false;
        uint32_t read = 0;
        if (event.kind == EventKind::Meta && event.d1 == 0x01 && event.length >= 2) {
            unsigned char head[2];
            if (!ReadBytes(file, head, 2)) return false;
            if (head[0] == '@' && head[1] == 'K') return true;
            read = 2;
        }
        if (!file.Skip(event.length - read)) return false;
    }
}

bool HoldsMark(MidiFile& file)
{
    unsigned char id[4];
    if (!ReadBytes(file, id, 4)) return false;
    int64_t dataEnd = INT64_MAX;
    if (id[0] != 'M') {
        // A MacBinary header: the MIDI file is its data fork, and the padding after it is none
        // of the music.
        unsigned char macBinary[128];
        memcpy(macBinary, id, 4);
        if (!ReadBytes(file, macBinary + 4, 124) || !ReadBytes(file, id, 4)) return false;
        const uint32_t dataLength = (uint32_t{macBinary[83]} << 24) |
                                    (uint32_t{macBinary[84]} << 16) |
                                    (uint32_t{macBinary[85]} << 8) | uint32_t{macBinary[86]};
        if (dataLength != 0) dataEnd = 128 + int64_t{dataLength};
    }
    unsigned char length[4];
    if (memcmp(id, "MThd", 4) != 0 || !ReadBytes(file, length, 4)) return false;
    file.StopAt(dataEnd);
    if (!file.Skip((uint32_t{length[0]} << 24) | (uint32_t{length[1]} << 16) |
                   (uint32_t{length[2]} << 8) | uint32_t{length[3]}))
        return false;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, chunk)) {
        const int64_t end = std::min(file.Tell() + int64_t{chunk.length}, dataEnd);
        file.StopAt(end);
        if (IsTrackChunk(chunk) && TrackHoldsMark(file)) return true;
        file.StopAt(dataEnd);
        if (file.Tell() < end && !file.Skip(static_cast<uint64_t>(end - file.Tell()))) break;
    }
    return false;
}

}  // namespace

bool VerifyHasKaraokeMark(const VerifyInput& input, const VerifyFileCalls& files)
{
    auto file = std::make_unique<MidiFile>();
    if (input.path == nullptr) {
        OpenMidiBytes(*file, input.bytes, input.size);
    } else if (!OpenMidiFile(*file, input.path, files)) {
        return false;
    }
    const bool marked = HoldsMark(*file);
    CloseMidiFile(*file);
    return marked;
}
