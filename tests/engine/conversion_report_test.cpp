// The account of a conversion: what each rule, running status and the rest saved, adding up
// to the saving exactly.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine_test_support.h"

namespace {

int64_t AccountedBytes()
{
    int64_t total = 0;
    for (const Saving& saving : TestEngine().Report.kinds) total += saving.bytes;
    return total;
}

// The kinds with anything in them, by name.
std::map<std::string, std::pair<int64_t, int64_t>> NonZeroKinds()
{
    std::map<std::string, std::pair<int64_t, int64_t>> kinds;
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        const Saving& saving = TestEngine().Report.kinds[kind];
        if (saving.bytes != 0 || saving.events != 0)
            kinds[SavingKindNames[kind]] = {saving.bytes, saving.events};
    }
    return kinds;
}

TEST(ConversionReport, EachRuleIsCreditedWithWhatItSaved)
{
    using Kinds = std::map<std::string, std::pair<int64_t, int64_t>>;
    struct Case {
        const char* name;
        std::initializer_list<const char*> rules;
        Bytes track;
        Kinds expected;  // bytes and events of every kind that is not zero
    } cases[] = {
        {"channel pressure, its delta time merged",
         {"delcp"},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xD0, 0x20, 0x10, 0x80, 0x3C, 0x40},
         {{"delcp", {3, 1}}}},
        {"key pressure under running status",
         {"delkp"},
         {0x00, 0xA0, 0x3C, 0x10, 0x00, 0x3C, 0x20, 0x00, 0x90, 0x3C, 0x40},
         {{"delkp", {7, 2}}}},
        // A status byte that running status leaves out only because a note-off became a note-on
        // is delnoteoff's; one it leaves out as the source stands is running status'.
        {"note-offs rewritten, the second already under running status",
         {"delnoteoff"},
         {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x10, 0x3E, 0x40},
         {{"delnoteoff", {1, 2}}}},
        {"a note-on after a rewritten note-off",
         {"delnoteoff"},
         {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x40},
         {{"delnoteoff", {2, 1}}}},
        {"running status of its own, then a rewritten note-off",
         {"delnoteoff"},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x00, 0x80, 0x3E,
          0x40},
         {{"running_status", {2, 2}}, {"delnoteoff", {1, 2}}}},
        {"a rewritten note-off after a marker and after a meta event",
         {"delnoteoff", "delcp"},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xD0, 0x10, 0x10, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00,
          0x00, 0x80, 0x3E, 0x40},
         {{"delcp", {3, 1}}, {"delnoteoff", {1, 2}}}},
        {"a repeated controller value, and a merged delta time that grows",
         {"delmulti"},
         {0x00, 0xB0, 0x07, 0x64, 0x70, 0xB0, 0x07, 0x64, 0x20, 0x90, 0x3C, 0x40},
         {{"delmulti", {4, 1}}, {"delta_times", {-1, 1}}}},
        {"a controller change on a silent channel, deferred to the next note",
         {"innoteoff"},
         {0x00, 0xB0, 0x07, 0x64, 0x00, 0x0A, 0x40, 0x10, 0x90, 0x3C,
          0x40, 0x10, 0x3C, 0x00, 0x83, 0xC2, 0x00, 0xB0, 0x07, 0x50},
         // The pan change, carried by running status, comes back with its status byte; the
         // last change, a minute after the channel's last note, goes, and its long delta
         // time moves to the end of the track.
         {{"innoteoff", {5, 1}}, {"delta_times", {-2, 1}}}},
        {"sustain pedal into note lengths",
         {"p"},
         {0x00, 0xB0, 0x40, 0x7F, 0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x10, 0xB0, 0x40,
          0x00},
         // Three events of four bytes go; the held note-off comes back, four bytes, at the
         // pedal's release, where running status leaves out its status byte.
         {{"p", {8, 3}}, {"running_status", {1, 1}}}},
        {"text events other than the title",
         {"deltext"},
         {0x00, 0xFF, 0x03, 0x01, 'T', 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0x00, 0x90, 0x3C,
          0x40},
         {{"deltext", {7, 1}}}},
        {"GS and XG master volume",
         {"useuex"},
         {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58,
          0xF7, 0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x50, 0xF7},
         {{"useuex", {4, 2}}}},
        {"control changes under rscc, one of them a repeated value",
         {"rscc", "delmulti"},
         {0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x0A, 0x40, 0x00, 0x90, 0x3C,
          0x40},
         {{"delmulti", {4, 1}}, {"rscc", {1, 1}}}},
        {"nothing to do",
         {"delcp", "delkp", "delnoteoff"},
         {0x00, 0xC0, 0x05, 0x00, 0xC1, 0x06},
         {}},
    };
    for (const Case& c : cases) {
        SetRules(c.rules);
        const Bytes source = Smf({Concat({c.track, EndOfTrackEvent})});
        PassResults results = Convert(source);
        ASSERT_EQ(results.compactResult, ResultSuccess) << c.name;
        EXPECT_EQ(NonZeroKinds(), c.expected) << c.name;
        EXPECT_EQ(AccountedBytes(), static_cast<int64_t>(source.size() - results.output.size()))
            << c.name;
    }
}

TEST(ConversionReport, TheHeaderAndTheFramingAreAccountedForToo)
{
    const Bytes smf = Smf({Concat({{0x00, 0x90, 0x3C, 0x40}, EndOfTrackEvent})});
    const Bytes macBinary = Concat({Bytes(128, 0x00), smf});
    // Skipped by the filter pass or, copied, dropped by the compact pass.
    for (auto rules : {std::initializer_list<const char*>{"mac"}, {}}) {
        SetRules(rules);
        ASSERT_EQ(Convert(macBinary).output, smf);
        EXPECT_EQ(NonZeroKinds(),
                  (std::map<std::string, std::pair<int64_t, int64_t>>{{"mac", {128, 1}}}));
    }
    // An event cut short where the next track begins, and bytes that are no chunk.
    SetRules({});
    const Bytes cut =
        Concat({Smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E}, EndOfTrackEvent}), Bytes(5, 0x00)});
    PassResults results = Convert(cut);
    ASSERT_EQ(results.output.size(), cut.size() - 7);
    EXPECT_EQ(NonZeroKinds(),
              (std::map<std::string, std::pair<int64_t, int64_t>>{{"tracks", {7, 2}}}));
}

TEST(ConversionReport, AddsUpToTheSavingOfTheBundledSample)
{
    SetRules({"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext", "dellyrics",
              "useuex", "mac"});
    // The sample's silences are short: with no release its changes in them go.
    TestEngine().Options.releaseMilliseconds = 0;
    const Bytes sample = ReadFile(VELKOR_SAMPLE_MIDI);
    ASSERT_FALSE(sample.empty());
    PassResults results = Convert(sample);
    ASSERT_EQ(results.compactResult, ResultSuccess);
    EXPECT_EQ(AccountedBytes(), static_cast<int64_t>(sample.size() - results.output.size()));
    // The sample has some of everything the rules remove.
    for (const char* kind : {"running_status", "delcp", "p", "delmulti", "innoteoff", "delnoteoff",
                             "deltext", "useuex"})
        EXPECT_NE(NonZeroKinds()[kind].second, 0) << kind;
}

}  // namespace
