// Writes large, busy Standard MIDI Files for the benchmark.
#pragma once

#include <cstdint>

// Writes a format-1 file of 16 tracks (one channel each) and about totalBytes bytes to path:
// dense notes, sustain-pedal use, controllers and pitch bends that repeat their values, key
// and channel pressure and text events, every event with its status byte. Returns false when
// the file cannot be written.
bool GenerateBenchmarkSmf(const char* path, uint64_t totalBytes);

// Writes a file of one track: a note that sounds throughout and control changes 79 (which is
// what the passes' markers look like), each one kept.
bool GenerateController79Smf(const char* path, uint64_t totalBytes);

// Writes a file of many small tracks, each of which the passes carry over as it stands.
bool GenerateVerbatimTracksSmf(const char* path, uint64_t totalBytes);
