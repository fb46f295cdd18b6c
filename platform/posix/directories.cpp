// Directories on POSIX: current, temporary, the program's own, the settings directory,
// creation and removal of a whole tree.
#include "platform.h"
#include "posix_helpers.h"
#include "system_call_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool OsGetCurrentDirectory(char* out, size_t size)
{
    return out != nullptr && size > 0 && SYS(getcwd)(out, size) != nullptr;
}

bool OsGetTempDirectory(char* out, size_t size)
{
    // $TMPDIR is honoured only when it names a directory by an absolute path, as the
    // temp-file functions of the C library do.
    std::string dir = "/tmp";
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat st;
    if (tmpdir != nullptr && tmpdir[0] == '/' && SYS(stat)(tmpdir, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        dir = tmpdir;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return CopyToBuffer(out, size, dir);
}

bool OsGetProgramDirectory(char* out, size_t size)
{
    char path[PATH_MAX];
    const ssize_t length = SYS(readlink)("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return false;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        errno = ENOENT;
        return false;
    }
    slash[1] = '\0';
    return CopyToBuffer(out, size, path);
}

bool OsGetSettingsDirectory(char* out, size_t size)
{
    // The XDG base directories: a relative $XDG_CONFIG_HOME is to be ignored.
    std::string dir;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        dir = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* entry = getpwuid(getuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] == '\0') {
            errno = ENOENT;
            return false;
        }
        dir = JoinPath(home, ".config");
    }
    return CopyToBuffer(out, size, JoinPath(dir, "velkor/"));
}

bool OsCreateDirectory(const char* path)
{
    // Scratch directories hold the user's music; nobody else needs to look into them.
    return SYS(mkdir)(path, 0700) == 0;
}

bool OsCreateDirectories(const char* path, bool forUsersFiles)
{
    const mode_t mode = forUsersFiles ? 0777 : 0700;
    std::string partial(path);
    for (size_t i = 1; i < partial.size(); ++i) {
        if (partial[i] == '/') {
            partial[i] = '\0';
            if (SYS(mkdir)(partial.c_str(), mode) != 0 && errno != EEXIST) {
                return false;
            }
            partial[i] = '/';
        }
    }
    if (SYS(mkdir)(partial.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st;
    return SYS(stat)(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Empties the directory open on dirFd. Every entry is examined with lstat semantics and
// every directory is opened with O_NOFOLLOW relative to its parent, so a symbolic link is
// unlinked itself and a link swapped in for a directory meanwhile is never entered.
bool RemoveEntries(int dirFd)
{
    DIR* dir = ListingOf(dirFd);
    if (dir == nullptr) {
        return false;
    }
    // Names first, deletions after: readdir is not defined over a changing directory.
    std::vector<std::string> names;
    while (const dirent* entry = SYS(readdir)(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    SYS(closedir)(dir);

    bool removedAll = true;
    for (const std::string& name : names) {
        struct stat st;
        if (SYS(fstatat)(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            removedAll = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int childFd = SYS(openat)(dirFd, name.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            if (childFd < 0) {
                removedAll = false;
                continue;
            }
            const bool emptied = RemoveEntries(childFd);
            SYS(close)(childFd);
            if (!emptied || SYS(unlinkat)(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                removedAll = false;
            }
        } else if (SYS(unlinkat)(dirFd, name.c_str(), 0) != 0) {
            removedAll = false;
        }
    }
    return removedAll;
}

}  // namespace

bool OsRemoveDirectoryTree(const char* path)
{
    std::string dirPath(path);
    while (dirPath.size() > 1 && dirPath.back() == '/') {
        dirPath.pop_back();
    }
    if (dirPath.empty() || dirPath == "/") {
        errno = EINVAL;  // a slip in a caller's path must never empty the whole system
        return false;
    }
    struct stat st;
    if (SYS(lstat)(dirPath.c_str(), &st) != 0) {
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        return SYS(unlink)(dirPath.c_str()) == 0;
    }
    const int dirFd =
        SYS(open)(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (dirFd < 0) {
        return false;
    }
    const bool emptied = RemoveEntries(dirFd);
    SYS(close)(dirFd);
    return emptied && SYS(rmdir)(dirPath.c_str()) == 0;
}
