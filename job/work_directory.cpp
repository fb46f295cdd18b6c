// The per-instance work directory, the lock that tells it is in use, and the partial files a
// run keeps beside its destinations: what a run that was killed left behind, the next one
// removes.
//
// The temporary directory holds velkortmpN (the scratch files) and beside it velkortmpN.lock.
// While a run lives it holds the lock of velkortmpN.lock; the file also lists, one path a
// line (a tab, a line break and '%' written as %09, %0A and %25), every partial file the run
// made in a user's folder, each before the file is made. A line that begins with a tab takes
// the path after it off the list: a name the run found taken by a file of somebody else's, or
// a partial file of its own that is gone (placed, moved back or deleted). A lock file nobody
// holds belongs to a run that ended without cleaning up: its partial files, its directory and
// the lock file itself are removed. A velkortmpN without a lock file is passed over, whoever
// made it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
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
// The jobs of a parallel run share the work directory and its lock file: each line goes into
// the file whole, and no two partial files of the run are given one name.
std::mutex LockFileWriting;
std::atomic<int> PartialNamesGiven = 0;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A path as the lock file lists it. A folder's name may hold a tab or a line break, which
// would split the line and leave a piece that names another file; they are written as %09
// and %0A (and '%' as %25), so that every line gives back the path it was made from.
std::string ListedForm(const char* path)
{
    std::string listed;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '%' || *c == '\t' || *c == '\n' || *c == '\r') {
            char escaped[4];
            snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(*c));
            listed += escaped;
        } else {
            listed += *c;
        }
    }
    return listed;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The path that a listed form stands for.
std::string PathOfListed(std::string_view listed)
{
    std::string path;
    for (size_t i = 0; i < listed.size(); ++i) {
        int high = -1, low = -1;
        if (listed[i] == '%' && i + 2 < listed.size()) {
            high = HexDigitValue(listed[i + 1]);
            low = HexDigitValue(listed[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += listed[i];
        }
    }
    return path;
}

// Deletes the partial files that the lock file lists and that still stand; a file that was
// moved aside goes back to its name when that is free.
void RemoveListedPartials(OsFile lock)
{
    std::string listed;
    if (!OsReadWholeFile(lock, &listed)) return;
    // A run of thousands of files lists as many names and strikes them again: read as views
    // of the file's text, the lines cost no copies.
    std::vector<std::string_view> lines;
    std::unordered_set<std::string_view> struck;
    for (size_t start = 0; start < listed.size();) {
        size_t end = listed.find('\n', start);
        if (end == std::string::npos) end = listed.size();
        lines.push_back(std::string_view(listed).substr(start, end - start));
        if (lines.back().starts_with('\t')) struck.insert(lines.back().substr(1));
        start = end + 1;
    }
    for (std::string_view line : lines) {
        if (line.starts_with('\t')) continue;
        size_t tab = line.find('\t');
        if (struck.contains(line.substr(0, tab))) continue;
        std::string path = PathOfListed(line.substr(0, tab));
        // Only a name of the program's own making: the list lies in the temporary directory,
        // and nothing else of the user's folders is ever deleted through it.
        if (!StartsWith(OsFileNamePart(path.c_str()), PartialPrefix) || !OsFileExists(path.c_str()))
            continue;
        if (tab != std::string::npos) {
            // A file set aside goes back only to a name beside it, where it came from.
            std::string home = PathOfListed(line.substr(tab + 1));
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

// Writes a line into the lock file, when the run has one.
bool AppendToLockFile(const std::string& line)
{
    std::lock_guard<std::mutex> lock(LockFileWriting);
    return WorkDirectoryLock == OsNoFile ||
           OsAppendToFile(WorkDirectoryLock, line.data(), line.size());
}

// Takes a listed path off the list again.
bool StrikeFromList(const char* path)
{
    return AppendToLockFile(std::string("\t").append(ListedForm(path)).append("\n"));
}

// A name for a partial file in directory that no live process gives (the process's
// identifier is in it), listed in the lock file before any file has it, so that no moment
// leaves a partial file nobody knows of. With putBackAs, the file under the name is one set
// aside from that name.
bool ListPartialName(const char* directory, char* out, size_t size, const char* putBackAs)
{
    char name[64];
    snprintf(name, sizeof name, "%s%lu-%d", PartialPrefix, OsProcessId(), ++PartialNamesGiven);
    const std::string path = JoinPath(directory, name);
    if (path.size() >= size) return false;
    memcpy(out, path.c_str(), path.size() + 1);
    std::string line = ListedForm(out);
    if (putBackAs != nullptr) line.append("\t").append(ListedForm(putBackAs));
    return AppendToLockFile(line + "\n");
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

bool CreatePartialFile(const char* directory, char* out, size_t size, const char* setAside)
{
    // The exclusive creation, or the move that never replaces a file, is what finds the name
    // free: one step in a folder that every job of a parallel run may be writing into.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!ListPartialName(directory, out, size, setAside)) return false;
        if (setAside != nullptr ? OsMoveFile(setAside, out) : OsCreateNewFile(out)) return true;
        // Another's file under the name (left by a process that had the same identifier, or
        // made on another machine sharing the folder) is no clean-up's to delete. Otherwise
        // the creation's reason is the one to tell.
        int error = OsLastError();
        bool taken = OsFileExists(out);
        OsSetLastError(error);
        if (!taken || !StrikeFromList(out)) return false;
    }
    return false;
}

void UnlistPartialFile(const char* path)
{
    // Should the line not be written, the clean-up finds the name free: nothing is lost.
    StrikeFromList(path);
}
