// The system's functions that cannot stand in the table of system calls as they are, and the
// folder held open that the calls taking a path work in.
#include "system_calls.h"
#include "system_call_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

thread_local std::vector<HeldFolder> HeldFolders;

AtPath At(const char* path)
{
    for (const HeldFolder& held : HeldFolders) {
        const size_t length = held.path.size() - 1;  // without its final '/'
        if (std::strncmp(path, held.path.c_str(), length) != 0) continue;
        const char* rest = path + length;
        if (rest[0] == '\0' || (rest[0] == '/' && rest[1] == '\0')) {
            return {held.descriptor, ".", true, held.followLinks};
        }
        const char* name = rest + 1;
        if (rest[0] == '/' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
            std::strcmp(name, "..") != 0) {
            return {held.descriptor, name, true, held.followLinks};
        }
    }
    return {AT_FDCWD, path, false, true};
}

DIR* ListingOf(int directory)
{
    const int listing = SYS(dup)(directory);
    if (listing < 0) {
        return nullptr;
    }
    DIR* dir = SYS(fdopendir)(listing);
    if (dir == nullptr) {
        SYS(close)(listing);
        return nullptr;
    }
    // Wherever an earlier listing through the descriptor left off.
    rewinddir(dir);
    return dir;
}

namespace {

// In a held folder a link is not followed unless the folder allows it.
int NoFollow(const AtPath& at)
{
    return at.followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
}

}  // namespace

int SystemOpen(const char* path, int flags, mode_t mode)
{
    const AtPath at = At(path);
    if (NoFollow(at) != 0) {
        flags |= O_NOFOLLOW;
    }
    return openat(at.directory, at.name, flags, mode);
}

int SystemOpenAt(int directory, const char* path, int flags, mode_t mode)
{
    return openat(directory, path, flags, mode);
}

int SystemFcntl(int fd, int command, int argument)
{
    return fcntl(fd, command, argument);
}

int SystemStat(const char* path, struct stat* st)
{
    const AtPath at = At(path);
    return fstatat(at.directory, at.name, st, NoFollow(at));
}

int SystemLstat(const char* path, struct stat* st)
{
    const AtPath at = At(path);
    return fstatat(at.directory, at.name, st, AT_SYMLINK_NOFOLLOW);
}

int SystemRename(const char* from, const char* to)
{
    const AtPath a = At(from);
    const AtPath b = At(to);
    return renameat(a.directory, a.name, b.directory, b.name);
}

// Gives `from` the name `to` unless `to` exists, in one step: renameat2 where the system and
// the file system have it; elsewhere a hard link claims the name just as atomically.
int SystemRenameNoReplace(const char* from, const char* to)
{
    const AtPath a = At(from);
    const AtPath b = At(to);
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(a.directory, a.name, b.directory, b.name, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
#endif
    if (linkat(a.directory, a.name, b.directory, b.name, 0) == 0) {
        unlinkat(a.directory, a.name, 0);
        return 0;
    }
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT || errno == EACCES) {
        return -1;
    }
    // No hard links here (some FAT and network mounts): the check and the rename are two
    // steps, the best such a file system allows.
    struct stat st;
    if (fstatat(b.directory, b.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(a.directory, a.name, b.directory, b.name);
}

int SystemLink(const char* from, const char* to)
{
    const AtPath a = At(from);
    const AtPath b = At(to);
    return linkat(a.directory, a.name, b.directory, b.name, 0);
}

int SystemUnlink(const char* path)
{
    const AtPath at = At(path);
    return unlinkat(at.directory, at.name, 0);
}

DIR* SystemOpendir(const char* path)
{
    const AtPath at = At(path);
    if (!at.held) {
        return opendir(path);
    }
    const int fd = openat(at.directory, at.name,
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (NoFollow(at) ? O_NOFOLLOW : 0));
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return dir;
}

ssize_t SystemReadlink(const char* path, char* out, size_t size)
{
    const AtPath at = At(path);
    return readlinkat(at.directory, at.name, out, size);
}
