// Converts one MIDI file with every rule on or every rule off, for the real-data check.
//
//   convert_file --all|--none INPUT OUTPUT
//
// The intermediate file is written beside OUTPUT and removed afterwards. Prints the result
// of the pass that stopped the conversion on stderr and exits 1 on any failure.
#include "engine.h"
#include "engine_state.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "--all") != 0 && std::strcmp(argv[1], "--none") != 0)) {
        std::fprintf(stderr, "usage: convert_file --all|--none INPUT OUTPUT\n");
        return 2;
    }
    const bool all = std::strcmp(argv[1], "--all") == 0;
    const int16_t rule = all ? 0 : -1;
    const std::unique_ptr<EngineState> engine(new EngineState);
    FillTrackOptionTable(engine->Options, {rule, rule, rule, rule, rule, rule});
    engine->Options.deltext = rule;
    engine->Options.useuex = rule;
    engine->Options.rscc = rule;
    // Skipping a MacBinary header is the one switch where -1 means on.
    engine->Options.mac = all ? -1 : 0;

    const std::string intermediate = std::string(argv[3]) + ".intermediate";
    int16_t result = RunFilterPass(*engine, argv[2], intermediate.c_str());
    const char* pass = "filter";
    if (result == ResultSuccess) {
        result = RunCompactPass(*engine, intermediate.c_str(), argv[3]);
        pass = "compact";
    }
    std::remove(intermediate.c_str());
    if (result != ResultSuccess) {
        std::fprintf(stderr, "convert_file: %s pass returned %d for %s\n", pass, result,
                     engine->FailedPath);
        return 1;
    }
    return 0;
}
