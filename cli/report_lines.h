// What the command line prints about each file and in total: lines a person reads and a
// script can split, or JSON Lines (--json).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job.h"
#include "terminal_front_end.h"

struct OutputStyle {
    bool json = false;
    bool quiet = false;              // errors only
    bool verbose = false;            // the rules of each file too
    bool stats = true;               // the size line of each file
    bool report = false;             // what each rule saved
    bool verify = false;             // the first difference goes into the JSON
    std::vector<std::string> rules;  // the rules on for this run
};

// How a file ended, as the JSON's status names it: converted, unchanged, skipped or failed.
const char* StatusName(JobOutcome outcome);

// The lines about one file after its job (or, for a path that named none, its problem in
// report.message). The job's own messages are already in the printout.
void AddFileLines(const std::string& shownPath, const JobReport& report, const OutputStyle& style,
                  Printout* printout);

// The sums over a run, in the order the files were named.
struct RunTotals {
    int files = 0;
    int converted = 0;
    int unchanged = 0;
    int skipped = 0;
    int failed = 0;
    int64_t bytesBefore = 0;        // of the converted and the unchanged files
    int64_t bytesAfter = 0;         // what they are now: an unchanged file counts as it was
    ConversionReport savings = {};  // summed over the converted files: their whole saving

    void Add(const JobReport& report);
    bool AllConverted() const { return converted + unchanged == files; }
};

// The total line (after several files, or after a run that was stopped, which it tells) or
// the JSON total object (always, "stopped" saying whether the run was); with --report what
// each kind of reduction saved over the converted files.
void AddTotalLines(const RunTotals& totals, const OutputStyle& style, bool stopped,
                   Printout* printout);

// A text as a JSON string, quotes included. On Windows the text is taken from the system code
// page into UTF-8 first; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
