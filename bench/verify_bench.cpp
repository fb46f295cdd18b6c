// Measures what checking a conversion costs beside the conversion itself.
//
//   verify_bench [--repeat N] [--real FOLDER] [SIZE_MB ...]
//                (default: --repeat 3 --real /usr/share/games/openttd/baseset/openmsx 64)
//
// Converts every .mid file of FOLDER (the real files the tests use) with every rule on, then
// checks each result, and prints the time of both passes, the time of the check and their
// ratio, best of the repeats. Then does the same for a generated file of each SIZE_MB, with
// every rule on, every rule but the pedal rule, and every rule off. A check stops at the first
// difference it finds, so its time means something only where it found none. The passes are timed as a conversion runs them, result put
// on the disk included, and once more without that, which leaves the processor's work alone.
// The peak resident memory printed is the whole process's so far: it stays where it is from
// one size to the next, as neither the passes nor the check hold a file in memory.
#include "engine.h"
#include "engine_state.h"
#include "generate_smf.h"
#include "measure.h"
#include "verify.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The one conversion this program runs at a time.
EngineState& Engine = *new EngineState;

// "on": every rule; "off": none; "no p": every rule but the pedal rule.
VerifyRules SetRules(const char* mode)
{
    const bool on = std::strcmp(mode, "off") != 0;
    const bool pedal = std::strcmp(mode, "on") == 0;
    const int16_t rule = on ? 0 : -1;
    FillTrackOptionTable(Engine.Options,
                         {rule, rule, static_cast<int16_t>(pedal ? 0 : -1), rule, rule, rule});
    Engine.Options.deltext = rule;
    Engine.Options.useuex = rule;
    Engine.Options.mac = on ? -1 : 0;
    return {on, on, pedal, on, on, on, on, on, on, false, false};
}

int NoSync(FILE*)
{
    return 0;
}

struct Timing {
    double passes = 0;          // both passes, as a conversion runs them
    double passesUnsynced = 0;  // both passes, the result not put on the disk
    double check = 0;
    int differing = 0;  // files the check found to differ
    std::string firstDifference;
};

// Converts and checks each of the files once; false when a conversion fails.
bool TimeFiles(const std::vector<std::string>& files, const std::string& folder,
               const VerifyRules& rules, Timing& timing)
{
    const std::string intermediate = folder + "/intermediate.mid";
    const std::string result = folder + "/result.mid";
    for (const std::string& file : files) {
        for (bool synced : {true, false}) {
            Engine.EngineFiles.sync = synced ? DefaultEngineFiles.sync : NoSync;
            const Clock::time_point start = Clock::now();
            if (RunFilterPass(Engine, file.c_str(), intermediate.c_str()) != ResultSuccess ||
                RunCompactPass(Engine, intermediate.c_str(), result.c_str()) != ResultSuccess) {
                std::fprintf(stderr, "verify_bench: cannot convert %s (%s)\n", file.c_str(),
                             Engine.FailedPath);
                return false;
            }
            (synced ? timing.passes : timing.passesUnsynced) += SecondsSince(start);
        }
        VerifyDifference difference;
        const Clock::time_point start = Clock::now();
        VerifyResult verdict = VerifyConversion(file.c_str(), result.c_str(), rules, &difference);
        timing.check += SecondsSince(start);
        if (verdict != VerifySame && timing.differing++ == 0) {
            timing.firstDifference = file + ": track " + std::to_string(difference.track) +
                                     ", tick " + std::to_string(difference.tick) + ": " +
                                     difference.what;
        }
    }
    return true;
}

bool MeasureAndPrint(const char* what, const char* rules, const std::vector<std::string>& files,
                     const std::string& folder, int repeats)
{
    const VerifyRules verifyRules = SetRules(rules);
    Timing best;
    for (int run = 0; run < repeats; ++run) {
        Timing one;
        if (!TimeFiles(files, folder, verifyRules, one)) return false;
        if (run == 0 || one.check < best.check) best.check = one.check;
        if (run == 0 || one.passes < best.passes) best.passes = one.passes;
        if (run == 0 || one.passesUnsynced < best.passesUnsynced)
            best.passesUnsynced = one.passesUnsynced;
        best.differing = one.differing;
        best.firstDifference = one.firstDifference;
    }
    if (best.differing != 0) std::printf("(%s)\n", best.firstDifference.c_str());
    std::printf("%-22s %-5s %9.4f %9.4f %9.4f %8.2f %8.2f %8.2f MiB %5d\n", what, rules,
                best.passes, best.passesUnsynced, best.check, best.check / best.passes,
                best.check / best.passesUnsynced, PeakResidentKiB() / 1024.0, best.differing);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    std::string realFolder = "/usr/share/games/openttd/baseset/openmsx";
    std::vector<int> sizesMiB;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--real") == 0 && i + 1 < argc) {
            realFolder = argv[++i];
        } else if (std::atoi(argv[i]) > 0) {
            sizesMiB.push_back(std::atoi(argv[i]));
        } else {
            std::fprintf(stderr,
                         "usage: verify_bench [--repeat N] [--real FOLDER] [SIZE_MB ...]\n");
            return 2;
        }
    }
    if (sizesMiB.empty()) sizesMiB = {64};

    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/velkor-verify-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("verify_bench: scratch folder");
        return 1;
    }
    bool measured = true;
    std::printf("%-22s %-5s %9s %9s %9s %8s %8s %12s %5s\n", "input", "rules", "passes s",
                "unsynced", "check s", "ratio", "unsynced", "peak RSS", "diff");

    std::vector<std::string> realFiles;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(realFolder, error)) {
        if (entry.path().extension() == ".mid") realFiles.push_back(entry.path().string());
    }
    std::sort(realFiles.begin(), realFiles.end());
    if (realFiles.empty()) {
        std::fprintf(stderr, "verify_bench: no .mid files in %s\n", realFolder.c_str());
        measured = false;
    } else {
        std::string what = std::to_string(realFiles.size()) + " real files";
        measured = MeasureAndPrint(what.c_str(), "on", realFiles, folder, repeats);
    }

    const std::string source = folder + "/source.mid";
    for (int sizeMiB : sizesMiB) {
        if (!GenerateBenchmarkSmf(source.c_str(), static_cast<uint64_t>(sizeMiB) * 1024 * 1024)) {
            std::fprintf(stderr, "verify_bench: cannot write %s\n", source.c_str());
            measured = false;
            break;
        }
        std::string what = std::to_string(sizeMiB) + " MiB generated";
        for (const char* rules : {"on", "no p", "off"})
            measured = MeasureAndPrint(what.c_str(), rules, {source}, folder, repeats) && measured;
    }
    std::filesystem::remove_all(folder, error);
    std::printf("ratio: check / passes; unsynced: check / passes without putting the result on "
                "the disk; diff: files the check found to differ\n");
    return measured ? 0 : 1;
}
