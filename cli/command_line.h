// What the user asked for on the command line.
#pragma once

#include <string>
#include <vector>

#include "job.h"
#include "setting_keys.h"

enum class OverwriteAnswer { Ask, Yes, No };

struct CommandLine {
    bool help = false;
    bool version = false;
    bool config = false;  // "velkor config [KEY [VALUE]]"
    std::vector<std::string> configArguments;
    bool compare = false;   // "velkor compare A B": A and B are in paths
    std::string iniFile;    // --ini=FILE
    std::string output;     // -o FILE, as given; "-" is standard output
    bool toStdout = false;  // -c, or -o -
    bool force = false;     // -f: write to standard output even on a terminal
    std::string fixedFile;  // --fixed=FILE
    bool fixedOutput = false;
    std::vector<std::string> rulesOn;   // --on, --all
    std::vector<std::string> rulesOff;  // --off
    bool all = false;                   // --all
    bool best = false;                  // --best
    int32_t releaseMilliseconds = -1;   // --release=SECONDS; -1: as the settings say
    int workMemoryMiB = -1;             // --work-memory=MIB; -1: as the settings say
    bool recursive = false;             // -r
    bool dereference = false;           // -L
    int jobs = 1;                       // -j N; 0: one per processor
    OverwriteAnswer overwrite = OverwriteAnswer::Ask;
    BackupControl backup = BackupSimple;  // --backup=CONTROL
    bool preserve = false;                // -p
    bool dryRun = false;
    int verify = 0;            // 1: --verify, -1: --no-verify, 0: as the settings say
    bool renderCheck = false;  // --verify=render
    std::string soundFont;     // --soundfont=FILE
    bool report = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    int play = 0;        // 1: --play, -1: --no-play, 0: as the settings say
    std::string player;  // --play=PLAYER
    int stats = 0;       // 1: --stats, -1: --no-stats
    std::vector<std::string> paths;
};

// The program's name in its messages: velkor, or velkor-cli on Windows.
extern const char ProgramName[];

// The rules --on and --off name and --all switches on, in the order of the settings table.
std::vector<std::string> AllRules();

// Reads the arguments. False for a usage error, which has been told on standard error.
bool ParseCommandLine(int argc, char** argv, CommandLine* line);

// Tells a usage error on standard error, with the hint to --help; gives exit status 2.
int UsageError(const std::string& message);

// The rules of one class, a line each, as --help lists them.
void PrintRulesOfClass(RuleClass ruleClass);

void PrintHelp();
void PrintVersion();
