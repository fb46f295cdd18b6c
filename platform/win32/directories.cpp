// Directories on Windows: current, temporary, the program's own (which also holds the
// settings), creation and removal of a whole tree.
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <cwchar>
#include <string>

bool OsGetCurrentDirectory(char* out, size_t size)
{
    wchar_t path[MAX_PATH];
    const DWORD length = SYS(GetCurrentDirectoryW)(MAX_PATH, path);
    return length > 0 && length < MAX_PATH && CopyWideToBuffer(out, size, path);
}

bool OsGetTempDirectory(char* out, size_t size)
{
    wchar_t path[MAX_PATH + 1];
    const DWORD length = SYS(GetTempPathW)(MAX_PATH + 1, path);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    // A folder whose name the program's code page cannot hold (a user named in Hangul on a
    // Japanese Windows, for velkor.exe) is given by its short name.
    if (!CopyWideToBuffer(out, size, path)) {
        const std::wstring shortPath = ShortPathOf(path);
        if (shortPath.empty() || !CopyWideToBuffer(out, size, shortPath)) {
            return false;
        }
    }
    return OsAppendSeparator(out, size);
}

bool OsGetProgramDirectory(char* out, size_t size)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;  // a cut-off module path would name another directory
    }
    const std::wstring_view module(path, length);
    const size_t last = module.find_last_of(L"\\/");
    if (last == std::wstring_view::npos) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    return CopyWideToBuffer(out, size, module.substr(0, last + 1));
}

bool OsGetSettingsDirectory(char* out, size_t size)
{
    return OsGetProgramDirectory(out, size);
}

bool OsCreateDirectory(const char* path)
{
    return SYS(CreateDirectoryW)(WidePath(path), nullptr) != FALSE;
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
            SYS(CreateDirectoryW)(WidePath(partial.c_str()), nullptr);
            partial[start + i] = separator;
        });
    }
    SYS(CreateDirectoryW)(WidePath(partial.c_str()), nullptr);
    const DWORD attributes = SYS(GetFileAttributesW)(WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// A walk of our own rather than SHFileOperation: a junction or a directory symbolic link
// (any reparse point) is removed as the link it is and never entered, so nothing outside the
// tree is deleted through one.
bool RemoveTree(const std::wstring& dir)
{
    bool removedAll = true;
    WIN32_FIND_DATAW found;
    const HANDLE search = SYS(FindFirstFileW)((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (std::wcscmp(found.cFileName, L".") == 0 ||
                std::wcscmp(found.cFileName, L"..") == 0) {
                continue;
            }
            const std::wstring child = dir + L"\\" + found.cFileName;
            const DWORD attributes = found.dwFileAttributes;
            if (attributes & FILE_ATTRIBUTE_READONLY) {
                SYS(SetFileAttributesW)(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
            }
            bool removed;
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                removed = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                              ? SYS(RemoveDirectoryW)(child.c_str()) != FALSE
                              : RemoveTree(child);
            } else {
                removed = SYS(DeleteFileW)(child.c_str()) != FALSE;
            }
            removedAll = removedAll && removed;
        } while (SYS(FindNextFileW)(search, &found));
        SYS(FindClose)(search);
    }
    return SYS(RemoveDirectoryW)(dir.c_str()) != FALSE && removedAll;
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
    const std::wstring wide = WideOf(dir);
    const DWORD attributes = SYS(GetFileAttributesW)(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return SYS(RemoveDirectoryW)(wide.c_str()) != FALSE;
    }
    return RemoveTree(wide);
}
