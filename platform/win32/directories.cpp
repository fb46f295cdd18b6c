// Directories on Windows: current, temporary, the program's own (which also holds the
// settings), creation and removal of a whole tree.
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <string>

bool OsGetCurrentDirectory(char* out, size_t size)
{
    const DWORD length = SYS(GetCurrentDirectoryA)(static_cast<DWORD>(size), out);
    return length > 0 && length < size;
}

bool OsSetCurrentDirectory(const char* path)
{
    return SYS(SetCurrentDirectoryA)(path) != FALSE;
}

bool OsGetTempDirectory(char* out, size_t size)
{
    const DWORD length = SYS(GetTempPathA)(static_cast<DWORD>(size), out);
    return length > 0 && length < size && OsAppendSeparator(out, size);
}

bool OsGetProgramDirectory(char* out, size_t size)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return false;  // a cut-off module path would name another directory
    }
    const size_t last = LastSeparator(path);
    if (last == std::string::npos) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    path[last + 1] = '\0';
    return CopyToBuffer(out, size, path);
}

bool OsGetSettingsDirectory(char* out, size_t size)
{
    return OsGetProgramDirectory(out, size);
}

bool OsCreateDirectory(const char* path)
{
    return SYS(CreateDirectoryA)(path, nullptr) != FALSE;
}

// A new folder takes its access from the one it is in, either way.
bool OsCreateDirectories(const char* path, bool /*forUsersFiles*/)
{
    std::string partial(path);
    // Past the drive ("C:\") or the share ("\\server\share\"), which cannot be created.
    size_t start = 0;
    if (partial.size() >= 2 && partial[1] == ':') {
        start = 3;
    } else if (partial.rfind("\\\\", 0) == 0) {
        size_t separators = 0;
        for (start = 2; start < partial.size() && separators < 2; ++start) {
            if (partial[start] == '\\') {
                ++separators;
            }
        }
    }
    if (start < partial.size()) {
        ForEachSingleByteCharacter(partial.c_str() + start, StartsSystemPair, [&](size_t i) {
            const char separator = partial[start + i];
            if (separator != '\\' && separator != '/') return;
            partial[start + i] = '\0';
            SYS(CreateDirectoryA)(partial.c_str(), nullptr);
            partial[start + i] = separator;
        });
    }
    SYS(CreateDirectoryA)(partial.c_str(), nullptr);
    const DWORD attributes = SYS(GetFileAttributesA)(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// A walk of our own rather than SHFileOperation: a junction or a directory symbolic link
// (any reparse point) is removed as the link it is and never entered, so nothing outside the
// tree is deleted through one.
bool RemoveTree(const std::string& dir)
{
    bool removedAll = true;
    WIN32_FIND_DATAA found;
    const HANDLE search = SYS(FindFirstFileA)(JoinPath(dir, "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) {
                continue;
            }
            const std::string child = JoinPath(dir, found.cFileName);
            const DWORD attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY) {
                SYS(SetFileAttributesA)(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            bool removed;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                removed = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                              ? SYS(RemoveDirectoryA)(child.c_str()) != FALSE
                              : RemoveTree(child);
            } else {
                removed = SYS(DeleteFileA)(child.c_str()) != FALSE;
            }
            removedAll = removedAll && removed;
        } while (SYS(FindNextFileA)(search, &found));
        SYS(FindClose)(search);
    }
    return SYS(RemoveDirectoryA)(dir.c_str()) != FALSE && removedAll;
}

}  // namespace

bool OsRemoveDirectoryTree(const char* path)
{
    char dir[MAX_PATH];
    if (!CopyToBuffer(dir, sizeof dir, path)) {
        return false;
    }
    OsStripTrailingSeparator(dir);
    if (dir[0] == '\0' || (dir[1] == ':' && dir[2] == '\0') ||
        ((dir[0] == '\\' || dir[0] == '/') && dir[1] == '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);  // never a whole drive
        return false;
    }
    const DWORD attributes = SYS(GetFileAttributesA)(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return SYS(RemoveDirectoryA)(dir) != FALSE;
    }
    return RemoveTree(dir);
}
