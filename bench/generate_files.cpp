// Writes the inputs on which scripts/bench.sh times the command line:
//
//   velkor_generate FILE MIB                    one busy file of about MIB MiB
//   velkor_generate --batch DIR COUNT MIN MAX   COUNT files of MIN to MAX KiB in DIR
//
// The batch's sizes come from a fixed seed, so every run measures the same files.
#include "generate_smf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::atoi(argv[2]) > 0) {
        const uint64_t bytes = static_cast<uint64_t>(std::atoi(argv[2])) * 1024 * 1024;
        if (GenerateBenchmarkSmf(argv[1], bytes)) return 0;
        std::fprintf(stderr, "velkor_generate: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "--batch") == 0) {
        const int count = std::atoi(argv[3]);
        const uint64_t least = static_cast<uint64_t>(std::atoi(argv[4])) * 1024;
        const uint64_t most = static_cast<uint64_t>(std::atoi(argv[5])) * 1024;
        if (count > 0 && least > 0 && most >= least) {
            uint64_t state = 0x9E3779B97F4A7C15u;
            for (int i = 0; i < count; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const uint64_t bytes = least + state % (most - least + 1);
                char name[32];
                std::snprintf(name, sizeof name, "/song%04d.mid", i);
                const std::string path = std::string(argv[2]) + name;
                if (!GenerateBenchmarkSmf(path.c_str(), bytes)) {
                    std::fprintf(stderr, "velkor_generate: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
            return 0;
        }
    }
    std::fprintf(stderr, "usage: velkor_generate FILE MIB\n"
                         "       velkor_generate --batch DIR COUNT MIN_KIB MAX_KIB\n");
    return 2;
}
