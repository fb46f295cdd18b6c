// What each step of converting one file costs on its own, every rule on, as a run of many files
// in one folder takes them:
//
//   file_costs_bench DIR OUT REPEAT
//
// For every .mid file of DIR, in turn: opening it with its lock, reading it whole, both passes
// in memory, the partial file in OUT (its name listed in the lock file, then made), writing the
// result into it, putting it on the disk, giving it the source's permissions, renaming it into
// place and taking its name off the list. Prints "name microseconds" lines, per file, each the
// best of REPEAT rounds, for scripts/bench.sh; OUT is left empty.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion_rules.h"
#include "engine.h"
#include "engine_state.h"
#include "job.h"
#include "job_state.h"
#include "measure.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

namespace {

enum Step : int {
    OpenAndLock,
    ReadWhole,
    Passes,
    PartialFile,
    WriteResult,
    Sync,
    Permissions,
    Rename,
    Unlist,
    CloseSource,
    StepCount
};

const char* const StepNames[StepCount] = {
    "open_and_lock", "read_whole",  "passes", "partial_file", "write",
    "sync",          "permissions", "rename", "unlist",       "close_source"};

std::vector<std::string> MidiFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    OsListDirectory(dir.c_str(), "*.mid", OsNameCaseNative, &names);
    return names;
}

// One round over every file: the seconds each step took, summed over the files; false on the
// first failure.
bool Round(const std::string& dir, const std::string& out, const std::vector<std::string>& names,
           EngineState& engine, double* seconds)
{
    std::vector<unsigned char> source, result;
    for (const std::string& name : names) {
        const std::string path = JoinPath(dir, name);
        Clock::time_point start = Clock::now();
        // Each step's time, taken as it ends.
        auto took = [&](Step step) {
            const Clock::time_point now = Clock::now();
            seconds[step] += std::chrono::duration<double>(now - start).count();
            start = now;
        };
        OsFile file = OsNoFile;
        OsFileInfo info;
        if (OsOpenRegularFile(path.c_str(), OsLockShared, &file, &info) != OsOpened) return false;
        took(OpenAndLock);
        if (!OsReadFileBytes(file, static_cast<size_t>(info.size), &source)) return false;
        took(ReadWhole);
        if (ConvertInMemory(engine, source.data(), source.size(), &result, path.c_str()) !=
            ResultSuccess)
            return false;
        took(Passes);
        char partial[PathBufferSize];
        if (!CreatePartialFile(out.c_str(), partial, sizeof partial)) return false;
        took(PartialFile);
        FILE* stream = OsOpenStream(partial, "wb");
        if (stream == nullptr || fwrite(result.data(), 1, result.size(), stream) != result.size() ||
            fflush(stream) != 0)
            return false;
        took(WriteResult);
        if (DefaultEngineFiles.sync(stream) != 0) return false;
        took(Sync);
        if (fclose(stream) != 0) return false;
        if (!OsSetFileAttributes(partial, info, true, false, false)) return false;
        took(Permissions);
        if (!OsMoveFile(partial, JoinPath(out, name).c_str())) return false;
        took(Rename);
        UnlistPartialFile(partial);
        took(Unlist);
        OsCloseFile(file);
        took(CloseSource);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: file_costs_bench DIR OUT REPEAT\n");
        return 2;
    }
    const std::string dir = argv[1], out = argv[2];
    const int repeat = std::max(1, atoi(argv[3]));
    const std::vector<std::string> names = MidiFilesIn(dir);
    if (names.empty() || !OsCreateDirectories(out.c_str(), true) || !ClaimWorkDirectory()) {
        fprintf(stderr, "file_costs_bench: no files in %s, or %s cannot be used\n", dir.c_str(),
                out.c_str());
        return 1;
    }
    SettingsRecord record;
    SetDefaultSettings(&record);
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group == SettingGroup::Rule && key.word != nullptr) StoreFlag(key, true, &record);
    }
    const std::unique_ptr<EngineState> engine(new EngineState);
    FillEngineOptions(record, &engine->Options);

    double best[StepCount];
    std::fill(best, best + StepCount, 1e30);
    bool ran = true;
    for (int round = 0; round < repeat && ran; ++round) {
        double seconds[StepCount] = {};
        ran = Round(dir, out, names, *engine, seconds);
        for (int step = 0; step < StepCount; ++step)
            best[step] = std::min(best[step], seconds[step]);
        for (const std::string& name : names) OsDeleteFile(JoinPath(out, name).c_str());
    }
    ReleaseWorkDirectory();
    if (!ran) {
        fprintf(stderr, "file_costs_bench: a step failed\n");
        return 1;
    }
    for (int step = 0; step < StepCount; ++step)
        printf("%s %.1f\n", StepNames[step], best[step] * 1e6 / static_cast<double>(names.size()));
    return 0;
}
