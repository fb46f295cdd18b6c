// Several files at once, in worker processes (POSIX): the job, the engine and the settings
// are one per process, so each worker is a process of its own with its own work directory.
#pragma once

#include <functional>
#include <vector>

#include "batch.h"

// Converts the files in `workers` processes and hands every file's result to done in the
// order of the files, exactly as a run of one job at a time would. A worker asks no
// question: a file whose job met one is converted again here once the others are done, so
// that questions come one at a time and in order while no worker waits on the terminal.
void ConvertInWorkers(const std::vector<FileToConvert>& files, const BatchPlan& plan, int workers,
                      const std::function<void(const FileResult&)>& done);
