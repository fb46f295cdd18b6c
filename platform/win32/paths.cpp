// Path separators on Windows: the backslash and the slash. In a two-byte code page such as
// Shift-JIS the second byte of a character may be 0x5C, which is then no separator.
#include "platform.h"
#include "win32_helpers.h"

#include <cstring>
#include <string>

const char OsPathSeparator = '\\';

bool OsIsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool OsEndsWithSeparator(const char* path)
{
    const size_t length = std::strlen(path);
    const size_t last = LastSeparator(path);
    return length > 0 && last == length - 1;
}

bool OsAppendSeparator(char* path, size_t size)
{
    const size_t length = std::strlen(path);
    if (length == 0 || OsEndsWithSeparator(path)) {
        return true;
    }
    if (length + 2 > size) {
        return false;
    }
    path[length] = '\\';
    path[length + 1] = '\0';
    return true;
}

void OsStripTrailingSeparator(char* path)
{
    if (OsEndsWithSeparator(path)) {
        path[std::strlen(path) - 1] = '\0';
    }
}

const char* OsFileNamePart(const char* path)
{
    const size_t last = LastSeparator(path);
    if (last != std::string_view::npos) {
        return path + last + 1;
    }
    return path[0] != '\0' && path[1] == ':' ? path + 2 : path;
}

bool OsPathForLibraries(const char* path, char* out, size_t size)
{
    const std::wstring wide = WideOf(path);
    if (FitsSystemCodePage(wide)) {
        return CopyToBuffer(out, size, path);
    }
    const std::wstring shortPath = ShortPathOf(wide);
    if (shortPath.empty()) {
        return false;
    }
    if (!FitsSystemCodePage(shortPath)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return CopyWideToBuffer(out, size, shortPath);
}
