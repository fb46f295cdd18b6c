/*
 * Builds MIDI files event by event, converts them with the engine and hands them to the two
 * checks. The event builders return a delta time and a message as plain bytes, which tests join
 * with Concat and close with Track. EngineResult turns a set of rules into engine options before
 * it converts, and the same rules then go to Check with the source and the result. Those options
 * belong to the engine that TestEngine returns, so they stay set after the call.
 */
#include "verify_test_support.h"

#include <sstream>
#include <stdexcept>

// Takes names separated by spaces; an empty string leaves every rule off. "all" sets all ten
// flags, mac and dellyrics too, but not the release time, which "release=250" would set to 250. An
// unknown name throws, since a misspelt rule would otherwise leave a test running without it.
VerifyRules Rules(const std::string& names)
{
    VerifyRules rules{};
    std::istringstream words(names);
    for (std::string name; words >> name;) {
        if (name.rfind("release=", 0) == 0) {
            rules.releaseMilliseconds = std::stoi(name.substr(8));
            continue;
        }
        bool all = name == "all";
        bool known = all;
        for (auto [rule, flag] : {std::pair{"delcp", &rules.delcp},
                                  {"delkp", &rules.delkp},
                                  {"p", &rules.p},
                                  {"delmulti", &rules.delmulti},
                                  {"innoteoff", &rules.innoteoff},
                                  {"delnoteoff", &rules.delnoteoff},
                                  {"deltext", &rules.deltext},
                                  {"useuex", &rules.useuex},
                                  {"mac", &rules.mac},
                                  {"dellyrics", &rules.dellyrics}}) {
            if (all || name == rule) {
                *flag = true;
                known = true;
            }
        }
        if (!known) throw std::invalid_argument("unknown rule " + name);
    }
    return rules;
}

// The releaseMilliseconds and dellyrics rules are not passed to the engine, so a result without
// lyrics has to be made by hand.
Bytes EngineResult(const Bytes& source, const VerifyRules& rules)
{
    // These options count 0 as on and -1 as off; mac below is the other way round.
    auto word = [](bool on) -> int16_t { return on ? 0 : -1; };
    FillTrackOptionTable(TestEngine().Options,
                         {word(rules.delcp), word(rules.delkp), word(rules.p), word(rules.delmulti),
                          word(rules.innoteoff), word(rules.delnoteoff)});
    TestEngine().Options.deltext = word(rules.deltext);
    TestEngine().Options.useuex = word(rules.useuex);
    TestEngine().Options.mac = rules.mac ? -1 : 0;
    // What is checked is the result's bytes; putting them on the disk first only takes time.
    TestEngine().EngineFiles.sync = [](FILE*) { return 0; };
    PassResults passes = Convert(source);
    // Throwing keeps the output of a failed pass from being checked as if it were a result.
    if (passes.filterResult != ResultSuccess || passes.compactResult != ResultSuccess)
        throw std::runtime_error("the engine did not convert the source");
    return passes.output;
}

// The files are written without the calls in `files`, so calls made to fail there strike only the
// check's own reading.
Verdict Check(const Bytes& source, const Bytes& result, const VerifyRules& rules,
              const VerifyFileCalls& files)
{
    ScratchDir scratch;
    WriteFile(scratch / "source.mid", source);
    WriteFile(scratch / "result.mid", result);
    Verdict verdict;
    verdict.result =
        VerifyConversion((scratch / "source.mid").c_str(), (scratch / "result.mid").c_str(), rules,
                         &verdict.difference, files, &verdict.removed);
    return verdict;
}

// Nothing is converted here, so `removed` keeps its initial counts.
Verdict Compare(const Bytes& first, const Bytes& second, int32_t releaseMilliseconds)
{
    ScratchDir scratch;
    WriteFile(scratch / "first.mid", first);
    WriteFile(scratch / "second.mid", second);
    Verdict verdict;
    verdict.result =
        CompareMidiFiles((scratch / "first.mid").c_str(), (scratch / "second.mid").c_str(),
                         releaseMilliseconds, &verdict.difference);
    return verdict;
}

namespace {

// Seven bits a byte, the highest first, with the top bit set on all but the last: 480 becomes 0x83
// 0x60. Zero still gives one byte, and values above 0x0FFFFFFF would take five, more than a MIDI
// file allows.
Bytes Vlq(uint32_t value)
{
    Bytes bytes = {static_cast<uint8_t>(value & 0x7F)};
    for (value >>= 7; value != 0; value >>= 7)
        bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return bytes;
}

Bytes Event(uint32_t delta, std::initializer_list<int> bytes)
{
    Bytes event = Vlq(delta);
    for (int b : bytes) event.push_back(static_cast<uint8_t>(b));
    return event;
}

}  // namespace

Bytes NoteOn(uint32_t delta, int key, int velocity, int channel)
{
    return Event(delta, {0x90 | channel, key, velocity});
}

// Writes a real note-off with release velocity 64; tests that want a note-on of velocity 0 use
// NoteOn.
Bytes NoteOff(uint32_t delta, int key, int channel)
{
    return Event(delta, {0x80 | channel, key, 64});
}

Bytes Control(uint32_t delta, int controller, int value, int channel)
{
    return Event(delta, {0xB0 | channel, controller, value});
}

Bytes Program(uint32_t delta, int program, int channel)
{
    return Event(delta, {0xC0 | channel, program});
}

// The value has 14 bits, low seven first: 0x3000 is sent as 0x00 0x60.
Bytes PitchBend(uint32_t delta, int value, int channel)
{
    return Event(delta, {0xE0 | channel, value & 0x7F, value >> 7});
}

Bytes ChannelPressure(uint32_t delta, int value, int channel)
{
    return Event(delta, {0xD0 | channel, value});
}

Bytes KeyPressure(uint32_t delta, int key, int value, int channel)
{
    return Event(delta, {0xA0 | channel, key, value});
}

Bytes Meta(uint32_t delta, int type, const Bytes& data)
{
    return Concat({Event(delta, {0xFF, type}), Vlq(static_cast<uint32_t>(data.size())), data});
}

// The length counts the data without the leading 0xF0, so a closing 0xF7 must be part of the data.
Bytes SysEx(uint32_t delta, const Bytes& data)
{
    return Concat({Event(delta, {0xF0}), Vlq(static_cast<uint32_t>(data.size())), data});
}

Bytes EndOfTrack(uint32_t delta)
{
    return Event(delta, {0xFF, 0x2F, 0x00});
}

// Adds no chunk header. The end comes at delta 0, right on the last event; a later end needs
// EndOfTrack by hand.
Bytes Track(const Bytes& events)
{
    return Concat({events, EndOfTrack(0)});
}
