// Searching a directory for names that match a pattern, on Windows: the system's own
// matching (always without regard to case), put in name order.
#include "platform.h"
#include "win32_helpers.h"

#include <algorithm>

bool OsListDirectory(const char* directory, const char* pattern, OsNameCase /*nameCase*/,
                     std::vector<std::string>* names)
{
    names->clear();
    const std::string dir = directory[0] != '\0' ? directory : ".";
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(JoinPath(dir, pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
            names->emplace_back(found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        names->clear();
        SetLastError(error);
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}
