/*
 * Checks what the filter pass writes to the intermediate file, which results and paths it reports
 * on failure, and when both passes report progress. Most tests set the rules, build a small file
 * and compare bytes, either after the filter pass alone or after a whole conversion. A deleted
 * event is expected as a three-byte marker, a controller change 4F 00 on the event's channel,
 * which keeps the event's delta time. The progress tests install a sink on the shared engine state
 * and take it out again afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_test_support.h"

namespace {

const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Stops after the first pass, so that markers can be seen before the compact pass works on them.
// The pass result is handed out only if the caller gives a place for it.
Bytes FilterOnly(const Bytes& source, int16_t* result = nullptr)
{
    ScratchDir scratch;
    WriteFile((scratch / "source.mid"), source);
    int16_t r = RunFilterPass(TestEngine(), (scratch / "source.mid").c_str(),
                              (scratch / "between").c_str());
    if (result != nullptr) *result = r;
    return ReadFile((scratch / "between"));
}

// The repeated 07 64 after delta 10 becomes 10 B0 4F 00. The pan change behind it had relied on
// running status and is now written with its own B0, so the track grows from 14 to 16 bytes.
TEST(FilterPass, RepeatedValueBecomesAMarkerAndTheNextEventGetsItsStatus)
{
    SetRules({"delmulti"});
    Bytes source =
        Smf({{0x00, 0xB0, 0x07, 0x64, 0x10, 0x07, 0x64, 0x10, 0x0A, 0x40, 0x00, 0xFF, 0x2F, 0x00}});
    Bytes intermediate = FilterOnly(source);
    EXPECT_EQ(FirstTrackData(intermediate),
              (Bytes{0x00, 0xB0, 0x07, 0x64, 0x10, 0xB0, 0x4F, 0x00, 0x10, 0xB0, 0x0A, 0x40, 0x00,
                     0xFF, 0x2F, 0x00}));
}

// The second pressure event, 10 30, has no status byte of its own, yet it must become a complete
// marker with its delta time of 10 kept.
TEST(FilterPass, ChannelPressureIsDeletedAlsoUnderRunningStatus)
{
    SetRules({"delcp"});
    Bytes intermediate = FilterOnly(Smf({Concat({{0x00, 0xD0, 0x20, 0x10, 0x30}, EndOfTrack})}));
    EXPECT_EQ(FirstTrackData(intermediate),
              Concat({{0x00, 0xB0, 0x4F, 0x00, 0x10, 0xB0, 0x4F, 0x00}, EndOfTrack}));
}

// Channel 3 shows that the marker takes over the channel of the event: A3 turns into B3.
TEST(FilterPass, KeyPressureIsDeletedOnlyWhenAsked)
{
    Bytes source = Smf({Concat({{0x00, 0xA3, 0x3C, 0x20}, EndOfTrack})});
    SetRules({});
    EXPECT_EQ(FilterOnly(source), source);
    SetRules({"delkp"});
    EXPECT_EQ(FirstTrackData(FilterOnly(source)), Concat({{0x00, 0xB3, 0x4F, 0x00}, EndOfTrack}));
}

// A rule is on but finds nothing to delete, so no status byte may be added, neither for the second
// note-on nor for the program change, which has a single data byte.
TEST(FilterPass, RunningStatusAfterAKeptEventStaysLeftOut)
{
    SetRules({"delcp"});
    Bytes track = Concat(
        {{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40, 0x00, 0xC0, 0x05, 0x00, 0x06}, EndOfTrack});
    EXPECT_EQ(FirstTrackData(FilterOnly(Smf({track}))), track);
}

// The delta time 80 00 is a zero written in two bytes and must not be shortened here. The
// controller value 07 64 stands twice in a row and must stay, since delmulti is off.
TEST(FilterPass, WithEveryRuleOffAWellFormedFileComesOutByteForByte)
{
    SetRules({});
    // Every class of event, delta times not in their shortest form, two tracks.
    Bytes first = Concat(
        {{0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
          0x20, 0x80, 0x00, 0xC0, 0x05, 0x81, 0x80, 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00,
          0x00, 0xB0, 0x07, 0x64, 0x00, 0x07, 0x64, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xA0, 0x3C,
          0x10, 0x00, 0xD0, 0x22, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7},
         EndOfTrack});
    Bytes second =
        Concat({{0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x99, 0x24, 0x64, 0x60, 0x89, 0x24, 0x00},
                EndOfTrack});
    Bytes source = Smf({first, second});
    EXPECT_EQ(FilterOnly(source), source);
    PassResults results = Convert(source);
    EXPECT_EQ(results.compactResult, ResultSuccess);
}

TEST(FilterPass, MacBinaryHeaderIsSkippedOrCopied)
{
    Bytes smf = Smf({Concat({{0x00, 0x90, 0x3C, 0x40}, EndOfTrack})});
    Bytes macBinary(128, 0x00);
    macBinary[1] = 0x05;
    Bytes source = Concat({macBinary, smf});

    SetRules({"mac"});
    EXPECT_EQ(FilterOnly(source), smf);

    SetRules({});
    Bytes copied = FilterOnly(source);
    // With the rule off, the filter pass carries the 128 bytes along, so in the next check they
    // reach the compact pass.
    EXPECT_EQ(copied, source);
    // The compact pass never lets the header through.
    EXPECT_EQ(Convert(source).output, smf);
}

// The sources fail at different points: nothing to read, an M that does not lead to MThd, followed
// by 200 more bytes that each look like a start, and 300 bytes of text, longer than the 128 of a
// MacBinary header.
TEST(FilterPass, NotAnSmfGivesResult3WithTheSourcePath)
{
    ScratchDir scratch;
    struct Case {
        const char* name;
        Bytes bytes;
        std::initializer_list<const char*> rules;
    } cases[] = {
        {"empty, header skipped", {}, {"mac"}},
        {"empty, header copied", {}, {}},
        {"M but not MThd", Concat({{'M', 'T', 'r', 'k'}, Bytes(200, 'M')}), {}},
        {"text file", Bytes(300, 'a'), {"mac"}},
    };
    for (const Case& c : cases) {
        SetRules(c.rules);
        // A named string keeps the path's characters alive until FailedPath has been compared with
        // them.
        std::string source = (scratch / "source");
        WriteFile(source, c.bytes);
        EXPECT_EQ(RunFilterPass(TestEngine(), source.c_str(), (scratch / "between").c_str()),
                  ResultNotSmf)
            << c.name;
        EXPECT_STREQ(TestEngine().FailedPath, source.c_str()) << c.name;
    }
}

TEST(FilterPass, UnopenableFilesGiveResults2And4)
{
    ScratchDir scratch;
    std::string missing = (scratch / "missing.mid");
    EXPECT_EQ(RunFilterPass(TestEngine(), missing.c_str(), (scratch / "between").c_str()),
              ResultSourceUnreadable);
    EXPECT_STREQ(TestEngine().FailedPath, missing.c_str());

    // The source is a valid file, so the target in a directory that does not exist is the only
    // thing that can fail.
    WriteFile((scratch / "source.mid"), Smf({EndOfTrack}));
    std::string unreachable = (scratch / "no-such-directory/between");
    EXPECT_EQ(RunFilterPass(TestEngine(), (scratch / "source.mid").c_str(), unreachable.c_str()),
              ResultTargetNotCreated);
    EXPECT_STREQ(TestEngine().FailedPath, unreachable.c_str());

    EXPECT_EQ(RunCompactPass(TestEngine(), missing.c_str(), (scratch / "out").c_str()),
              ResultSourceUnreadable);
    EXPECT_STREQ(TestEngine().FailedPath, missing.c_str());
    EXPECT_EQ(RunCompactPass(TestEngine(), (scratch / "source.mid").c_str(), unreachable.c_str()),
              ResultTargetNotCreated);
    EXPECT_STREQ(TestEngine().FailedPath, unreachable.c_str());
}

// Global because the sink is a plain function pointer; it collects over passes, so a test has to
// clear it before converting.
std::vector<int16_t> Reported;
void RecordProgress(void*, int16_t position)
{
    Reported.push_back(position);
}

TEST(FilterPass, ReportsProgressEvery201Events)
{
    SetRules({});
    // 9,999 one-byte text events and the end of track, then padding to 60,000 bytes.
    Bytes track;
    for (int i = 0; i < 9999; ++i) track.insert(track.end(), {0x00, 0xFF, 0x01, 0x01, 'x'});
    track.insert(track.end(), EndOfTrack.begin(), EndOfTrack.end());
    Bytes source = Smf({track});
    // The events take 50,021 bytes, which leaves 9,971 for the padding after its 8 header bytes.
    // That fits in the two low length bytes set below.
    size_t padding = 60000 - source.size() - 8;
    Bytes chunk = {'X',
                   'X',
                   'X',
                   'X',
                   0,
                   0,
                   static_cast<uint8_t>(padding >> 8),
                   static_cast<uint8_t>(padding)};
    chunk.resize(8 + padding, 0);
    source = Concat({source, chunk});
    ASSERT_EQ(source.size(), 60000u);

    Reported.clear();
    TestEngine().ProgressSink = RecordProgress;
    PassResults results = Convert(source);
    // The engine state is shared by the whole test program, so a sink left in place would go on
    // recording in later tests.
    TestEngine().ProgressSink = nullptr;

    std::vector<int16_t> expected;
    // A report gives the start of the event divided by a fiftieth of the file size, 60,000 / 50 =
    // 1,200. Event 402 starts at 22 + 5 * 401 = 2,027 and so reports 1; the 49th and last report,
    // at event 9,849, gives 41.
    for (int k = 201; k <= 10000; k += 201)
        expected.push_back(static_cast<int16_t>((22 + 5 * (k - 1)) / 1200));
    ASSERT_EQ(expected.size(), 49u);
    // The compact pass follows with reports from 50 on, every 101 events.
    ASSERT_GE(Reported.size(), expected.size());
    EXPECT_EQ(std::vector<int16_t>(Reported.begin(), Reported.begin() + 49), expected);
    std::vector<int16_t> compact(Reported.begin() + 49, Reported.end());
    // 10,000 events give 99 reports. Only their range is checked here, as the next test works out
    // exact positions for both passes.
    EXPECT_EQ(compact.size(), 10000u / 101);
    for (int16_t position : compact) {
        EXPECT_GE(position, 50);
        EXPECT_LE(position, 100);
    }
}

// Running status shrinks the file from 80,026 to 60,027 bytes, and the step from 1,600 to 1,200,
// but not the number of events. Both rounds therefore expect 99 filter reports and 198 compact
// reports.
TEST(Conversion, ReportsProgressAtTheSameEventsWhetherEventsHaveTheirStatusOrNot)
{
    SetRules({});
    // With every rule off the intermediate file is the source, so both passes report at the
    // same places: the filter pass every 201 events, the compact pass every 101.
    for (bool runningStatus : {false, true}) {
        Bytes track = {0x00, 0x90, 0x3C, 0x40};
        // Entry k - 1 is the file offset of event k, counted from 1. The first event stands at 22,
        // and the end of track is entered too, since it counts as an event.
        std::vector<size_t> eventStarts = {22};
        for (int i = 1; i < 20000; ++i) {
            eventStarts.push_back(22 + track.size());
            // Keys run from 48 to 87 and so stay below 80 hex; a higher byte would be read as a
            // status.
            Bytes event = {0x00, 0x90, static_cast<uint8_t>(0x30 + i % 40), 0x40};
            // Index 1 is the status byte; the delta time before it stays.
            if (runningStatus) event.erase(event.begin() + 1);
            track.insert(track.end(), event.begin(), event.end());
        }
        eventStarts.push_back(22 + track.size());
        track.insert(track.end(), EndOfTrack.begin(), EndOfTrack.end());
        Bytes source = Smf({track});
        const size_t sizeStep = source.size() / 50;
        std::vector<int16_t> expected;
        for (size_t k = 201; k <= eventStarts.size(); k += 201)
            expected.push_back(static_cast<int16_t>(eventStarts[k - 1] / sizeStep));
        for (size_t k = 101; k <= eventStarts.size(); k += 101)
            expected.push_back(static_cast<int16_t>(50 + eventStarts[k - 1] / sizeStep));

        Reported.clear();
        TestEngine().ProgressSink = RecordProgress;
        PassResults results = Convert(source);
        TestEngine().ProgressSink = nullptr;
        EXPECT_EQ(results.compactResult, ResultSuccess);
        EXPECT_EQ(Reported, expected) << runningStatus;
    }
}

}  // namespace
