// Results that are the same music as their sources, though their bytes differ: the check must
// accept every one, made by the real engine or by hand where players read them alike; all but
// one, where the engine must leave a pedal that the check holds the pedal rule to remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "verify_test_support.h"

namespace {

// Runs the check and reports the place and the words of the first difference. It uses EXPECT, so a
// table of cases goes on after a failure.
void ExpectSame(const Bytes& source, const Bytes& result, const VerifyRules& rules)
{
    Verdict verdict = Check(source, result, rules);
    EXPECT_EQ(verdict.result, VerifySame)
        << "track " << verdict.difference.track << ", tick " << verdict.difference.tick << ": "
        << verdict.difference.what;
}

// A 128-byte MacBinary header in front of a file, and the padding of its data fork after it.
Bytes InMacBinary(const Bytes& smf)
{
    // Starts as zeros, so that only the fields set below have a value.
    Bytes header(128, 0);
    // The length of the name, which follows from byte 2 on.
    header[1] = 8;
    std::copy_n("song.mid", 8, header.begin() + 2);
    std::copy_n("MidiTVOD", 8, header.begin() + 65);
    // The length of the data fork, highest byte first: the shift runs through 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) header[83 + i] = static_cast<uint8_t>(smf.size() >> (24 - 8 * i));
    // Fills the data fork up to a multiple of 128. A file of 50 bytes gets 78 zeros, and the outer
    // remainder makes sure that one of 128 bytes gets none instead of 128 more.
    return Concat({header, smf, Bytes((128 - smf.size() % 128) % 128, 0)});
}

// A source and the names of the rules to convert and check it with. There is no expected result
// here, because the engine makes it when the test runs.
struct EngineCase {
    const char* name;
    const char* rules;
    Bytes source;
};

TEST(SameMusic, TheEnginesResultsAreAcceptedWhereItsRulesChangeTheBytes)
{
    const Bytes gs = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7};
    const Bytes xg = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x50, 0xF7};
    // The first argument of an event is its delta time, counted from the event before it. A case
    // is chosen so that its rules have something to change, often where one rule's work depends on
    // notes that a pedal still holds.
    const EngineCase cases[] = {
        {"notes the pedal holds at the end of the track", "p",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOn(0, 64, 90),
                            NoteOff(10, 60), NoteOff(0, 64), NoteOn(20, 67, 1)}))})},
        {"a key struck again under the pedal", "p delnoteoff",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOff(10, 60),
                            NoteOn(10, 60, 80), NoteOn(0, 62, 0), NoteOff(10, 60),
                            Control(10, 64, 0), NoteOn(5, 60, 70), NoteOff(5, 60)}))})},
        {"changes of a silent channel, the last of each kept", "innoteoff delmulti",
         Smf({Track(Concat({Control(0, 7, 100), Control(5, 7, 80), PitchBend(0, 0x2100),
                            Control(5, 10, 30), NoteOn(5, 60, 100), Control(5, 7, 80),
                            NoteOff(5, 60), Control(5, 7, 50), PitchBend(5, 0x2000)}))})},
        {"repeated values, and data entry repeated while an NRPN is selected", "delmulti",
         Smf({Track(
             Concat({Control(0, 99, 1), Control(0, 98, 8), Control(0, 6, 64), Control(0, 6, 64),
                     Control(0, 101, 0), Control(0, 100, 0), Control(0, 6, 2), Control(0, 6, 2),
                     Control(0, 7, 90), Control(0, 7, 90), NoteOn(0, 60, 1), PitchBend(5, 3),
                     PitchBend(5, 3), NoteOff(5, 60)}))})},
        {"pressure, text and master volumes", "delcp delkp deltext useuex",
         Smf({Track(Concat({Meta(0, 0x03, {'T'}), Meta(0, 0x01, {'x'}), SysEx(0, gs), SysEx(0, xg),
                            Meta(0, 0x51, {0x07, 0xA1, 0x20})})),
              Track(Concat({Meta(0, 0x03, {'P'}), NoteOn(0, 60, 1), ChannelPressure(5, 9),
                            KeyPressure(5, 60, 3), NoteOff(5, 60)}))})},
        {"a stray status byte while the pedal holds a note", "p",
         Smf({Concat({Control(0, 64, 127), NoteOn(0, 60, 1), NoteOff(5, 60),
                      Bytes{0x05, 0xF4, 0x01, 0x00, 0xFF, 0x2F, 0x00}})})},
        {"removed events whose delta times add up past what a file can hold", "delcp p",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 1), NoteOff(5, 60),
                            ChannelPressure(0x0FFFFFFF, 3), ChannelPressure(0x0FFFFFFF, 4),
                            Control(0x0FFFFFFF, 64, 0)}))})},
        {"a track without an end-of-track event", "p",
         Concat({HeaderChunk(2),
                 TrackChunk(Concat({Control(0, 64, 127), NoteOn(0, 60, 1), NoteOff(5, 60)})),
                 TrackChunk(Track(NoteOn(0, 61, 1)))})},
        {"a channel whose events the rules leave alone, spread over two tracks", "all",
         Smf({Track(Concat({Control(0, 64, 127), Control(0, 7, 90), NoteOn(0, 60, 1),
                            NoteOff(5, 60), Control(5, 7, 90), Control(30, 64, 0)})),
              Track(Concat({Control(0, 7, 80), NoteOn(10, 62, 1), NoteOff(5, 62)}))})},
        {"a key struck again while the pedal holds it twice", "p",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOn(0, 60, 90),
                            NoteOff(10, 60), NoteOff(0, 60), NoteOn(10, 60, 80), NoteOff(10, 60),
                            Control(10, 64, 0)}))})},
        {"values sent again after reset all controllers", "delmulti innoteoff",
         Smf({Track(Concat({Control(0, 1, 50), Control(5, 121, 0), Control(5, 1, 50),
                            NoteOn(5, 60, 100), Control(0, 11, 90), PitchBend(0, 0x3000),
                            Control(5, 121, 0), Control(5, 11, 90), PitchBend(0, 0x3000),
                            NoteOff(5, 60)}))})},
        {"reset all controllers while the pedal holds notes", "p",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOn(0, 64, 90),
                            NoteOff(10, 60), Control(10, 121, 0), NoteOff(10, 64),
                            NoteOn(10, 67, 80), NoteOff(10, 67), Control(10, 64, 0)}))})},
        {"more note-offs in one pedal hold than its list holds", "p", [] {
             // 140 notes are more than the 128 keys, so the keys 0 to 11 are struck twice. The
             // note-offs come one tick apart, all while the pedal is down, and it is released only
             // after the last.
             Bytes events = Control(0, 64, 127);
             for (int i = 0; i < 140; ++i) events = Concat({events, NoteOn(0, i % 128, 100)});
             for (int i = 0; i < 140; ++i) events = Concat({events, NoteOff(1, i % 128)});
             return Smf({Track(Concat({events, Control(10, 64, 0)}))});
         }()},
        {"changes while another track's pedal holds the channel's note", "innoteoff",
         Smf({Track(Concat({Control(0, 64, 127), Control(100, 64, 0)})),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(10, 60), Control(10, 7, 50),
                            Control(10, 7, 60), NoteOn(80, 62, 90), NoteOff(10, 62)}))})},
        {"a MacBinary header skipped", "all mac", InMacBinary(Smf({Track(NoteOn(0, 60, 1))}))},
        {"a MacBinary header copied by the first pass", "all",
         InMacBinary(Smf({Track(NoteOn(0, 60, 1))}))},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same rules go to the engine and to the check. With different ones the check would
        // look for changes that the engine was not asked to make.
        VerifyRules rules = Rules(c.rules);
        ExpectSame(c.source, EngineResult(c.source, rules), rules);
    }
}

// A player lets the pedal hold notes on past an all-notes-off, which note lengths cannot say, so
// the engine leaves that pedal in the track, and the check accepts it there. Without the
// all-notes-off, or with one that comes when no note sounds, the pedal must still go.
TEST(SameMusic, APedalLeftInTheResultIsAcceptedUnderThePedalRule)
{
    const Bytes source = Smf({Track(
        Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOn(0, 64, 90), NoteOff(10, 60),
                Control(10, 123, 0), Control(20, 64, 0), NoteOn(10, 67, 80), NoteOff(10, 67)}))});
    for (const char* names : {"p", "p delmulti innoteoff"}) {
        SCOPED_TRACE(names);
        VerifyRules rules = Rules(names);
        ExpectSame(source, EngineResult(source, rules), rules);
        EXPECT_EQ(Check(source, source, rules).result, VerifySame);
    }
    const Bytes silentThen = Smf(
        {Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOff(10, 60), Control(0, 64, 0),
                       Control(10, 64, 127), Control(10, 123, 0), Control(20, 64, 0)}))});
    // Where note lengths cannot say what a pedal does, the pedal rule leaves it as it stands.
    EXPECT_EQ(Check(silentThen, silentThen, Rules("p")).result, VerifySame);
}

TEST(SameMusic, ResultsThatPlayersReadAsTheSourceAreAccepted)
{
    struct HandMade {
        const char* name;
        Bytes source;
        Bytes result;
    } cases[] = {
        // The status of a channel event after a meta event is the last channel status.
        {"running status after a meta event, written out",
         Smf({Track(Concat({NoteOn(0, 60, 100), Meta(0, 0x06, {'A'}), Bytes{0x10, 0x3C, 0x00}}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), Meta(0, 0x06, {'A'}), NoteOn(0x10, 60, 0)}))})},
        {"a chunk of another kind kept where it stood",
         Concat({HeaderChunk(2), TrackChunk(Track(Concat({NoteOn(0, 60, 1), NoteOn(0, 62, 1)}))),
                 Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 2, 7, 7}, TrackChunk(Track({}))}),
         Concat({HeaderChunk(2), TrackChunk(Track(Concat({NoteOn(0, 60, 1), Bytes{0x00, 62, 1}}))),
                 Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 2, 7, 7}, TrackChunk(Track({}))})},
        {"a change dropped on a channel that strikes no note",
         Smf({Track(Concat({Control(0, 64, 127), Control(100, 64, 0)})),
              Track(Concat({NoteOff(0, 60), Control(10, 7, 50)}))}),
         Smf({Track(Concat({Control(0, 64, 127), Control(100, 64, 0)})),
              Concat({NoteOff(0, 60), EndOfTrack(10)})})},
        {"a long delta time split by empty sequencer-specific events",
         Smf({Track(Concat({Program(0x0FFFFFFF, 1), Program(0x0FFFFFFF, 2)}))}),
         Smf({Track(Concat({Program(0x0FFFFFFF, 1), Meta(0x0FFFFFFF, 0x7F, {}), Program(0, 2)}))})},
        // Five seconds at 120 beats a minute and 480 ticks a beat: 4800 ticks.
        {"a change dropped once the release of the last note has ended",
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(4800, 7, 90),
                            Control(100, 7, 70), NoteOn(0, 62, 100), NoteOff(480, 62)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(4900, 7, 70),
                            NoteOn(0, 62, 100), NoteOff(480, 62)}))})},
    };
    for (const HandMade& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSame(c.source, c.result, Rules("innoteoff"));
    }
}

// What a removing rule took away is counted by kind.
TEST(SameMusic, WhatTheRemovingRulesTookAwayIsCountedByKind)
{
    const Bytes source = Smf({Track(Concat(
        {Meta(0, 0x03, {'T'}), Meta(0, 0x01, {'a', 'a'}), Meta(0, 0x01, {'b'}),
         Meta(0, 0x06, {'m'}), Meta(0, 0x05, {'l', 'a'}), NoteOn(0, 60, 100), ChannelPressure(5, 9),
         ChannelPressure(5, 10), KeyPressure(5, 60, 3), NoteOff(5, 60)}))});
    const Bytes result =
        Smf({Track(Concat({Meta(0, 0x03, {'T'}), NoteOn(0, 60, 100), NoteOff(20, 60)}))});
    Verdict verdict = Check(source, result, Rules("delcp delkp deltext dellyrics"));
    ASSERT_EQ(verdict.result, VerifySame) << verdict.difference.what;
    EXPECT_EQ(verdict.removed.channelPressure, 2u);
    EXPECT_EQ(verdict.removed.keyPressure, 1u);
    VerifyRemoved expected;
    expected.text[1] = 2;
    expected.text[5] = 1;
    expected.text[6] = 1;
    for (int type = 1; type <= 14; ++type)
        EXPECT_EQ(verdict.removed.text[type], expected.text[type]) << "meta type " << type;
}

// The combinations of rules that matter: those that judge an event by the channel's events
// before it work together on notes and controllers, in every combination; the others remove
// what they remove whatever else is on.
std::vector<std::string> RuleCombinations()
{
    // These five stand for the rules that do not look back: none of them, and then each alone.
    // With the 16 added below there are 21 combinations.
    std::vector<std::string> combinations = {"", "delcp", "delkp", "deltext", "useuex"};
    const char* lookBack[] = {"p", "innoteoff", "delmulti", "delnoteoff"};
    // Each bit of the mask switches one of the four rules. Mask 5, for example, has bits 0 and 2
    // set and adds p and delmulti.
    for (int mask = 0; mask < 16; ++mask) {
        // The other four rules stay on throughout, so the look-back rules are also tried on tracks
        // from which events are being removed.
        std::string rules = "delcp delkp deltext useuex";
        for (int bit = 0; bit < 4; ++bit)
            if (mask & (1 << bit)) rules += std::string(" ") + lookBack[bit];
        combinations.push_back(rules);
    }
    return combinations;
}

void ExpectEveryCombinationAccepted(const std::string& name, const Bytes& source)
{
    for (const std::string& combination : RuleCombinations()) {
        // Names both the file and the rules, since a failure inside ExpectSame would otherwise not
        // say which of the many runs it belongs to.
        SCOPED_TRACE(name + " with \"" + combination + "\"");
        VerifyRules rules = Rules(combination);
        // The engine converts the source afresh for each combination, so no result carries over
        // from one to the next.
        ExpectSame(source, EngineResult(source, rules), rules);
    }
}

TEST(SameMusic, RealFilesConvertedWithEveryCombinationOfRulesAreAccepted)
{
    std::vector<std::filesystem::path> files = {VELKOR_SAMPLE_MIDI};
    for (const auto& entry : std::filesystem::directory_iterator(VELKOR_REAL_MIDI_FOLDER)) {
        // Looks only at the folder itself, not below it, and the extension must be in small
        // letters.
        if (entry.path().extension() == ".mid") files.push_back(entry.path());
    }
    // Without this a nearly empty folder would let the test pass after checking next to nothing.
    ASSERT_GT(files.size(), 30u) << "the real files are Debian's openttd-openmsx";
    for (const std::filesystem::path& file : files)
        ExpectEveryCombinationAccepted(file.filename().string(), ReadFile(file.string()));
}

TEST(SameMusic, TheFuzzersWellFormedSeedsConvertedWithEveryCombinationAreAccepted)
{
    // Each seed begins with two bytes of rule switches for the fuzzer. The others are damaged
    // on purpose, or are not files but event bytes that the fuzzer wraps into one.
    for (const char* seed :
         {"song-all-on", "format0", "macbinary", "many-tracks", "missing-end-of-track",
          "running-status-after-sysex", "delta-overflow", "unknown-chunk"}) {
        Bytes bytes = ReadFile(std::string(VELKOR_FUZZ_CORPUS) + "/" + seed);
        // Must hold before the two switch bytes are skipped: with fewer bytes the range below
        // would begin past the end. Exactly two would leave an empty file.
        ASSERT_GT(bytes.size(), 2u) << seed;
        // The seed's own switches are dropped, because the rules come from the combinations
        // instead.
        ExpectEveryCombinationAccepted(seed, Bytes(bytes.begin() + 2, bytes.end()));
    }
}

}  // namespace
