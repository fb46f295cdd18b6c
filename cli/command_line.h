// What the user asked for on the command line.
#pragma once

#include <string>
#include <vector>

enum class OverwriteAnswer { Ask, Yes, No };

struct CommandLine {
    bool help = false;
    bool version = false;
    bool config = false;  // "velkor config [KEY [VALUE]]"
    std::vector<std::string> configArguments;
    std::string iniFile;       // --ini FILE
    std::string output;        // -o FILE: save-as mode
    bool fixedOutput = false;  // --fixed FILE
    std::string fixedFile;
    std::vector<std::string> rulesOn;   // --on, --all
    std::vector<std::string> rulesOff;  // --off
    int play = 0;                       // 1: --play, -1: --no-play, 0: as the settings say
    std::string player;                 // --play=PLAYER
    int stats = 0;                      // 1: --stats, -1: --no-stats
    OverwriteAnswer overwrite = OverwriteAnswer::Ask;
    std::vector<std::string> paths;
};

// Reads the arguments. False with a message in *error for a usage error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error);

void PrintHelp();
