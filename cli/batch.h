// A run over the files the user named: each file's job, what it printed, the totals and the
// exit status, the same whether the files are converted one at a time or several at once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "file_list.h"
#include "job.h"
#include "report_lines.h"
#include "terminal_front_end.h"

// Where the results go, and how the run prints.
struct BatchPlan {
    std::string outputFile;       // -o FILE, absolute
    std::string outputDirectory;  // -o DIR, absolute: each result at its relative path
    bool toStdout = false;        // -c or -o -
    bool fixedOutput = false;     // --fixed: the settings name the file
    bool dryRun = false;
    int jobs = 1;  // files at once; 0: one per processor
    OutputStyle style;
};

// One file's account: its job's reports (an archive has one for each member), what it
// printed, and whether its question was left for later (a worker of a parallel run asks none).
struct FileResult {
    std::vector<JobReport> reports;
    Printout printout;
    bool deferred = false;
    bool counted = true;  // false for a note, which is no file of the run
    // Left for later, an archive's accounts as its job gave them: what each one showed, and
    // whether its member's question was left for later. The other members stand as they are.
    std::vector<JobReport> accounts;
    std::vector<Printout> accountPrintouts;
    std::vector<bool> accountDeferred;
};

// True when the file's account stands though the run was asked to stop: its job ended on its
// own (converted and placed, left as it was, refused, failed with a reason), or it is a note.
// A job that the stop cut short has no account.
bool StandsWhenStopped(const FileResult& result);

// Converts one file in this process, its output kept in the result. placedEarlier: for a dry
// run, the files the run's earlier files would have made by now; may be null. leftForLater:
// the file's result of a thread that left questions for later, of which only the archive
// members that asked are converted again (all of a plain file); may be null.
FileResult ConvertOne(const FileToConvert& file, const BatchPlan& plan,
                      const std::set<std::string>* placedEarlier = nullptr,
                      const FileResult* leftForLater = nullptr);

// What a result left for later tells once the run was stopped: the accounts of the members
// it converted, nothing of those whose questions were left.
FileResult WhatStandsOf(const FileToConvert& file, const BatchPlan& plan,
                        const FileResult& leftForLater);

// Converts the files, prints what each one did and the totals; the exit status: 0 when every
// file was converted or left as it was for want of a gain, else 1.
int RunBatch(std::vector<FileToConvert>& files, const BatchPlan& plan);

// True when the file's result goes to standard output.
bool ResultGoesToStdout(const FileToConvert& file, const BatchPlan& plan);
