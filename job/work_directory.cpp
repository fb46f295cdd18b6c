// The per-instance work directory, the lock that tells it is in use, and the partial files a
// run keeps beside its destinations: what a run that was killed left behind, the next one
// removes.
//
// The temporary directory holds velkortmpN (the scratch files) and beside it velkortmpN.lock.
// While a run lives it holds the lock of velkortmpN.lock; the file also lists, one path a
// line, every partial file the run made in a user's folder. A lock file nobody holds belongs
// to a run that ended without cleaning up: its partial files, its directory and the lock file
// itself are removed. A velkortmpN without a lock file is passed over, whoever made it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "job.h"
#include "job_state.h"
#include "platform.h"

char WorkDirectory[PathBufferSize];
bool WorkDirectoryClaimed = false;

namespace {

constexpr char WorkDirectoryPrefix[] = "velkortmp";
constexpr char LockSuffix[] = ".lock";
constexpr char PartialPrefix[] = ".velkor-part-";

OsFile WorkDirectoryLock = OsNoFile;
char WorkDirectoryLockPath[PathBufferSize + 8];
int PartialNamesGiven = 0;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Deletes the partial files that the lock file lists and that still stand; a file that was
// moved aside goes back to its name when that is free.
void RemoveListedPartials(OsFile lock)
{
    std::string listed;
    if (!OsReadWholeFile(lock, &listed)) return;
    size_t start = 0;
    while (start < listed.size()) {
        size_t end = listed.find('\n', start);
        if (end == std::string::npos) end = listed.size();
        std::string line = listed.substr(start, end - start);
        start = end + 1;
        size_t tab = line.find('\t');
        std::string path = line.substr(0, tab);
        // Only a name of the program's own making: the list lies in the temporary directory,
        // and nothing else of the user's folders is ever deleted through it.
        if (!StartsWith(OsFileNamePart(path.c_str()), PartialPrefix) || !OsFileExists(path.c_str()))
            continue;
        if (tab != std::string::npos) {
            // A file set aside goes back only to a name beside it, where it came from.
            std::string home = line.substr(tab + 1);
            const size_t directoryLength =
                static_cast<size_t>(OsFileNamePart(path.c_str()) - path.c_str());
            bool beside = OsFileNamePart(home.c_str()) == home.c_str() + directoryLength &&
                          home.compare(0, directoryLength, path, 0, directoryLength) == 0;
            if (beside && !OsFileExists(home.c_str())) {
                OsMoveFile(path.c_str(), home.c_str());
                continue;
            }
        }
        DeleteScratchFile(path.c_str());
    }
}

// Removes what the lock file stands for: partial files, the work directory, the lock file.
void RemoveLockedWorkDirectory(OsFile lock, const char* lockPath)
{
    RemoveListedPartials(lock);
    std::string directory(lockPath, std::strlen(lockPath) - (sizeof LockSuffix - 1));
    if (OsIsOwnDirectory(directory.c_str())) OsRemoveDirectoryTree(directory.c_str());
    OsCloseLockFile(lock, lockPath);
}

// Removes the work directories of runs that ended without cleaning up after themselves.
void RemoveAbandonedWorkDirectories(const char* base)
{
    std::vector<std::string> names;
    std::string pattern = std::string(WorkDirectoryPrefix) + "*" + LockSuffix;
    if (!OsListDirectory(base, pattern.c_str(), OsNameCaseNative, &names)) return;
    for (const std::string& name : names) {
        std::string lockPath = std::string(base) + name;
        OsFile lock = OsNoFile;
        // A lock that is held is a live run's.
        if (OsOpenLockFile(lockPath.c_str(), &lock) != OsOpened) continue;
        RemoveLockedWorkDirectory(lock, lockPath.c_str());
    }
}

// What keeps the partial names of live processes apart: the number of the run's work
// directory (velkortmp3: "3-"), and for a worker process of a run, which starts with the
// run's count of names and works in a directory of its own in there, that directory's name
// as well (velkortmp3/job1: "3-job1-"). Empty outside a work directory of the program's.
std::string OwnerTag()
{
    char path[PathBufferSize];
    snprintf(path, sizeof path, "%s", WorkDirectory);
    std::string tag;
    for (int level = 0; level < 2; ++level) {
        OsStripTrailingSeparator(path);
        char* name = path + (OsFileNamePart(path) - path);
        if (StartsWith(name, WorkDirectoryPrefix))
            return std::string(name + sizeof WorkDirectoryPrefix - 1) + "-" + tag;
        if (name == path) break;
        tag = std::string(name) + "-";
        *name = '\0';
    }
    return "";
}

}  // namespace

// Once more when it fails: on Windows a virus scanner may hold a new file for a moment.
bool DeleteScratchFile(const char* path)
{
    return OsDeleteFile(path) || OsDeleteFile(path) || !OsFileExists(path);
}

bool RemoveScratchDirectory(const char* path)
{
    return OsRemoveDirectoryTree(path) || OsRemoveDirectoryTree(path) || !OsFileExists(path);
}

bool ClaimWorkDirectory()
{
    char base[sizeof WorkDirectory];
    if (!OsGetTempDirectory(base, sizeof base)) {
        if (!OsGetCurrentDirectory(base, sizeof base)) base[0] = 0;
        OsAppendSeparator(base, sizeof base);
    }
    snprintf(WorkDirectory, sizeof WorkDirectory, "%s", base);
    RemoveAbandonedWorkDirectories(base);
    // A name another instance holds, or one made by someone else, is passed over.
    for (int n = 0; n <= 999; ++n) {
        char candidate[sizeof WorkDirectory];
        char lockPath[sizeof WorkDirectoryLockPath];
        int length = snprintf(candidate, sizeof candidate, "%s%s%d", base, WorkDirectoryPrefix, n);
        if (length < 0 || static_cast<size_t>(length) + sizeof LockSuffix > sizeof candidate)
            return false;
        snprintf(lockPath, sizeof lockPath, "%s%s", candidate, LockSuffix);
        if (OsFileExists(candidate)) continue;
        OsFile lock = OsNoFile;
        if (OsOpenLockFile(lockPath, &lock) != OsOpened) continue;
        if (!OsCreateDirectory(candidate)) {
            OsCloseLockFile(lock, lockPath);
            continue;
        }
        snprintf(WorkDirectory, sizeof WorkDirectory, "%s", candidate);
        OsAppendSeparator(WorkDirectory, sizeof WorkDirectory);
        snprintf(WorkDirectoryLockPath, sizeof WorkDirectoryLockPath, "%s", lockPath);
        WorkDirectoryLock = lock;
        WorkDirectoryClaimed = true;
        return true;
    }
    return false;
}

void ReleaseWorkDirectory()
{
    if (!WorkDirectoryClaimed) return;
    if (WorkDirectoryLock != OsNoFile) {
        RemoveLockedWorkDirectory(WorkDirectoryLock, WorkDirectoryLockPath);
        WorkDirectoryLock = OsNoFile;
    } else {
        OsRemoveDirectoryTree(WorkDirectory);
    }
    WorkDirectoryClaimed = false;
}

bool ReservePartialName(const char* directory, char* out, size_t size, const char* putBackAs)
{
    const std::string owner = OwnerTag();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char separator[2] = {
            directory[0] != 0 && !OsEndsWithSeparator(directory) ? OsPathSeparator : '\0', 0};
        int length = snprintf(out, size, "%s%s%s%s%d", directory, separator, PartialPrefix,
                              owner.c_str(), ++PartialNamesGiven);
        if (length < 0 || static_cast<size_t>(length) >= size) return false;
        if (OsFileExists(out)) continue;
        // Listed before it exists, so that no moment leaves a partial file nobody knows of.
        if (WorkDirectoryLock != OsNoFile) {
            std::string line = std::string(out);
            if (putBackAs != nullptr) line += std::string("\t") + putBackAs;
            line += "\n";
            if (!OsAppendToFile(WorkDirectoryLock, line.data(), line.size())) return false;
        }
        return true;
    }
    return false;
}

bool CreatePartialFile(const char* directory, char* out, size_t size)
{
    // A name taken meanwhile by a file of the same name is passed over.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!ReservePartialName(directory, out, size)) return false;
        if (OsCreateNewFile(out)) return true;
        if (!OsFileExists(out)) return false;
    }
    return false;
}
