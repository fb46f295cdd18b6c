// Several files at once, each thread of the run converting a file of its own: every job has
// its own state, and the work directory is shared by them all.
#pragma once

#include <functional>
#include <vector>

#include "batch.h"

// Converts the files on `threads` threads and hands every file's result to done in the order
// of the files, on the calling thread, exactly as a run of one job at a time would. A thread
// asks no question: a file whose job met one is converted again on the calling thread once
// the others are done (of an archive, only the members that asked), so that questions come
// one at a time and in order.
void ConvertInThreads(const std::vector<FileToConvert>& files, const BatchPlan& plan, int threads,
                      const std::function<void(const FileResult&)>& done);
