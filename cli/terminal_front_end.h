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

// What holds for every file of the run, set before the first one and only read after.
struct TerminalRun {
    OverwriteAnswer overwrite = OverwriteAnswer::Ask;
    bool stdinIsTerminal = false;  // asked once per run
    bool jsonOutput = false;       // standard output is JSON Lines, in UTF-8
};

extern TerminalRun TerminalSettings;

// The file in hand of one thread: each thread of a parallel run converts a file of its own.
struct TerminalFrontEnd {
    // A thread of a parallel run asks no question (the file is left for later, to be done
    // again by the run's own thread, in order) and draws no bar of its own.
    bool background = false;

    std::string shownPath;    // as the user named it
    std::string messagePath;  // what its messages name: the file, or the archive's member
    Printout printout;        // what its job showed since the last account was finished
    bool deferred = false;    // its question was left for later
    // What its job showed before each account it finished (an archive has one for each
    // member), in the order of the job's reports, and whether that account's question was
    // left for later.
    std::vector<Printout> accountPrintouts;
    std::vector<bool> accountDeferred;
    bool deferredInAccount = false;  // in the account in hand
};

extern thread_local TerminalFrontEnd& Terminal;  // see OsObjectOfThread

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
