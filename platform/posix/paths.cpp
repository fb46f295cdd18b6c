// Path separators on POSIX: the slash is the only one, and it is never part of another
// character in any of the encodings a POSIX system uses for names.
#include "platform.h"
#include "posix_helpers.h"

#include <cstring>

const char OsPathSeparator = '/';

bool OsIsPathSeparator(char c)
{
    return c == '/';
}

bool OsEndsWithSeparator(const char* path)
{
    const size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '/';
}

bool OsAppendSeparator(char* path, size_t size)
{
    const size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] == '/') {
        return true;
    }
    if (length + 2 > size) {
        return false;
    }
    path[length] = '/';
    path[length + 1] = '\0';
    return true;
}

void OsStripTrailingSeparator(char* path)
{
    const size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '/') {
        path[length - 1] = '\0';
    }
}

const char* OsFileNamePart(const char* path)
{
    const char* last = std::strrchr(path, '/');
    return last != nullptr ? last + 1 : path;
}

bool OsPathForLibraries(const char* path, char* out, size_t size)
{
    return CopyToBuffer(out, size, path);
}
