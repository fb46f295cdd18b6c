// What libvelkor costs a caller, through velkor.h alone, every rule on:
//
//   library_bench DIR ONE_KB_FILE REPEAT
//
// converts every .mid file of DIR from memory to memory (the files read beforehand) and from
// file to file (velkor_convert_file, into DIR/out), each the best of REPEAT runs, and times one
// call on a 1 KB file, the best mean of REPEAT rounds of many calls, beside the two passes alone
// on the same bytes in memory: what the call adds to them is its overhead. Prints "name value"
// lines for scripts/bench.sh.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conversion_rules.h"
#include "engine.h"
#include "engine_state.h"
#include "measure.h"
#include "setting_keys.h"
#include "velkor.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> MidiFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mid") == 0)
                names.push_back(name);
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every rule the library has, as velkor --all switches them on.
velkor_options EveryRule()
{
    velkor_options options{};
    for (int rule = 0; velkor_rule_name(rule) != nullptr; ++rule)
        options.rules |= velkor_rule_bit(velkor_rule_name(rule));
    return options;
}

// Converts from memory to memory; false on the first failure.
bool ConvertAll(const std::vector<std::string>& sources, const velkor_options& options)
{
    for (const std::string& source : sources) {
        velkor_buffer result;
        if (velkor_convert(source.data(), source.size(), &options, &result, nullptr) != VELKOR_OK)
            return false;
        velkor_buffer_free(&result);
    }
    return true;
}

// The two passes alone, from memory to memory, with the rules of options as the library sets
// them, so many times; the best mean of repeat rounds.
double PassesAlone(const std::string& source, const velkor_options& options, int calls, int repeat)
{
    SettingsRecord record;
    SetDefaultSettings(&record);
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group == SettingGroup::Rule && key.word != nullptr &&
            (options.rules & velkor_rule_bit(key.name)) != 0)
            StoreFlag(key, true, &record);
    }
    const std::unique_ptr<EngineState> engine(new EngineState);
    FillEngineOptions(record, &engine->Options);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source.data());
    double best = 1e30;
    for (int run = 0; run < repeat; ++run) {
        const Clock::time_point start = Clock::now();
        for (int call = 0; call < calls; ++call) {
            std::vector<unsigned char> result;
            if (ConvertInMemory(*engine, bytes, source.size(), &result) != ResultSuccess) return -1;
        }
        best = std::min(best, SecondsSince(start) / calls);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: library_bench DIR ONE_KB_FILE REPEAT\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int repeat = std::max(1, std::atoi(argv[3]));
    const velkor_options options = EveryRule();
    const std::vector<std::string> names = MidiFilesIn(dir);
    std::vector<std::string> sources;
    for (const std::string& name : names) sources.push_back(ReadAll(dir + "/" + name));

    double memory = 1e30, files = 1e30;
    const std::string out = dir + "/out";
    mkdir(out.c_str(), 0777);
    for (int run = 0; run < repeat; ++run) {
        Clock::time_point start = Clock::now();
        if (!ConvertAll(sources, options)) {
            std::fprintf(stderr, "library_bench: a file did not convert\n");
            return 1;
        }
        memory = std::min(memory, SecondsSince(start));
        start = Clock::now();
        for (const std::string& name : names) {
            if (velkor_convert_file((dir + "/" + name).c_str(), (out + "/" + name).c_str(),
                                    &options, nullptr) != VELKOR_OK) {
                std::fprintf(stderr, "library_bench: %s did not convert\n", name.c_str());
                return 1;
            }
        }
        files = std::min(files, SecondsSince(start));
    }

    const std::vector<std::string> small(2000, ReadAll(argv[2]));
    double perCall = 1e30;
    for (int run = 0; run < repeat; ++run) {
        const Clock::time_point start = Clock::now();
        if (!ConvertAll(small, options)) return 1;
        perCall = std::min(perCall, SecondsSince(start) / static_cast<double>(small.size()));
    }
    std::printf("files %zu\n", sources.size());
    std::printf("memory_seconds %.6f\n", memory);
    std::printf("file_seconds %.6f\n", files);
    std::printf("small_file_bytes %zu\n", small[0].size());
    std::printf("per_call_us %.3f\n", perCall * 1e6);
    const double passes = PassesAlone(small[0], options, static_cast<int>(small.size()), repeat);
    std::printf("passes_alone_us %.3f\n", passes * 1e6);
    std::printf("overhead_us %.3f\n", (perCall - passes) * 1e6);
    return 0;
}
