// LZH archives as sources: the archive library unpacks their .mid members, one of which the
// job converts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_state.h"
#include "message_texts.h"
#include "platform.h"

namespace {

// A directory of the job's own inside the WorkDirectory, so that a job converts only a member
// of its own archive and never one an earlier job left behind.
bool MakeExtractionDirectory(JobState* job)
{
    for (int n = 0; n <= 999; ++n) {
        char candidate[PathBufferSize];
        int length = snprintf(candidate, sizeof candidate, "%sarchive%d", WorkDirectory, n);
        if (length < 0 || static_cast<size_t>(length) + 2 > sizeof candidate) return false;
        if (OsCreateDirectory(candidate)) {
            snprintf(job->extractionDirectory, sizeof job->extractionDirectory, "%s", candidate);
            return OsAppendSeparator(job->extractionDirectory, sizeof job->extractionDirectory);
        }
    }
    return false;
}

// Loads the archive library, calls its entry point Unlha once and releases it. 0 when the
// library cannot be loaded or has no such entry point, 1 otherwise.
int CallUnlha(void* owner, const char* commandLine, char* output, uint32_t outputSize)
{
    return OsCallUnlha(OsUnlhaLibraryName, owner, commandLine, output, outputSize, nullptr) ? 1 : 0;
}

}  // namespace

int ExtractMidiFromArchive(JobState* job)
{
    // The archive's path goes into the library's command line between quotation marks; a
    // quotation mark in the name would let the name change what the command does.
    if (strchr(job->sourcePath, '"') != nullptr) {
        ShowFailure(TextBadFileName, job->sourcePath);
        return -1;
    }
    // The library opens the archive as it finds it: a FIFO would hold it for ever.
    OsFile archive = OsNoFile;
    if (!OpenNamedFile(job->sourcePath, false, &archive, &job->archiveInfo)) return -1;
    OsCloseFile(archive);
    if (!MakeExtractionDirectory(job)) {
        ShowFailure(TextFileError, WorkDirectory);
        return -1;
    }
    char commandLine[2048];
    snprintf(commandLine, sizeof commandLine, "e \"%s\" \"%s\" *.MID", job->sourcePath,
             job->extractionDirectory);
    char output[256] = {};
    if (CallUnlha(Hooks.owner, commandLine, output, sizeof output) == 0) {
        RemoveScratchDirectory(job->extractionDirectory);
        job->extractionDirectory[0] = 0;
        ShowJobMessage(TextArchiverMissing, Hooks.LoadText(TextArchiverMissing), MessageError);
        return -1;
    }
    std::vector<std::string> members;
    OsListDirectory(job->extractionDirectory, "*.mid", OsNameCaseIgnore, &members);
    for (const std::string& member : members) {
        char path[PathBufferSize];
        int length = snprintf(path, sizeof path, "%s%s", job->extractionDirectory, member.c_str());
        if (length < 0 || static_cast<size_t>(length) >= sizeof path || OsIsDirectory(path))
            continue;
        snprintf(job->sourcePath, sizeof job->sourcePath, "%s", path);
        break;
    }
    job->sourceIsArchive = true;
    return 0;
}
