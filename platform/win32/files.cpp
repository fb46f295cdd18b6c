// Files on Windows: existence, size, scratch names, move, copy, delete.
#include "platform.h"
#include "win32_helpers.h"

#include <string>

bool OsFileExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool OsIsDirectory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OsGetFileSize(const char* path, int64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        return false;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    *size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size)
{
    char path[MAX_PATH];
    if (GetTempFileNameA(directory, prefix, 0, path) == 0) {
        return false;
    }
    if (!CopyToBuffer(out, size, path)) {
        DeleteFileA(path);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

bool OsMoveFile(const char* from, const char* to)
{
    return MoveFileA(from, to) != FALSE;
}

bool OsCopyFile(const char* from, const char* to, bool failIfExists)
{
    if (failIfExists && GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_FILE_EXISTS);
        return false;
    }
    // CopyFile writes the target where it stands, so a full disk would leave half a file
    // under its name: copy to a scratch name beside it and rename when the copy is whole.
    char scratch[MAX_PATH];
    if (GetTempFileNameA(DirectoryOf(to).c_str(), "vlk", 0, scratch) == 0) {
        return false;
    }
    bool copied = CopyFileA(from, scratch, FALSE) != FALSE &&
                  MoveFileExA(scratch, to,
                              (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING) |
                                  MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!copied) {
        const DWORD error = GetLastError();
        SetFileAttributesA(scratch, FILE_ATTRIBUTE_NORMAL);  // CopyFile copies read-only too
        DeleteFileA(scratch);
        SetLastError(error);
    }
    return copied;
}

bool OsDeleteFile(const char* path)
{
    return DeleteFileA(path) != FALSE;
}
