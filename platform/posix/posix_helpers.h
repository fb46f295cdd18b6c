// Small helpers shared by the POSIX files of the platform layer.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Copies text into a caller's buffer; false (ERANGE) when it does not fit whole.
inline bool CopyToBuffer(char* out, size_t size, std::string_view text)
{
    if (out == nullptr || text.size() + 1 > size) {
        errno = ERANGE;
        return false;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// Writes every byte, going on after interrupted and partial writes. The platform layer passes
// the write of its table of system calls; the LZH library, a module of its own, the system's.
inline bool WriteAll(int fd, const char* data, size_t length,
                     ssize_t (*writeCall)(int, const void*, size_t) = write)
{
    while (length > 0) {
        const ssize_t written = writeCall(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// The process's file-creation mask.
mode_t CurrentUmask();
