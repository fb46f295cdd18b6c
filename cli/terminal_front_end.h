// The job's front-end hooks on a terminal: what each file's job shows is kept with the file's
// result and printed when the file is done (so that a parallel run prints what a run of one
// job at a time prints); questions at a prompt; a progress bar on standard error.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "job.h"

// Text bound for standard output or standard error, in the order it was made.
struct Printout {
    struct Piece {
        bool toStderr;
        std::string text;
    };
    std::vector<Piece> pieces;

    void Out(const std::string& text) { pieces.push_back({false, text}); }
    void Err(const std::string& text) { pieces.push_back({true, text}); }
};

struct TerminalFrontEnd {
    OverwriteAnswer overwrite = OverwriteAnswer::Ask;
    // In a worker of a parallel run a question is not asked: the file is left for later.
    bool askLater = false;
    bool stdinIsTerminal = false;  // asked once per run
    bool jsonOutput = false;       // standard output is JSON Lines, in UTF-8

    // The file in hand.
    std::string shownPath;    // as the user named it
    std::string messagePath;  // what its messages name: the file, or the archive's member
    Printout printout;        // what its job showed since the last account was finished
    bool deferred = false;    // its question was left for later
    // What its job showed before each account it finished (an archive has one for each
    // member), in the order of the job's reports.
    std::vector<Printout> accountPrintouts;
};

extern TerminalFrontEnd Terminal;

// What the command line gives every job of a run: its hooks and, from its options, its policy.
extern FrontEndHooks Hooks;
extern JobPolicy Policy;

// Installs the hooks; asks once whether standard input and standard error are terminals.
void InstallTerminalHooks(bool progressBar);

// Starts the account of a file: nothing shown yet.
void BeginFile(const std::string& shownPath);

// Writes a printout, after clearing the progress bar.
void Print(const Printout& printout);

// The progress bar of a parallel run: files done out of all.
void ShowBatchProgress(int done, int count);
void ClearProgressBar();

// No progress bar from here on (a worker of a parallel run leaves the bar to the parent).
void HideProgressBar();
