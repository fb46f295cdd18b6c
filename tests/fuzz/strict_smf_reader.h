// A small reader of MIDI files that accepts only files every player reads the same way, so
// that the fuzzer can compare what a conversion kept with what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// One event, pointing into the file it was read from.
struct ReadEvent {
    uint64_t tick;        // absolute time
    uint8_t status;       // also where the file leaves it to running status
    uint8_t type;         // a meta event's type; 0 for the others
    const uint8_t* data;  // the data bytes: a meta or SysEx event's after its length
    uint32_t size;

    bool operator==(const ReadEvent& other) const
    {
        return tick == other.tick && status == other.status && type == other.type &&
               size == other.size && (size == 0 || std::memcmp(data, other.data, size) == 0);
    }
};

using ReadTrack = std::vector<ReadEvent>;

// Reads a file made only of a header chunk and exactly the track chunks it declares, each
// track ending with its end-of-track event at the end of its chunk, every delta time within
// four bytes, and running status only after channel messages. Returns false for anything else.
bool ReadStrictSmf(const uint8_t* data, size_t size, std::vector<ReadTrack>& tracks);
