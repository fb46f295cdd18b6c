// What one conversion job knows while it runs, shared by its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job.h"
#include "platform.h"

struct JobState {
    char sourcePath[PathBufferSize];           // the file the filter pass reads
    char archivePath[PathBufferSize];          // the archive a member was taken from
    char outputPath[PathBufferSize];           // where the converted result goes
    char extractionDirectory[PathBufferSize];  // this job's own directory for archive members
    // The file converted as the user knows it: the path named ("-" for standard input), or
    // for a member of an archive the archive's followed by the member's name.
    char shownSource[PathBufferSize];
    JobPlacement placement;
    const std::set<std::string>* placedEarlier;  // a dry run's files of earlier jobs
    bool sourceIsArchive;
    OsFileInfo archiveInfo;            // the archive as the job found it
    std::vector<std::string> members;  // the MIDI members unpacked, in name order
    // What the archive library passed over: members named as MIDI that are not, members
    // larger than the limit, and members it could not unpack whole.
    int membersNotMidi;
    int membersOverLimit;
    int membersDamaged;
    bool playerStarted;  // the player starts on the first result of an archive only
    // What the front end gives the job: how to reach the user, and what it asks of every job.
    const FrontEndHooks* hooks;
    const JobPolicy* policy;
    JobReport report;                 // the account of the file in hand
    std::vector<JobReport> finished;  // the accounts ended so far
};

// The statistics text: size after, size before, the one as a percentage of the other, and the
// bytes saved.
void FormatStatistics(const char* format, int32_t before, int32_t after, char* out, size_t size);

// Shows a message of the job, and keeps an error or a failure for the job's report.
void ShowJobMessage(JobState& job, int textId, const char* text, MessageKind kind);

// Shows that the conversion failed: text textId with its %s filled by path (and a second %s,
// where it has one, by detail), then text 13.
void ShowFailure(JobState& job, int textId, const char* path, const char* detail = "");

// Shows that a file call failed: text 21 (or 19, for a source) with the system's reason for
// the call that failed last (OsLastError), which the caller must not have overwritten.
void ShowIoFailure(JobState& job, int textId, const char* path);

// Shows why a file could not be opened: busy, refused as no regular file (text textId), or
// textId with the system's reason.
void ShowOpenFailure(JobState& job, OsOpenResult opened, int textId, const char* path);

// Opens a file the user named, to be converted, refusing (with a message naming it as shown)
// anything that is not a regular file before a byte of it is read; it also takes the file's
// lock of that mode, and a file another run holds against it is reported busy. False when the
// job cannot go on.
bool OpenNamedFile(JobState& job, const char* path, const char* shown, OsLockMode lock,
                   OsFile* file, OsFileInfo* info);

// Unpacks the MIDI members of the archive named by job->sourcePath into a directory of the
// job's own (job->extractionDirectory) and lists them in job->members, with the count of
// those the library passed over. -1 when the archive cannot be unpacked at all; the user has
// then been told why.
int ExtractMidiFromArchive(JobState* job);

// Makes a partial file in directory, beside a destination, under a name that no file had:
// listed in the work directory's lock file first, so that whatever happens to this run, the
// next one finds and removes the file. The file is new and empty, or with setAside the file
// of that name moved there for a while (an earlier backup), which the next run moves back
// when its name is free. False when no such file could be made or listed.
bool CreatePartialFile(const char* directory, char* out, size_t size,
                       const char* setAside = nullptr);

// Takes a partial file off the lock file's list once it is gone (placed under its
// destination's name, moved back or deleted), so that no clean-up looks for it again.
void UnlistPartialFile(const char* path);

// Deletes a scratch or partial file, or a scratch directory with all in it; true when it is
// gone.
bool DeleteScratchFile(const char* path);
bool RemoveScratchDirectory(const char* path);
