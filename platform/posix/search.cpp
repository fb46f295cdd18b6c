// Searching a directory for names that match a pattern, on POSIX.
#include "platform.h"
#include "system_call_table.h"
#include "wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

bool OsListDirectory(const char* directory, const char* pattern, OsNameCase nameCase,
                     std::vector<std::string>* names)
{
    names->clear();
    DIR* dir = SYS(opendir)(directory[0] != '\0' ? directory : ".");
    if (dir == nullptr) {
        return false;
    }
    const bool ignoreCase = nameCase == OsNameCaseIgnore;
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
            names->emplace_back(entry->d_name);
        }
    }
    const int error = errno;
    SYS(closedir)(dir);
    if (error != 0) {
        names->clear();
        errno = error;
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}
