// Conversions on several threads at once, each with a state of its own, give the bytes and the
// account that one conversion at a time gives: nothing of one conversion reaches another.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace {

constexpr int Threads = 8;
constexpr int Rounds = 3;

struct Outcome {
    int16_t result = 0;  // of the pass that ended the conversion
    Bytes output;
    ConversionReport report = {};

    bool operator==(const Outcome& other) const
    {
        if (result != other.result || output != other.output) return false;
        for (int kind = 0; kind < SavingKindCount; ++kind) {
            if (report.kinds[kind].bytes != other.report.kinds[kind].bytes ||
                report.kinds[kind].events != other.report.kinds[kind].events)
                return false;
        }
        return true;
    }
};

// The sample and real files written by other people, and files that end the passes early or
// make them carry bytes over as they stand.
std::vector<Bytes> Sources()
{
    const Bytes sample = ReadFile(VELKOR_SAMPLE_MIDI);
    Bytes cutShort = sample;
    cutShort.resize(cutShort.size() / 3);
    std::vector<Bytes> sources = {sample, cutShort, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4}};
    const std::filesystem::path realFiles = "/usr/share/games/openttd/baseset/openmsx";
    for (const auto& entry : std::filesystem::directory_iterator(realFiles)) {
        if (entry.path().extension() == ".mid") sources.push_back(ReadFile(entry.path().string()));
    }
    return sources;
}

// Every rule on but for the file's index, so that neighbouring files go by other rules.
EngineOptions OptionsFor(size_t index)
{
    EngineOptions options = AllRulesOff();
    const int16_t on = 0;
    TrackOptionRow row = {on, on, on, on, on, on};
    int16_t* words[] = {&row.delcp,    &row.delkp,     &row.p,
                        &row.delmulti, &row.innoteoff, &row.delnoteoff};
    *words[index % 6] = -1;
    FillTrackOptionTable(options, row);
    options.deltext = index % 2 == 0 ? on : -1;
    options.useuex = on;
    options.mac = -1;
    return options;
}

// Both passes through files in folder, or from memory to memory.
Outcome ConvertWith(EngineState& engine, const Bytes& source, size_t index,
                    const std::filesystem::path& folder, bool inMemory)
{
    engine.Options = OptionsFor(index);
    Outcome outcome;
    if (inMemory) {
        std::vector<unsigned char> result;
        outcome.result = ConvertInMemory(engine, source.data(), source.size(), &result);
        outcome.output.assign(result.begin(), result.end());
    } else {
        const std::string name = std::to_string(index);
        const std::string in = (folder / (name + ".mid")).string();
        const std::string between = (folder / (name + ".between")).string();
        const std::string out = (folder / (name + ".out")).string();
        WriteFile(in, source);
        outcome.result = RunFilterPass(engine, in.c_str(), between.c_str());
        if (outcome.result == ResultSuccess) {
            outcome.result = RunCompactPass(engine, between.c_str(), out.c_str());
            outcome.output = ReadFile(out);
        }
    }
    outcome.report = engine.Report;
    return outcome;
}

TEST(Threads, ManyFilesOnManyThreadsAtOnceGiveTheBytesOfOneAtATime)
{
    const std::vector<Bytes> sources = Sources();
    ASSERT_GE(sources.size(), 10u) << "the real files of openttd-openmsx are missing";
    ScratchDir scratch;
    // Putting the results on the disk takes time and tells nothing here.
    auto engineFor = [] {
        std::unique_ptr<EngineState> engine(new EngineState);
        engine->EngineFiles.sync = [](FILE*) { return 0; };
        return engine;
    };

    std::vector<Outcome> alone[2];
    {
        std::unique_ptr<EngineState> engine = engineFor();
        for (int inMemory = 0; inMemory < 2; ++inMemory) {
            for (size_t i = 0; i < sources.size(); ++i)
                alone[inMemory].push_back(
                    ConvertWith(*engine, sources[i], i, scratch.path, inMemory));
        }
    }
    // The file path and the memory path agree, so either would show a thread's fault.
    ASSERT_TRUE(alone[0] == alone[1]);

    // Each thread goes through every file from a place of its own in the list, by turns from
    // files and in memory, so that at any moment the threads convert different files.
    std::vector<std::vector<Outcome>> seen(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        const std::filesystem::path folder = scratch / ("thread" + std::to_string(t));
        std::filesystem::create_directory(folder);
        threads.emplace_back([&, t, folder] {
            std::unique_ptr<EngineState> engine = engineFor();
            for (int round = 0; round < Rounds; ++round) {
                for (size_t k = 0; k < sources.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t)) % sources.size();
                    const bool inMemory = (k + static_cast<size_t>(round)) % 2 == 1;
                    seen[t].push_back(ConvertWith(*engine, sources[i], i, folder, inMemory));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(seen[t].size(), Rounds * sources.size());
        for (size_t n = 0; n < seen[t].size(); ++n) {
            const size_t i = (n % sources.size() + static_cast<size_t>(t)) % sources.size();
            EXPECT_TRUE(seen[t][n] == alone[0][i]) << "thread " << t << ", file " << i;
        }
    }
}

}  // namespace
