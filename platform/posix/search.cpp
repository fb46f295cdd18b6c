// Searching a directory for names that match a pattern, what a name stands for, and the
// folders a walk through a tree holds open, on POSIX.
#include "listing_order.h"
#include "platform.h"
#include "system_call_table.h"
#include "wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The names of an open listing that match the pattern, in order; the listing is closed.
bool ListNames(DIR* dir, const char* pattern, bool ignoreCase, std::vector<std::string>* names,
               std::vector<bool>* plainFiles)
{
    std::vector<std::pair<std::string, bool>> found;
    for (;;) {
        errno = 0;
        const dirent* entry = SYS(readdir)(dir);
        if (entry == nullptr) {
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (MatchWildcard(pattern, entry->d_name, ignoreCase)) {
            // Where the file system does not say (DT_UNKNOWN), the name is looked at later.
            found.emplace_back(entry->d_name, entry->d_type == DT_REG);
        }
    }
    const int error = errno;
    SYS(closedir)(dir);
    if (error != 0) {
        errno = error;
        return false;
    }
    PutListingInOrder(found, names, plainFiles);
    return true;
}

// What name in the directory stands for: lstat's view, then the target's of a link.
bool FactsAt(int directory, const char* name, OsFileFacts* facts)
{
    *facts = OsFileFacts{};
    struct stat st;
    if (SYS(fstatat)(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    facts->isLink = S_ISLNK(st.st_mode);
    if (facts->isLink && SYS(fstatat)(directory, name, &st, 0) != 0) {
        return true;  // a dangling link
    }
    facts->isDirectory = S_ISDIR(st.st_mode);
    facts->device = static_cast<uint64_t>(st.st_dev);
    facts->node = static_cast<uint64_t>(st.st_ino);
    return true;
}

}  // namespace

bool OsListDirectory(const char* directory, const char* pattern, OsNameCase nameCase,
                     std::vector<std::string>* names, std::vector<bool>* plainFiles)
{
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    DIR* dir = SYS(opendir)(directory[0] != '\0' ? directory : ".");
    if (dir == nullptr) {
        return false;
    }
    return ListNames(dir, pattern, nameCase == OsNameCaseIgnore, names, plainFiles);
}

bool OsGetFileFacts(const char* path, OsFileFacts* facts)
{
    return FactsAt(AT_FDCWD, path, facts);
}

// ---- Folders held open ----

OsFolder OsOpenFolder(const char* path)
{
    return SYS(open)(path, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC, 0);
}

OsFolder OsOpenFolderIn(OsFolder parent, const char* /*parentPath*/, const char* name,
                        bool followLinks)
{
    const int flags =
        O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return SYS(openat)(static_cast<int>(parent), name, flags, 0);
}

bool OsCreateFolderIn(OsFolder parent, const char* /*parentPath*/, const char* name)
{
    // As any program makes a folder for the user's files: open to all less the creation mask.
    return SYS(mkdirat)(static_cast<int>(parent), name, 0777) == 0 || errno == EEXIST;
}

bool OsCloseFolder(OsFolder folder)
{
    return SYS(close)(static_cast<int>(folder)) == 0;
}

bool OsListFolder(OsFolder folder, const char* /*path*/, std::vector<std::string>* names,
                  std::vector<bool>* plainFiles)
{
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    // The descriptor stays, to open the folders inside.
    DIR* dir = ListingOf(static_cast<int>(folder));
    return dir != nullptr && ListNames(dir, "*", false, names, plainFiles);
}

bool OsGetFactsIn(OsFolder folder, const char* /*path*/, const char* name, OsFileFacts* facts)
{
    return FactsAt(static_cast<int>(folder), name, facts);
}

bool OsGetFolderFacts(OsFolder folder, OsFileFacts* facts)
{
    *facts = OsFileFacts{};
    struct stat st;
    if (SYS(fstat)(static_cast<int>(folder), &st) != 0) {
        return false;
    }
    facts->isDirectory = S_ISDIR(st.st_mode);
    facts->device = static_cast<uint64_t>(st.st_dev);
    facts->node = static_cast<uint64_t>(st.st_ino);
    return true;
}

void OsWorkInFolder(const char* folderPath, OsFolder folder, bool followLinks)
{
    std::string path = folderPath != nullptr ? folderPath : "";
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    if (folderPath == nullptr) {
        HeldFolders.clear();
        return;
    }
    std::erase_if(HeldFolders, [&](const HeldFolder& held) { return held.path == path; });
    if (folder != OsNoFolder) {
        HeldFolders.push_back({path, static_cast<int>(folder), followLinks});
    }
}
