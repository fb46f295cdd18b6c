// LZH archives as sources: the archive library unpacks their MIDI members, which the job
// converts one after the other.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job_state.h"
#include "message_texts.h"
#include "platform.h"
#include "settings.h"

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

// The largest member unpacked, in bytes: the setting is in MiB.
uint64_t MemberLimit()
{
    return static_cast<uint64_t>(Settings.unpacklimit < 1 ? 1 : Settings.unpacklimit) << 20;
}

}  // namespace

int ExtractMidiFromArchive(JobState* job)
{
    // The archive's path goes into the library's command line between quotation marks; a
    // quotation mark in the name would let the name change what the command does.
    if (strchr(job->sourcePath, '"') != nullptr) {
        ShowFailure(*job, TextBadFileName, job->shownSource);
        return -1;
    }
    // The library opens the archive as it finds it: a FIFO would hold it for ever.
    OsFile archive = OsNoFile;
    if (!OpenNamedFile(*job, job->sourcePath, job->shownSource, OsLockNone, &archive,
                       &job->archiveInfo))
        return -1;
    // The library reads the archive checked here, though its path may lead elsewhere by now.
    char archivePath[PathBufferSize];
    if (!OsPathOfOpenFile(archive, job->sourcePath, archivePath, sizeof archivePath)) {
        ShowIoFailure(*job, TextFileError, job->shownSource);
        OsCloseFile(archive);
        return -1;
    }
    if (!MakeExtractionDirectory(job)) {
        ShowIoFailure(*job, TextFileError, WorkDirectory);
        OsCloseFile(archive);
        return -1;
    }
    // The unpacking folder is in the temporary folder, whose name the user chose: it goes to
    // the library in a form the library can open, and between quotation marks too.
    char extractionPath[PathBufferSize];
    const bool named =
        OsPathForLibraries(job->extractionDirectory, extractionPath, sizeof extractionPath) &&
        OsAppendSeparator(extractionPath, sizeof extractionPath);
    if (!named || strchr(extractionPath, '"') != nullptr) {
        if (named)
            ShowFailure(*job, TextBadFileName, WorkDirectory);
        else
            ShowIoFailure(*job, TextFileError, WorkDirectory);
        OsCloseFile(archive);
        RemoveScratchDirectory(job->extractionDirectory);
        job->extractionDirectory[0] = 0;
        return -1;
    }
    char commandLine[2048];
    snprintf(commandLine, sizeof commandLine, "e -m%llu \"%s\" \"%s\" *.MID",
             static_cast<unsigned long long>(MemberLimit()), archivePath, extractionPath);
    char output[256] = {};
    int called = CallUnlha(job->hooks->owner, commandLine, output, sizeof output);
    OsCloseFile(archive);
    if (called == 0) {
        RemoveScratchDirectory(job->extractionDirectory);
        job->extractionDirectory[0] = 0;
        ShowJobMessage(*job, TextArchiverMissing, job->hooks->LoadText(TextArchiverMissing),
                       MessageError);
        return -1;
    }
    // The library's account of what it passed over; another library may give none.
    int extracted = 0;
    if (sscanf(output, "unlha: %d extracted, %d failed, %d not MIDI, %d over the limit", &extracted,
               &job->membersDamaged, &job->membersNotMidi, &job->membersOverLimit) != 4)
        job->membersDamaged = job->membersNotMidi = job->membersOverLimit = 0;
    std::vector<std::string> names;
    OsListDirectory(job->extractionDirectory, "*.mid", OsNameCaseIgnore, &names);
    for (const std::string& name : names) {
        char path[PathBufferSize];
        int length = snprintf(path, sizeof path, "%s%s", job->extractionDirectory, name.c_str());
        if (length >= 0 && static_cast<size_t>(length) < sizeof path && OsIsRegularFile(path))
            job->members.push_back(name);
    }
    job->sourceIsArchive = true;
    return 0;
}
