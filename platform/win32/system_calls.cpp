// The C library's stream on a handle, one entry of the table of system calls.
#include "system_calls.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>

FILE* SystemStreamOnHandle(HANDLE handle, const char* mode)
{
    int flags = _O_BINARY;
    if (std::strchr(mode, '+') == nullptr && mode[0] == 'r') {
        flags |= _O_RDONLY;
    } else if (mode[0] == 'a') {
        flags |= _O_APPEND;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        _close(fd);  // closes the handle too
    }
    return stream;
}
