// Building small Standard MIDI Files in memory and running the passes over them on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_state.h"
#include "scratch_dir.h"

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts);

// The 14 header bytes of a format-1 file with trackCount tracks and division 480.
Bytes HeaderChunk(int trackCount);
// "MTrk", the big-endian length of data, then data.
Bytes TrackChunk(const Bytes& data);
// A header and one track chunk per entry.
Bytes Smf(const std::vector<Bytes>& tracks);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// The state the tests run the passes with, one for the whole test program.
EngineState& TestEngine();

// Every rule off, then the named rules on: delcp, delkp, p, delmulti, innoteoff, delnoteoff,
// deltext, dellyrics, useuex, rscc, and mac (skip a MacBinary header). Notes die away over the
// default release time.
void SetRules(std::initializer_list<const char*> rulesOn);

struct PassResults {
    int16_t filterResult = 0;
    int16_t compactResult = 0;
    Bytes intermediate;
    Bytes output;
};

// Runs both passes over source in a scratch directory.
PassResults Convert(const Bytes& source);

// The track data of the first track chunk of an SMF without a MacBinary header.
Bytes FirstTrackData(const Bytes& smf);

// The first track's data after the filter pass, and after both passes, of a one-track file.
Bytes FilteredTrack(const Bytes& track);
Bytes ConvertedTrack(const Bytes& track);

extern const Bytes EndOfTrackEvent;  // 00 FF 2F 00

// The data of every chunk after the header, walked by the chunks' length fields; empty when the
// lengths do not lead exactly to the end of the file.
std::vector<Bytes> TrackChunksOf(const Bytes& smf);
