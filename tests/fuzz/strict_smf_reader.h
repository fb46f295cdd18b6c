// A small reader of MIDI files that accepts only files every player reads the same way, so
// that the fuzzer can compare what a conversion kept with what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReadEvent {
    uint64_t tick;               // absolute time
    std::vector<uint8_t> bytes;  // status byte always present, then the data (meta: type, data)

    bool operator==(const ReadEvent&) const = default;
};

using ReadTrack = std::vector<ReadEvent>;

// Reads a file made only of a header chunk and exactly the track chunks it declares, each
// track ending with its end-of-track event at the end of its chunk, every delta time within
// four bytes, and running status only after channel messages. Returns false for anything else.
bool ReadStrictSmf(const uint8_t* data, size_t size, std::vector<ReadTrack>& tracks);
