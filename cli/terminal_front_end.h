// The job's front-end hooks on a terminal: messages on standard error (the statistics on
// standard output), the overwrite question at a prompt, a progress bar.
#pragma once

#include <string>

#include "command_line.h"

struct TerminalFrontEnd {
    OverwriteAnswer overwrite = OverwriteAnswer::Ask;
    std::string output;  // -o FILE, as an absolute path
    bool outputIsDirectory = false;
    std::string currentName;  // the match being converted, for the progress bar
    int currentNumber = 0;
    int matchCount = 0;
};

extern TerminalFrontEnd Terminal;

void InstallTerminalHooks();

// Called before each job of a convert command.
void AnnounceJob(const char* name, int number, int count);
