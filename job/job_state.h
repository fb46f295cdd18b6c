// What one conversion job knows while it runs, shared by its steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "job.h"

constexpr size_t JobPathSize = 260;

struct JobState {
    char sourcePath[JobPathSize];           // the file the filter pass reads
    char archivePath[JobPathSize];          // the archive a member was taken from
    char outputPath[JobPathSize];           // where the converted result goes
    char extractionDirectory[JobPathSize];  // this job's own directory for archive members
    bool saveAsMode;
    bool sourceIsArchive;
};

// The statistics text: size after, size before, the one as a percentage of the other, and the
// bytes saved.
void FormatStatistics(const char* format, int32_t before, int32_t after, char* out, size_t size);

// Shows a message of the job, and keeps an error or a failure for the job's report.
void ShowJobMessage(int textId, const char* text, MessageKind kind);

// Shows that the conversion failed: text textId with its %s filled by path, then text 13.
void ShowFailure(int textId, const char* path);

// Unpacks the .mid members of the archive named by job->sourcePath into a directory of the
// job's own and points sourcePath at the first of them in name order (it stays the archive
// when there is none). -1 when the archive cannot be unpacked at all; the user has then been
// told why.
int ExtractMidiFromArchive(JobState* job);
