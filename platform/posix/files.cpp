// Files on POSIX: existence, size, scratch names, move, copy, delete.
#include "platform.h"
#include "posix_helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives `from` the name `to` unless `to` exists. renameat2 does that in one step; on file
// systems without it a hard link claims the name just as atomically.
bool RenameNoReplace(const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
#endif
    if (link(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == EACCES) {
        return false;
    }
    // No hard links here (some FAT and network mounts): the check and the rename are two
    // steps, the best such a file system allows.
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from, to) == 0;
}

bool CopyData(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
            return false;
        }
    }
}

}  // namespace

bool OsFileExists(const char* path)
{
    // lstat: a dangling symbolic link still occupies its name.
    struct stat st;
    return lstat(path, &st) == 0;
}

bool OsIsDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OsGetFileSize(const char* path, int64_t* size)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool OsCreateScratchFile(const char* directory, const char* prefix, char* out, size_t size)
{
    std::string name = JoinPath(directory[0] != '\0' ? directory : ".", prefix);
    name += "XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    if (!CopyToBuffer(out, size, name)) {
        unlink(name.c_str());
        errno = ERANGE;
        return false;
    }
    return true;
}

bool OsMoveFile(const char* from, const char* to)
{
    if (RenameNoReplace(from, to)) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    // Another file system: copy, then let the original go only once the copy is whole.
    if (!OsCopyFile(from, to, true)) {
        return false;
    }
    if (unlink(from) != 0) {
        const int error = errno;
        unlink(to);
        errno = error;
        return false;
    }
    return true;
}

bool OsCopyFile(const char* from, const char* to, bool failIfExists)
{
    struct stat existing;
    const bool replacing = lstat(to, &existing) == 0;
    if (failIfExists && replacing) {
        errno = EEXIST;
        return false;
    }
    // The copy is a new file: it gets the permissions of the file it replaces, else those
    // of any new file. The source's own would make every result as private as the scratch
    // file it was written to.
    const mode_t mode =
        replacing && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0666 & ~CurrentUmask();
    errno = EINVAL;  // what a source that is no regular file reports
    // O_NONBLOCK so that a FIFO under the name cannot hang the copy; it is refused below.
    const int in = open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        return false;
    }
    struct stat source;
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        const int error = errno;
        close(in);
        errno = error;
        return false;
    }
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);

    std::string scratch = JoinPath(DirectoryOf(to), ".velkor-copy-XXXXXX");
    const int out = mkostemp(scratch.data(), O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        close(in);
        errno = error;
        return false;
    }
    // The data must be on the disk before the name moves, or a crash or a full disk found
    // only at write-back could still leave a short file under the target's name.
    bool copied = CopyData(in, out) && fchmod(out, mode) == 0 && fsync(out) == 0;
    int error = errno;
    close(in);
    if (close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (copied) {
        copied =
            failIfExists ? RenameNoReplace(scratch.c_str(), to) : rename(scratch.c_str(), to) == 0;
        error = errno;
    }
    if (!copied) {
        unlink(scratch.c_str());
        errno = error;
    }
    return copied;
}

bool OsDeleteFile(const char* path)
{
    return unlink(path) == 0;
}
