// Measures how fast both passes convert large files and how much memory they need.
//
//   velkor_bench [--repeat N] [SIZE_MB ...]     (default: --repeat 3 64 256)
//
// For each size it writes a generated file into a scratch folder, then converts it with every
// rule on and with every rule off, the intermediate file in memory as the program keeps it, and
// with every rule on from memory to memory (mode "memory", as the library converts). Then it
// converts, with every rule on, two files of 256 MiB that once made memory grow with their size:
// one of control changes 79 (what the passes' markers look like) and one of tracks carried over
// as they stand. Each conversion runs in a
// freshly started copy of this program, so the peak resident memory it reports belongs to that
// conversion alone. Throughput is MiB of input per second through both passes, best of the
// repeats; the compact pass's time includes putting its result on the disk, shown on its own.
#include "engine.h"
#include "engine_state.h"
#include "generate_smf.h"
#include "measure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr double MiB = 1024.0 * 1024.0;

// Time spent putting results on the disk in this process.
double SyncSeconds = 0;

int TimedSync(FILE* file)
{
    const Clock::time_point start = Clock::now();
    const int result = DefaultEngineFiles.sync(file);
    SyncSeconds += SecondsSince(start);
    return result;
}

void SetAllRules(bool on)
{
    const int16_t rule = on ? 0 : -1;
    FillTrackOptionTable(Engine.Options, {rule, rule, rule, rule, rule, rule});
    Engine.Options.deltext = rule;
    Engine.Options.useuex = rule;
    Engine.Options.mac =
        on ? -1 : 0;  // skipping a MacBinary header is the one switch where -1 means on
}

// Every rule on, from memory to memory as the library converts: the file is read first, and
// the time is that of ConvertInMemory alone, given as the filter pass's.
int RunConversionInMemory(const char* source)
{
    const long startKiB = PeakResidentKiB();
    SetAllRules(true);
    std::vector<unsigned char> bytes;
    if (FILE* in = std::fopen(source, "rb")) {
        unsigned char chunk[1 << 16];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(in);
    }
    std::vector<unsigned char> result;
    const Clock::time_point start = Clock::now();
    const int16_t converted = ConvertInMemory(Engine, bytes.data(), bytes.size(), &result);
    const double seconds = SecondsSince(start);
    if (converted != ResultSuccess) {
        std::fprintf(stderr, "velkor_bench: the conversion in memory returned %d\n", converted);
        return 1;
    }
    std::printf("%.6f 0 0 %ld %ld %zu\n", seconds, PeakResidentKiB(), startKiB, result.size());
    return 0;
}

// The child's side: converts once and prints
// "filter_s compact_s sync_s peak_kib start_kib result_bytes". Mode on: every rule on; off:
// every rule off; memory: every rule on, from memory to memory.
int RunConversion(const char* mode, const char* source, const char* folder)
{
    if (std::strcmp(mode, "memory") == 0) return RunConversionInMemory(source);
    const long startKiB = PeakResidentKiB();
    SetAllRules(std::strcmp(mode, "on") == 0);
    Engine.EngineFiles.sync = TimedSync;
    // As the program converts: the intermediate file in memory up to its default bound.
    Engine.IntermediateMemoryLimit = size_t{96} << 20;
    const std::string intermediate = std::string(folder) + "/intermediate.mid";
    const std::string result = std::string(folder) + "/result.mid";

    const Clock::time_point start = Clock::now();
    const int16_t filtered = RunFilterPass(Engine, source, intermediate.c_str());
    const double filterSeconds = SecondsSince(start);
    if (filtered != ResultSuccess) {
        std::fprintf(stderr, "velkor_bench: filter pass returned %d for %s\n", filtered,
                     Engine.FailedPath);
        return 1;
    }
    const Clock::time_point compactStart = Clock::now();
    const int16_t compacted = RunCompactPass(Engine, intermediate.c_str(), result.c_str());
    const double compactSeconds = SecondsSince(compactStart);
    if (compacted != ResultSuccess) {
        std::fprintf(stderr, "velkor_bench: compact pass returned %d for %s\n", compacted,
                     Engine.FailedPath);
        return 1;
    }
    const long peakKiB = PeakResidentKiB();
    std::error_code error;
    const auto resultBytes = std::filesystem::file_size(result, error);
    std::filesystem::remove(intermediate, error);
    std::filesystem::remove(result, error);
    std::printf("%.6f %.6f %.6f %ld %ld %llu\n", filterSeconds, compactSeconds, SyncSeconds,
                peakKiB, startKiB, static_cast<unsigned long long>(resultBytes));
    return 0;
}

struct Measurement {
    double filterSeconds = 0;
    double compactSeconds = 0;
    double syncSeconds = 0;
    long peakKiB = 0;
    long startKiB = 0;
    unsigned long long resultBytes = 0;
};

// Starts a fresh copy of this program for one conversion and reads back what it measured.
bool MeasureInChild(const char* mode, const std::string& source, const std::string& folder,
                    Measurement& measured)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return false;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execl("/proc/self/exe", "velkor_bench", "--convert", mode, source.c_str(), folder.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return false;
    }
    FILE* report = fdopen(pipeEnds[0], "r");
    const int fields = std::fscanf(report, "%lf %lf %lf %ld %ld %llu", &measured.filterSeconds,
                                   &measured.compactSeconds, &measured.syncSeconds,
                                   &measured.peakKiB, &measured.startKiB, &measured.resultBytes);
    std::fclose(report);
    int status = 0;
    waitpid(child, &status, 0);
    return fields == 6 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Converts the file at source in each mode, best of repeats, and prints a line for each.
bool MeasureFile(const char* name, const std::string& source, const std::string& folder,
                 int repeats, const std::vector<const char*>& modes)
{
    const double sourceBytes = static_cast<double>(std::filesystem::file_size(source));
    bool allMeasured = true;
    for (const char* mode : modes) {
        Measurement best;
        long peakKiB = 0;
        bool measured = true;
        for (int run = 0; run < repeats && measured; ++run) {
            Measurement one;
            measured = MeasureInChild(mode, source, folder, one);
            if (run == 0 ||
                one.filterSeconds + one.compactSeconds < best.filterSeconds + best.compactSeconds) {
                best = one;
            }
            peakKiB = std::max(peakKiB, one.peakKiB);
        }
        if (!measured) {
            std::printf("%-14s  %-5s  conversion failed\n", name, mode);
            allMeasured = false;
            continue;
        }
        const double seconds = best.filterSeconds + best.compactSeconds;
        std::printf("%-14s  %-5s  %9.1f  %9.3f  %9.3f  %7.3f  %7.2f MiB  %6.2f MiB  %7.1f%%\n",
                    name, mode, sourceBytes / MiB / seconds, best.filterSeconds,
                    best.compactSeconds, best.syncSeconds, peakKiB / 1024.0, best.startKiB / 1024.0,
                    100.0 * static_cast<double>(best.resultBytes) / sourceBytes);
    }
    return allMeasured;
}

int RunBenchmark(int repeats, const std::vector<int>& sizesMiB)
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/velkor-bench-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("velkor_bench: scratch folder");
        return 1;
    }
    const std::string source = folder + "/source.mid";
    bool allMeasured = true;

    std::printf("%-14s  %-5s  %9s  %9s  %9s  %7s  %10s  %10s  %8s\n", "input", "rules", "MiB/s",
                "filter s", "compact s", "sync s", "peak RSS", "at start", "result");
    struct Input {
        std::string name;
        bool (*generate)(const char* path, uint64_t totalBytes);
        int sizeMiB;
        std::vector<const char*> modes;
    };
    std::vector<Input> inputs;
    for (int sizeMiB : sizesMiB)
        inputs.push_back({std::to_string(sizeMiB) + " MiB busy",
                          GenerateBenchmarkSmf,
                          sizeMiB,
                          {"on", "off", "memory"}});
    inputs.push_back({"256 MiB cc 79", GenerateController79Smf, 256, {"on"}});
    inputs.push_back({"256 MiB as is", GenerateVerbatimTracksSmf, 256, {"on"}});
    for (const Input& input : inputs) {
        const Clock::time_point generationStart = Clock::now();
        if (!input.generate(source.c_str(), static_cast<uint64_t>(input.sizeMiB) * 1024 * 1024)) {
            std::fprintf(stderr, "velkor_bench: cannot write %s\n", source.c_str());
            allMeasured = false;
            break;
        }
        std::printf("(generated %s in %.2f s)\n", input.name.c_str(),
                    SecondsSince(generationStart));
        allMeasured =
            MeasureFile(input.name.c_str(), source, folder, repeats, input.modes) && allMeasured;
        std::filesystem::remove(source);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::printf("busy: dense notes with work for every rule; cc 79: control changes 79 only; as "
                "is: tracks carried over as they stand\n");
    std::printf(
        "peak RSS: highest of the repeats, whole process; at start: before the first pass\n");
    return allMeasured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--convert") == 0) {
        return RunConversion(argv[2], argv[3], argv[4]);
    }
    int repeats = 3;
    std::vector<int> sizesMiB;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (std::atoi(argv[i]) > 0) {
            sizesMiB.push_back(std::atoi(argv[i]));
        } else {
            std::fprintf(stderr, "usage: velkor_bench [--repeat N] [SIZE_MB ...]\n");
            return 2;
        }
    }
    if (sizesMiB.empty()) {
        sizesMiB = {64, 256};
    }
    return RunBenchmark(repeats, sizesMiB);
}
