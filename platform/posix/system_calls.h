// The system calls of the POSIX platform layer, reached through one table.
//
// Every file and directory call of this layer goes through SystemCalls, never straight to the
// system, so that a test can put a call of its own in the place of any of them by name
// (OsSetSystemCall) and make, say, the third write of a conversion fail. Each entry keeps the
// system's own function beside the current one.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// The folders this thread's calls work in (OsWorkInFolder): a path of a file in one of them
// names the file of that name in the folder held open, whatever stands under the path
// meanwhile.
struct HeldFolder {
    std::string path;  // ending with '/'
    int descriptor = -1;
    bool followLinks = false;
};
extern thread_local std::vector<HeldFolder> HeldFolders;

// Where a path leads: a held folder's descriptor and the name in it for a file of that
// folder ("." for the folder itself), else AT_FDCWD and the path as it stands.
struct AtPath {
    int directory;
    const char* name;
    bool held;
    bool followLinks;  // held: whether a link there may be followed
};
AtPath At(const char* path);

// A listing of its own of the directory open on the descriptor, which stays open; read from
// its start. Null on failure.
DIR* ListingOf(int directory);

// The system's functions where its own cannot stand in the table as they are: variadic ones,
// those not every system has, and those that take a path, which go to the held folder's
// descriptor for a file in it (never following a link there unless it allows).
int SystemOpen(const char* path, int flags, mode_t mode);
int SystemOpenAt(int directory, const char* path, int flags, mode_t mode);
int SystemFcntl(int fd, int command, int argument);
int SystemStat(const char* path, struct stat* st);
int SystemLstat(const char* path, struct stat* st);
int SystemRename(const char* from, const char* to);
int SystemRenameNoReplace(const char* from, const char* to);
int SystemLink(const char* from, const char* to);
int SystemUnlink(const char* path);
DIR* SystemOpendir(const char* path);
ssize_t SystemReadlink(const char* path, char* out, size_t size);

// One line per call: its name, its type, the system's function, and what it returns when it
// fails (with errno set).
#define VELKOR_SYSTEM_CALLS(X)                                                                     \
    X(open, int (*)(const char*, int, mode_t), SystemOpen, -1)                                     \
    X(openat, int (*)(int, const char*, int, mode_t), SystemOpenAt, -1)                            \
    X(close, int (*)(int), close, -1)                                                              \
    X(read, ssize_t (*)(int, void*, size_t), read, -1)                                             \
    X(pread, ssize_t (*)(int, void*, size_t, off_t), pread, -1)                                    \
    X(write, ssize_t (*)(int, const void*, size_t), write, -1)                                     \
    X(fsync, int (*)(int), fsync, -1)                                                              \
    X(ftruncate, int (*)(int, off_t), ftruncate, -1)                                               \
    X(fstat, int (*)(int, struct stat*), fstat, -1)                                                \
    X(fstatat, int (*)(int, const char*, struct stat*, int), fstatat, -1)                          \
    X(stat, int (*)(const char*, struct stat*), SystemStat, -1)                                    \
    X(lstat, int (*)(const char*, struct stat*), SystemLstat, -1)                                  \
    X(fcntl, int (*)(int, int, int), SystemFcntl, -1)                                              \
    X(flock, int (*)(int, int), flock, -1)                                                         \
    X(fchmod, int (*)(int, mode_t), fchmod, -1)                                                    \
    X(fchown, int (*)(int, uid_t, gid_t), fchown, -1)                                              \
    X(futimens, int (*)(int, const struct timespec*), futimens, -1)                                \
    X(rename, int (*)(const char*, const char*), SystemRename, -1)                                 \
    X(renameNoReplace, int (*)(const char*, const char*), SystemRenameNoReplace, -1)               \
    X(link, int (*)(const char*, const char*), SystemLink, -1)                                     \
    X(unlink, int (*)(const char*), SystemUnlink, -1)                                              \
    X(unlinkat, int (*)(int, const char*, int), unlinkat, -1)                                      \
    X(mkdir, int (*)(const char*, mode_t), mkdir, -1)                                              \
    X(mkdirat, int (*)(int, const char*, mode_t), mkdirat, -1)                                     \
    X(rmdir, int (*)(const char*), rmdir, -1)                                                      \
    X(opendir, DIR* (*)(const char*), SystemOpendir, nullptr)                                      \
    X(fdopendir, DIR* (*)(int), fdopendir, nullptr)                                                \
    X(readdir, dirent* (*)(DIR*), readdir, nullptr)                                                \
    X(closedir, int (*)(DIR*), closedir, -1)                                                       \
    X(dup, int (*)(int), dup, -1)                                                                  \
    X(getcwd, char* (*)(char*, size_t), getcwd, nullptr)                                           \
    X(realpath, char* (*)(const char*, char*), realpath, nullptr)                                  \
    X(readlink, ssize_t (*)(const char*, char*, size_t), SystemReadlink, -1)                       \
    X(mkostemp, int (*)(char*, int), mkostemp, -1)                                                 \
    X(fdopen, FILE* (*)(int, const char*), fdopen, nullptr)
