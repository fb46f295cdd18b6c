// Files on Windows: opening without surprises, locks, what a file is, new files, moves and
// replacements, deletion.
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Every other program may read, write, rename and delete a file we hold open: the passes
// open it again, and ReplaceFileW renames it while the job still holds its lock.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The lock is on one byte far beyond the end of any file: it keeps out every other run that
// asks for the same byte, and hinders no one's reading or writing of the file itself.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

int64_t TimeOf(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t time)
{
    FILETIME out;
    out.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) & 0xFFFFFFFFu);
    out.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
    return out;
}

bool InfoOf(HANDLE handle, OsFileInfo* info)
{
    BY_HANDLE_FILE_INFORMATION data;
    if (!SYS(GetFileInformationByHandle)(handle, &data)) {
        return false;
    }
    if (info != nullptr) {
        info->volume = data.dwVolumeSerialNumber;
        info->index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
        info->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                          data.nFileSizeLow);
        info->accessTime = TimeOf(data.ftLastAccessTime);
        info->modificationTime = TimeOf(data.ftLastWriteTime);
        info->permissions = 0;
        info->owner = 0;
        info->group = 0;
    }
    return true;
}

void CloseKeepingError(HANDLE handle)
{
    const DWORD error = GetLastError();
    SYS(CloseHandle)(handle);
    SetLastError(error);
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A handle on a file or on a directory, for what the system knows of it.
HANDLE OpenForAttributes(const char* path, DWORD access)
{
    return SYS(CreateFileW)(WidePath(path), access, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A device (NUL, COM1) or a pipe answers to a file's name too: only a file on a disk is
// kept open, anything else closed again.
bool KeepDiskFile(HANDLE handle)
{
    if (SYS(GetFileType)(handle) == FILE_TYPE_DISK) {
        return true;
    }
    SYS(CloseHandle)(handle);
    SetLastError(ERROR_BAD_FILE_TYPE);
    return false;
}

bool WriteWhole(HANDLE handle, const char* data, size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!SYS(WriteFile)(handle, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool SeekTo(HANDLE handle, int64_t offset, DWORD from)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SYS(SetFilePointerEx)(handle, distance, nullptr, from) != FALSE;
}

}  // namespace

bool OsFileExists(const char* path)
{
    return SYS(GetFileAttributesW)(WidePath(path)) != INVALID_FILE_ATTRIBUTES;
}

bool OsIsDirectory(const char* path)
{
    const DWORD attributes = SYS(GetFileAttributesW)(WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OsIsRegularFile(const char* path)
{
    const DWORD attributes = SYS(GetFileAttributesW)(WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool OsIsOwnDirectory(const char* path)
{
    const DWORD attributes = SYS(GetFileAttributesW)(WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool OsGetFileSize(const char* path, int64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!SYS(GetFileAttributesExW)(WidePath(path), GetFileExInfoStandard, &data)) {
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

bool OsGetPathInfo(const char* path, OsFileInfo* info)
{
    const HANDLE handle = OpenForAttributes(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = InfoOf(handle, info);
    if (!known) {
        CloseKeepingError(handle);
        return false;
    }
    return SYS(CloseHandle)(handle) != FALSE;
}

bool OsGetFileInfo(OsFile file, OsFileInfo* info)
{
    return InfoOf(reinterpret_cast<HANDLE>(file), info);
}

OsOpenResult OsOpenRegularFile(const char* path, OsLockMode lock, OsFile* file, OsFileInfo* info)
{
    *file = OsNoFile;
    const DWORD attributes = SYS(GetFileAttributesW)(WidePath(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsMissing(GetLastError()) ? OsOpenMissing : OsOpenFailed;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return OsOpenNotRegular;
    }
    const HANDLE handle = SYS(CreateFileW)(WidePath(path), GENERIC_READ, ShareAll, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return OsOpenFailed;
    }
    if (!KeepDiskFile(handle)) {
        return OsOpenNotRegular;
    }
    if (lock != OsLockNone) {
        OVERLAPPED where = {};
        where.OffsetHigh = LockOffsetHigh;
        const DWORD exclusive = lock == OsLockExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
        if (!SYS(LockFileEx)(handle, exclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
            const DWORD error = GetLastError();
            CloseKeepingError(handle);
            return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? OsOpenBusy
                                                                              : OsOpenFailed;
        }
    }
    if (!InfoOf(handle, info)) {
        CloseKeepingError(handle);
        return OsOpenFailed;
    }
    *file = reinterpret_cast<OsFile>(handle);
    return OsOpened;
}

OsOpenResult OsOpenLockFile(const char* path, OsFile* file)
{
    *file = OsNoFile;
    // Opened for nobody else: the open handle itself is the lock.
    const HANDLE handle = SYS(CreateFileW)(WidePath(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? OsOpenBusy : OsOpenFailed;
    }
    *file = reinterpret_cast<OsFile>(handle);
    return OsOpened;
}

bool OsCloseLockFile(OsFile file, const char* path)
{
    // A file opened for nobody else cannot be deleted while it is open. Should another run
    // open it in between, that run holds it now, and it stays.
    if (!SYS(CloseHandle)(reinterpret_cast<HANDLE>(file))) {
        return false;
    }
    return SYS(DeleteFileW)(WidePath(path)) != FALSE || GetLastError() == ERROR_SHARING_VIOLATION;
}

bool OsCloseFile(OsFile file)
{
    return SYS(CloseHandle)(reinterpret_cast<HANDLE>(file)) != FALSE;
}

bool OsAppendToFile(OsFile file, const char* data, size_t size)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    return SeekTo(handle, 0, FILE_END) && WriteWhole(handle, data, size);
}

bool OsPathOfOpenFile(OsFile /*file*/, const char* path, char* out, size_t size)
{
    // The folder a file of a tree is in is held where it is while the file is converted.
    return OsPathForLibraries(path, out, size);
}

bool OsReadFilePieces(OsFile file, bool (*take)(void* context, const char* data, size_t size),
                      void* context)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (!SeekTo(handle, 0, FILE_BEGIN)) {
        return false;
    }
    char buffer[16 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!SYS(ReadFile)(handle, buffer, sizeof buffer, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!take(context, buffer, got)) {
            return false;
        }
    }
}

bool OsReadFileBytes(OsFile file, size_t expected, std::vector<unsigned char>* bytes)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (!SeekTo(handle, 0, FILE_BEGIN)) {
        return false;
    }
    // A byte more than expected, so that the read that finds the end is the second one.
    bytes->resize(expected + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes->size()) {
            bytes->resize(bytes->size() * 2);
        }
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes->size() - got, 1 << 30));
        DWORD read = 0;
        if (!SYS(ReadFile)(handle, bytes->data() + got, wanted, &read, nullptr)) {
            return false;
        }
        if (read == 0) {
            bytes->resize(got);
            return true;
        }
        got += read;
    }
}

FILE* OsOpenStream(const char* path, const char* mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    DWORD access = GENERIC_READ;
    DWORD creation = OPEN_EXISTING;
    if (mode[0] == 'w') {
        access = GENERIC_WRITE;
        creation = CREATE_ALWAYS;
    } else if (mode[0] == 'a') {
        access = GENERIC_WRITE;
        creation = OPEN_ALWAYS;
    }
    if (update) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    const HANDLE handle = SYS(CreateFileW)(WidePath(path), access, ShareAll, nullptr, creation,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (!KeepDiskFile(handle)) {
        return nullptr;
    }
    const int fd = SYS(_open_osfhandle)(reinterpret_cast<intptr_t>(handle),
                                        _O_BINARY | (access == GENERIC_READ ? _O_RDONLY : 0) |
                                            (mode[0] == 'a' ? _O_APPEND : 0));
    if (fd < 0) {
        CloseKeepingError(handle);
        return nullptr;
    }
    FILE* stream = SYS(_fdopen)(fd, mode);
    if (stream == nullptr) {
        SYS(_close)(fd);  // the handle with it
    }
    return stream;
}

bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size)
{
    wchar_t path[MAX_PATH];
    if (SYS(GetTempFileNameW)(WidePath(directory), WidePath(prefix), 0, path) == 0) {
        return false;
    }
    if (!CopyWideToBuffer(out, size, path)) {
        const DWORD error = GetLastError();
        SYS(DeleteFileW)(path);
        SetLastError(error);
        return false;
    }
    return true;
}

bool OsCreateNewFile(const char* path)
{
    const HANDLE handle = SYS(CreateFileW)(WidePath(path), GENERIC_WRITE, ShareAll, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!SYS(CloseHandle)(handle)) {
        const DWORD error = GetLastError();
        SYS(DeleteFileW)(WidePath(path));
        SetLastError(error);
        return false;
    }
    return true;
}

bool OsSetFileAttributes(const char* path, const OsFileInfo& like, bool, bool, bool sameTimes)
{
    // Attributes and permissions come with ReplaceFileW from the file replaced.
    if (!sameTimes) {
        return true;
    }
    const HANDLE handle = OpenForAttributes(path, FILE_WRITE_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const FILETIME accessed = FileTimeOf(like.accessTime);
    const FILETIME modified = FileTimeOf(like.modificationTime);
    if (!SYS(SetFileTime)(handle, nullptr, &accessed, &modified)) {
        CloseKeepingError(handle);
        return false;
    }
    return SYS(CloseHandle)(handle) != FALSE;
}

bool OsMoveFile(const char* from, const char* to)
{
    return SYS(MoveFileExW)(WidePath(from), WidePath(to), MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool OsReplaceFile(const char* replaced, const char* replacement, const char* backup)
{
    // ReplaceFileW would replace an existing backup without a word.
    if (backup != nullptr && SYS(GetFileAttributesW)(WidePath(backup)) != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::wstring backupName = backup != nullptr ? WideOf(backup) : std::wstring();
    if (SYS(ReplaceFileW)(WidePath(replaced), WidePath(replacement),
                          backup != nullptr ? backupName.c_str() : nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && backup != nullptr) {
        // The file replaced went to the backup's name, and the result could not follow:
        // the file goes back to its own name.
        SYS(MoveFileExW)(WidePath(backup), WidePath(replaced), MOVEFILE_WRITE_THROUGH);
    } else if (IsMissing(error) && backup == nullptr &&
               SYS(GetFileAttributesW)(WidePath(replaced)) == INVALID_FILE_ATTRIBUTES) {
        // Nothing left to replace: the result simply takes the name.
        return SYS(MoveFileExW)(WidePath(replacement), WidePath(replaced),
                                MOVEFILE_WRITE_THROUGH) != FALSE;
    }
    SetLastError(error);
    return false;
}

bool OsDeleteFile(const char* path)
{
    return SYS(DeleteFileW)(WidePath(path)) != FALSE;
}

bool OsResolveLink(const char* path, char* out, size_t size)
{
    return CopyToBuffer(out, size, path);
}
