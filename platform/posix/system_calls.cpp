// The system's functions that cannot stand in the table of system calls as they are.
#include "system_calls.h"

#include <cerrno>
#include <cstdio>

int SystemOpen(const char* path, int flags, mode_t mode)
{
    return open(path, flags, mode);
}

int SystemOpenAt(int directory, const char* path, int flags, mode_t mode)
{
    return openat(directory, path, flags, mode);
}

int SystemFcntl(int fd, int command, int argument)
{
    return fcntl(fd, command, argument);
}

// Gives `from` the name `to` unless `to` exists, in one step: renameat2 where the system and
// the file system have it; elsewhere a hard link claims the name just as atomically.
int SystemRenameNoReplace(const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
#endif
    if (link(from, to) == 0) {
        unlink(from);
        return 0;
    }
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == EACCES) {
        return -1;
    }
    // No hard links here (some FAT and network mounts): the check and the rename are two
    // steps, the best such a file system allows.
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}
