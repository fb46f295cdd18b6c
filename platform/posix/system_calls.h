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

// The system's functions where its own cannot stand in the table as they are: variadic ones,
// and those not every system has.
int SystemOpen(const char* path, int flags, mode_t mode);
int SystemOpenAt(int directory, const char* path, int flags, mode_t mode);
int SystemFcntl(int fd, int command, int argument);
int SystemRenameNoReplace(const char* from, const char* to);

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
    X(stat, int (*)(const char*, struct stat*), stat, -1)                                          \
    X(lstat, int (*)(const char*, struct stat*), lstat, -1)                                        \
    X(fcntl, int (*)(int, int, int), SystemFcntl, -1)                                              \
    X(flock, int (*)(int, int), flock, -1)                                                         \
    X(fchmod, int (*)(int, mode_t), fchmod, -1)                                                    \
    X(fchown, int (*)(int, uid_t, gid_t), fchown, -1)                                              \
    X(futimens, int (*)(int, const struct timespec*), futimens, -1)                                \
    X(rename, int (*)(const char*, const char*), rename, -1)                                       \
    X(renameNoReplace, int (*)(const char*, const char*), SystemRenameNoReplace, -1)               \
    X(link, int (*)(const char*, const char*), link, -1)                                           \
    X(unlink, int (*)(const char*), unlink, -1)                                                    \
    X(unlinkat, int (*)(int, const char*, int), unlinkat, -1)                                      \
    X(mkdir, int (*)(const char*, mode_t), mkdir, -1)                                              \
    X(rmdir, int (*)(const char*), rmdir, -1)                                                      \
    X(opendir, DIR* (*)(const char*), opendir, nullptr)                                            \
    X(fdopendir, DIR* (*)(int), fdopendir, nullptr)                                                \
    X(readdir, dirent* (*)(DIR*), readdir, nullptr)                                                \
    X(closedir, int (*)(DIR*), closedir, -1)                                                       \
    X(dup, int (*)(int), dup, -1)                                                                  \
    X(getcwd, char* (*)(char*, size_t), getcwd, nullptr)                                           \
    X(chdir, int (*)(const char*), chdir, -1)                                                      \
    X(realpath, char* (*)(const char*, char*), realpath, nullptr)                                  \
    X(readlink, ssize_t (*)(const char*, char*, size_t), readlink, -1)                             \
    X(mkostemp, int (*)(char*, int), mkostemp, -1)                                                 \
    X(fdopen, FILE* (*)(int, const char*), fdopen, nullptr)
