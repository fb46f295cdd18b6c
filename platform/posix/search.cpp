// Searching a directory for names that match a pattern, and what a name stands for, on POSIX.
#include "listing_order.h"
#include "platform.h"
#include "system_call_table.h"
#include "wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

// Lists the directory entries whose names match a pattern, and tells for one path whether it is a
// link or a directory and which device and node it leads to. A listing is gathered whole before it
// is put in order for the caller, so a read that fails midway leaves the caller's vectors empty.
bool OsListDirectory(const char* directory, const char* pattern, OsNameCase nameCase,
                     std::vector<std::string>* names, std::vector<bool>* plainFiles)
{
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    DIR* dir = SYS(opendir)(directory[0] != '\0' ? directory : ".");
    if (dir == nullptr) {
        return false;
    }
    const bool ignoreCase = nameCase == OsNameCaseIgnore;
    std::vector<std::pair<std::string, bool>> found;
    for (;;) {
        // A null from readdir means either the end or a failure, and only errno tells them apart,
        // so it is zeroed before each call.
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
    // Kept before closedir, which may change errno.
    const int error = errno;
    SYS(closedir)(dir);
    if (error != 0) {
        errno = error;
        return false;
    }
    PutListingInOrder(found, names, plainFiles);
    return true;
}

bool OsGetFileFacts(const char* path, OsFileFacts* facts)
{
    *facts = OsFileFacts{};
    struct stat st;
    if (lstat(path, &st) != 0) {
        return false;
    }
    facts->isLink = S_ISLNK(st.st_mode);
    // For a link, stat overwrites st with the target's data, so the fields below describe the
    // target while isLink still speaks of the path itself.
    if (facts->isLink && stat(path, &st) != 0) {
        return true;  // a dangling link
    }
    facts->isDirectory = S_ISDIR(st.st_mode);
    facts->device = static_cast<uint64_t>(st.st_dev);
    facts->node = static_cast<uint64_t>(st.st_ino);
    return true;
}
