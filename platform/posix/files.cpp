// Files on POSIX: opening without surprises, locks, what a file is, new files, moves and
// replacements, deletion.
#include "platform.h"
#include "posix_helpers.h"
#include "system_call_table.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/file.h>

namespace {

void FillInfo(const struct stat& st, OsFileInfo* info)
{
    if (info == nullptr) {
        return;
    }
    info->volume = static_cast<uint64_t>(st.st_dev);
    info->index = static_cast<uint64_t>(st.st_ino);
    info->size = static_cast<int64_t>(st.st_size);
    info->accessTime = int64_t{st.st_atim.tv_sec} * 1000000000 + st.st_atim.tv_nsec;
    info->modificationTime = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    info->permissions = static_cast<uint32_t>(st.st_mode & 07777);
    info->owner = static_cast<uint32_t>(st.st_uid);
    info->group = static_cast<uint32_t>(st.st_gid);
}

// Closes fd, keeping the errno of the failure that made the caller give up on it.
void CloseKeepingError(int fd)
{
    const int error = errno;
    SYS(close)(fd);
    errno = error;
}

void UnlinkKeepingError(const char* path)
{
    const int error = errno;
    SYS(unlink)(path);
    errno = error;
}

// Opens without ever waiting for a writer (a FIFO) or a carrier (a serial line), and without
// making a terminal ours; a source is read without changing its access time where the system
// allows it.
int OpenWithoutBlocking(const char* path, int flags)
{
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#ifdef O_NOATIME
    if ((flags & O_ACCMODE) == O_RDONLY) {
        const int fd = SYS(open)(path, flags | O_NOATIME, 0);
        if (fd >= 0 || errno != EPERM) {
            return fd;
        }
    }
#endif
    return SYS(open)(path, flags, 0666);
}

// Checks that fd is a regular file and makes its reads and writes blocking again.
OsOpenResult CheckRegular(int fd, struct stat* st)
{
    if (SYS(fstat)(fd, st) != 0) {
        return OsOpenFailed;
    }
    if (!S_ISREG(st->st_mode)) {
        errno = EINVAL;
        return OsOpenNotRegular;
    }
    const int flags = SYS(fcntl)(fd, F_GETFL, 0);
    if (flags < 0 || SYS(fcntl)(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return OsOpenFailed;
    }
    return OsOpened;
}

OsOpenResult Lock(int fd, OsLockMode mode)
{
    while (SYS(flock)(fd, (mode == OsLockShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return OsOpenBusy;
        }
        if (errno != EINTR) {
            return OsOpenFailed;
        }
    }
    return OsOpened;
}

}  // namespace

bool OsFileExists(const char* path)
{
    // lstat: a dangling symbolic link still occupies its name.
    struct stat st;
    return SYS(lstat)(path, &st) == 0;
}

bool OsIsDirectory(const char* path)
{
    struct stat st;
    return SYS(stat)(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OsIsRegularFile(const char* path)
{
    struct stat st;
    return SYS(stat)(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsOwnDirectory(const char* path)
{
    struct stat st;
    return SYS(lstat)(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool OsGetFileSize(const char* path, int64_t* size)
{
    struct stat st;
    if (SYS(stat)(path, &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool OsGetPathInfo(const char* path, OsFileInfo* info)
{
    struct stat st;
    if (SYS(stat)(path, &st) != 0) {
        return false;
    }
    FillInfo(st, info);
    return true;
}

bool OsGetFileInfo(OsFile file, OsFileInfo* info)
{
    struct stat st;
    if (SYS(fstat)(static_cast<int>(file), &st) != 0) {
        return false;
    }
    FillInfo(st, info);
    return true;
}

OsOpenResult OsOpenRegularFile(const char* path, OsLockMode lock, OsFile* file, OsFileInfo* info)
{
    *file = OsNoFile;
    const int fd = OpenWithoutBlocking(path, O_RDONLY);
    if (fd < 0) {
        // A socket cannot be opened at all, a dangling link names nothing: both are something
        // the user named, and neither is a file to convert.
        const int error = errno;
        struct stat st;
        if (SYS(lstat)(path, &st) != 0) {
            errno = error;
            return error == ENOENT ? OsOpenMissing : OsOpenFailed;
        }
        errno = error;
        return S_ISREG(st.st_mode) ? OsOpenFailed : OsOpenNotRegular;
    }
    struct stat st;
    OsOpenResult result = CheckRegular(fd, &st);
    if (result == OsOpened && lock != OsLockNone) {
        result = Lock(fd, lock);
    }
    if (result != OsOpened) {
        CloseKeepingError(fd);
        return result;
    }
    FillInfo(st, info);
    *file = fd;
    return OsOpened;
}

OsOpenResult OsOpenLockFile(const char* path, OsFile* file)
{
    *file = OsNoFile;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = SYS(open)(
            path, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            return OsOpenFailed;
        }
        const OsOpenResult result = Lock(fd, OsLockExclusive);
        if (result != OsOpened) {
            CloseKeepingError(fd);
            return result;
        }
        // The holder before us may have deleted the file just before it let the lock go:
        // then the lock is on a file no other program can find, and it is taken again.
        struct stat held;
        struct stat named;
        if (SYS(fstat)(fd, &held) != 0) {
            CloseKeepingError(fd);
            return OsOpenFailed;
        }
        // In a temporary directory that others share, a file someone else put there is
        // nothing of ours, whatever its name.
        if (!S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
            SYS(close)(fd);
            errno = EACCES;
            return OsOpenFailed;
        }
        if (SYS(lstat)(path, &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            *file = fd;
            return OsOpened;
        }
        SYS(close)(fd);
    }
    errno = EAGAIN;
    return OsOpenFailed;
}

bool OsCloseLockFile(OsFile file, const char* path)
{
    // Deleted while still locked: whoever opens the name afterwards gets a new file.
    const bool deleted = SYS(unlink)(path) == 0;
    return SYS(close)(static_cast<int>(file)) == 0 && deleted;
}

mode_t CurrentUmask()
{
#ifdef __linux__
    // umask reads the mask only by setting another, and for that moment the files and folders
    // other threads of a parallel run create would get that one; Linux tells it in the
    // process's status without a change.
    const int fd = SYS(open)("/proc/self/status", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        char status[4096];
        const ssize_t got = SYS(read)(fd, status, sizeof status - 1);
        SYS(close)(fd);
        if (got > 0) {
            status[got] = '\0';
            const char* line = std::strstr(status, "\nUmask:");
            if (line != nullptr) {
                return static_cast<mode_t>(std::strtoul(line + 8, nullptr, 8) & 0777);
            }
        }
    }
#endif
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

bool OsCloseFile(OsFile file)
{
    return SYS(close)(static_cast<int>(file)) == 0;
}

bool OsAppendToFile(OsFile file, const char* data, size_t size)
{
    return WriteAll(static_cast<int>(file), data, size, SYS(write));
}

bool OsReadFilePieces(OsFile file, bool (*take)(void* context, const char* data, size_t size),
                      void* context)
{
    char buffer[16 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = SYS(pread)(static_cast<int>(file), buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!take(context, buffer, static_cast<size_t>(got))) {
            return false;
        }
        offset += got;
    }
}

bool OsReadFileBytes(OsFile file, size_t expected, std::vector<unsigned char>* bytes)
{
    // A byte more than expected, so that the read that finds the end is the second one.
    bytes->resize(expected + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes->size()) {
            bytes->resize(bytes->size() * 2);
        }
        const ssize_t read = SYS(pread)(static_cast<int>(file), bytes->data() + got,
                                        bytes->size() - got, static_cast<off_t>(got));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (read == 0) {
            bytes->resize(got);
            return true;
        }
        got += static_cast<size_t>(read);
    }
}

bool OsPathOfOpenFile(OsFile file, const char* path, char* out, size_t size)
{
#ifdef __linux__
    char own[64];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", static_cast<int>(file));
    struct stat st;
    if (SYS(stat)(own, &st) == 0) {
        return CopyToBuffer(out, size, own);
    }
#endif
    (void)file;
    return CopyToBuffer(out, size, path);
}

FILE* OsOpenStream(const char* path, const char* mode)
{
    int flags = O_RDONLY;
    if (mode[0] == 'w') {
        // Emptied below, and only when it is not empty yet: ext4 writes a file that was
        // truncated to nothing out to the disk as soon as it is closed (it guards files that
        // programs replace by rewriting them), which for a scratch file made just before is
        // writing for nothing, and a wait for the disk when it is deleted.
        flags = O_WRONLY | O_CREAT;
    } else if (mode[0] == 'a') {
        flags = O_WRONLY | O_CREAT | O_APPEND;
    }
    if (std::strchr(mode, '+') != nullptr) {
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    }
    const int fd = OpenWithoutBlocking(path, flags);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    if (CheckRegular(fd, &st) != OsOpened ||
        (mode[0] == 'w' && st.st_size != 0 && SYS(ftruncate)(fd, 0) != 0)) {
        CloseKeepingError(fd);
        return nullptr;
    }
    FILE* stream = SYS(fdopen)(fd, mode);
    if (stream == nullptr) {
        CloseKeepingError(fd);
    }
    return stream;
}

bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size)
{
    std::string name = JoinPath(directory[0] != '\0' ? directory : ".", prefix);
    name += "XXXXXX";
    if (name.size() + 1 > size) {
        errno = ERANGE;
        return false;
    }
    const int fd = SYS(mkostemp)(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (SYS(close)(fd) != 0) {
        UnlinkKeepingError(name.c_str());
        return false;
    }
    return CopyToBuffer(out, size, name);
}

bool OsCreateNewFile(const char* path)
{
    const int fd = SYS(open)(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (SYS(close)(fd) != 0) {
        UnlinkKeepingError(path);
        return false;
    }
    return true;
}

bool OsSetFileAttributes(const char* path, const OsFileInfo& like, bool asNewFile, bool sameOwner,
                         bool sameTimes)
{
    const int fd = SYS(open)(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The owner first: a change of owner clears the set-user-id and set-group-id bits. Where
    // the process may not give the file away it stays the user's own, as cp leaves it.
    if (sameOwner) {
        SYS(fchown)(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group));
    }
    mode_t permissions = static_cast<mode_t>(like.permissions & 07777);
    if (asNewFile) {
        permissions &= ~CurrentUmask();
    }
    // A file system without permission bits (FAT, say) refuses them; the file is still whole.
    bool set = SYS(fchmod)(fd, permissions) == 0 || errno == EPERM || errno == ENOTSUP ||
               errno == EOPNOTSUPP;
    if (set && sameTimes) {
        const struct timespec times[2] = {
            {static_cast<time_t>(like.accessTime / 1000000000),
             static_cast<long>(like.accessTime % 1000000000)},
            {static_cast<time_t>(like.modificationTime / 1000000000),
             static_cast<long>(like.modificationTime % 1000000000)},
        };
        set = SYS(futimens)(fd, times) == 0;
    }
    if (!set) {
        CloseKeepingError(fd);
        return false;
    }
    return SYS(close)(fd) == 0;
}

bool OsMoveFile(const char* from, const char* to)
{
    return SYS(renameNoReplace)(from, to) == 0;
}

bool OsReplaceFile(const char* replaced, const char* replacement, const char* backup)
{
    if (backup == nullptr) {
        return SYS(rename)(replacement, replaced) == 0;
    }
    // The backup is a second name of the file, so the file's own name never stands empty;
    // then the result takes that name in one step.
    bool linked = SYS(link)(replaced, backup) == 0;
    if (!linked) {
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
            return false;
        }
        // No hard links on this file system: the file moves to its backup's name first.
        if (SYS(renameNoReplace)(replaced, backup) != 0) {
            return false;
        }
    }
    if (SYS(rename)(replacement, replaced) == 0) {
        return true;
    }
    const int error = errno;
    if (linked) {
        SYS(unlink)(backup);
    } else {
        SYS(rename)(backup, replaced);
    }
    errno = error;
    return false;
}

bool OsDeleteFile(const char* path)
{
    return SYS(unlink)(path) == 0;
}

bool OsResolveLink(const char* path, char* out, size_t size)
{
    // A link in a folder that follows none is left for the open to refuse.
    if (!At(path).followLinks) {
        return CopyToBuffer(out, size, path);
    }
    struct stat st;
    if (SYS(lstat)(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return CopyToBuffer(out, size, path);
    }
    char resolved[PATH_MAX];
    if (SYS(realpath)(path, resolved) == nullptr) {
        return false;
    }
    return CopyToBuffer(out, size, resolved);
}
