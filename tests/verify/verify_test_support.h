// Converting with the real engine and checking the result, for the tests of the check.
#pragma once

#include <string>

#include "engine_test_support.h"
#include "verify.h"

// The rules named in a list separated by spaces: delcp delkp p delmulti innoteoff delnoteoff
// deltext useuex mac dellyrics. "all" names every rule; "release=MS" sets the release time.
VerifyRules Rules(const std::string& names);

// The result of both passes over source with the rules on, as a conversion makes it.
Bytes EngineResult(const Bytes& source, const VerifyRules& rules);

struct Verdict {
    VerifyResult result = VerifyUnreadable;
    VerifyDifference difference;
    VerifyRemoved removed;
};

// Checks result against source, both written to files of a scratch folder.
Verdict Check(const Bytes& source, const Bytes& result, const VerifyRules& rules,
              const VerifyFileCalls& files = DefaultVerifyFiles);
// Compares two files made by anyone, written to files of a scratch folder.
Verdict Compare(const Bytes& first, const Bytes& second, int32_t releaseMilliseconds = 5000);

// Events, each after its delta time, on channel 0 unless given (channels from 0 here).
Bytes NoteOn(uint32_t delta, int key, int velocity, int channel = 0);
Bytes NoteOff(uint32_t delta, int key, int channel = 0);  // 0x80 with release velocity 64
Bytes Control(uint32_t delta, int controller, int value, int channel = 0);
Bytes Program(uint32_t delta, int program, int channel = 0);
Bytes PitchBend(uint32_t delta, int value, int channel = 0);
Bytes ChannelPressure(uint32_t delta, int value, int channel = 0);
Bytes KeyPressure(uint32_t delta, int key, int value, int channel = 0);
Bytes Meta(uint32_t delta, int type, const Bytes& data);
Bytes SysEx(uint32_t delta, const Bytes& data);
Bytes EndOfTrack(uint32_t delta);

// A track's events followed by the end-of-track event at delta 0.
Bytes Track(const Bytes& events);
