// A conversion from memory to memory makes the bytes and the account that the passes make of
// the same file on disk, whatever the file holds and whichever rules are on.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_state.h"
#include "engine_test_support.h"
#include "smf_stream.h"

namespace {

void Append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A track longer than the passes' buffers, full of events the rules delete and shorten, so that
// the output is written back before its window and patched after it.
Bytes LongTrack()
{
    Bytes track;
    for (int i = 0; i < 60000; ++i) {
        const uint8_t key = static_cast<uint8_t>(40 + i % 30);
        Append(track, {0x00, 0xB0, 0x07, 0x64});  // a repeated volume
        Append(track, {0x05, 0x90, key, 0x40, 0x00, 0xD0, 0x10, 0x05, 0x80, key, 0x00});
    }
    Append(track, EndOfTrackEvent);
    return track;
}

struct Fixture {
    const char* name;
    Bytes bytes;
};

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> fixtures = {
        {"sample.mid", ReadFile(VELKOR_SAMPLE_MIDI)},
        {"long track", Smf({LongTrack(), LongTrack()})},
        {"not MIDI", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0}},
        {"empty", Bytes{}},
    };
    Bytes macBinary(128, 0x01);
    Append(macBinary, fixtures[0].bytes);
    fixtures.push_back({"MacBinary header", macBinary});
    Bytes cutShort = fixtures[0].bytes;
    cutShort.resize(cutShort.size() / 2);
    fixtures.push_back({"cut short", cutShort});
    const std::filesystem::path realFiles = "/usr/share/games/openttd/baseset/openmsx";
    int taken = 0;
    for (const auto& entry : std::filesystem::directory_iterator(realFiles)) {
        if (entry.path().extension() == ".mid" && taken++ < 6)
            fixtures.push_back({"openmsx", ReadFile(entry.path().string())});
    }
    return fixtures;
}

bool SameReport(const ConversionReport& a, const ConversionReport& b)
{
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        if (a.kinds[kind].bytes != b.kinds[kind].bytes ||
            a.kinds[kind].events != b.kinds[kind].events)
            return false;
    }
    return true;
}

TEST(MemoryConversion, GivesTheBytesAndTheReportOfTheFilePath)
{
    const std::vector<void (*)()> ruleSets = {
        [] { SetRules({}); },
        [] {
            SetRules({"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext",
                      "useuex", "mac"});
        },
        [] {
            SetRules({"innoteoff", "delnoteoff"});
        },
    };
    const std::vector<Fixture> fixtures = Fixtures();
    ASSERT_GE(fixtures.size(), 10u) << "the real files of openttd-openmsx are missing";
    for (void (*setRules)() : ruleSets) {
        setRules();
        for (const Fixture& fixture : fixtures) {
            SCOPED_TRACE(fixture.name);
            const PassResults onDisk = Convert(fixture.bytes);
            const ConversionReport diskReport = TestEngine().Report;
            const int16_t diskResult =
                onDisk.filterResult != ResultSuccess ? onDisk.filterResult : onDisk.compactResult;

            std::vector<unsigned char> inMemory = {0xEE};  // what was there before goes
            const int16_t memoryResult = ConvertInMemory(TestEngine(), fixture.bytes.data(),
                                                         fixture.bytes.size(), &inMemory);
            EXPECT_EQ(memoryResult, diskResult);
            if (diskResult != ResultSuccess) continue;
            EXPECT_EQ(Bytes(inMemory.begin(), inMemory.end()), onDisk.output);
            EXPECT_TRUE(SameReport(TestEngine().Report, diskReport));
        }
    }
}

TEST(MemoryConversion, OpensNoFile)
{
    const Bytes source = ReadFile(VELKOR_SAMPLE_MIDI);
    SetRules({"delmulti"});
    TestEngine().EngineFiles.open = [](const char*, const char*) -> FILE* {
        ADD_FAILURE() << "a file was opened";
        return nullptr;
    };
    std::vector<unsigned char> result;
    EXPECT_EQ(ConvertInMemory(TestEngine(), source.data(), source.size(), &result), ResultSuccess);
    TestEngine().EngineFiles = DefaultEngineFiles;
    EXPECT_EQ(Bytes(result.begin(), result.end()), Convert(source).output);
}

// The intermediate file stays in memory up to its bound and goes to its file past it, in the
// middle of the filter pass; either way the result and the account are those of the file.
TEST(IntermediateInMemory, GivesTheBytesAndTheReportOfTheFileAndSpillsPastItsBound)
{
    SetRules({"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext", "useuex"});
    const std::vector<Fixture> fixtures = Fixtures();
    EngineState& e = TestEngine();
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const PassResults onDisk = Convert(fixture.bytes);
        const ConversionReport diskReport = e.Report;
        ScratchDir scratch;
        const std::string source = scratch / "source.mid";
        const std::string between = scratch / "between";
        const std::string result = scratch / "result.mid";
        WriteFile(source, fixture.bytes);
        // Far above the intermediate, then below it: at 1000 bytes the header and the first
        // window are in memory when it spills.
        for (const size_t limit : {size_t{64} << 20, size_t{1000}}) {
            SCOPED_TRACE(limit);
            std::filesystem::remove(between);
            e.IntermediateMemoryLimit = limit;
            const int16_t filtered = RunFilterPass(e, source.c_str(), between.c_str());
            e.IntermediateMemoryLimit = 0;
            EXPECT_EQ(filtered, onDisk.filterResult);
            if (filtered != ResultSuccess) continue;
            const bool spilt = onDisk.intermediate.size() > limit;
            EXPECT_EQ(e.IntermediateInMemory, !spilt);
            if (spilt)
                EXPECT_EQ(ReadFile(between), onDisk.intermediate);
            else
                EXPECT_FALSE(std::filesystem::exists(between)) << "no file is written";
            EXPECT_EQ(RunCompactPass(e, between.c_str(), result.c_str()), onDisk.compactResult);
            EXPECT_FALSE(e.IntermediateInMemory);
            EXPECT_EQ(ReadFile(result), onDisk.output);
            EXPECT_TRUE(SameReport(e.Report, diskReport));
        }
    }
}

// The compact pass writes its result over the intermediate file it reads. Should a write ever
// reach bytes still to be read, those are kept aside first and read as they were.
TEST(MemoryConversion, AnOutputThatOvertakesItsInputInPlaceLeavesTheInputToBeRead)
{
    std::vector<unsigned char> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    const std::vector<unsigned char> original = bytes;
    auto e = std::make_unique<EngineState>();
    e->Source.memory = bytes.data();
    e->Source.memorySize = bytes.size();
    e->Target.memory = &bytes;
    e->Target.overwrites = &e->Source;
    ASSERT_TRUE(OpenSource(*e, ""));
    ASSERT_TRUE(OpenTarget(*e, ""));
    ASSERT_EQ(bytes, original) << "opening in place keeps the bytes";

    size_t read = 0;
    for (; read < 1000; ++read) ASSERT_EQ(e->Source.Get(), original[read]) << read;
    const std::vector<unsigned char> written(TargetStream::WindowSize + 5000, 0xAA);
    e->Target.Write(written.data(), written.size());  // flushes past what was read
    for (; read < 200000; ++read) ASSERT_EQ(e->Source.Get(), original[read]) << read;
    ASSERT_TRUE(e->Target.Close(false));
    for (; read < original.size(); ++read) ASSERT_EQ(e->Source.Get(), original[read]) << read;
    EXPECT_EQ(e->Source.Get(), -1);
    EXPECT_FALSE(e->Source.failed);
    EXPECT_EQ(bytes, written) << "the output ends where its window ends";
}

}  // namespace
