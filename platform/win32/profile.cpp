// Profile (INI) files on Windows, through the system's profile functions.
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <cstring>

namespace {

// The profile functions look for a name without a directory in the Windows directory, so
// every file is made absolute first (a relative --ini FILE means the current directory).
bool AbsolutePath(const char* file, char (&out)[MAX_PATH])
{
    const DWORD length = SYS(GetFullPathNameA)(file, MAX_PATH, out, nullptr);
    return length > 0 && length < MAX_PATH;
}

bool HasLineBreak(const char* text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

}  // namespace

size_t OsReadProfileText(const char* section, const char* key, const char* defaultValue, char* out,
                         size_t size, const char* file)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    char path[MAX_PATH];
    if (section == nullptr || key == nullptr || file == nullptr || !AbsolutePath(file, path)) {
        // The same answer as for a missing file: the default, cut to the buffer.
        const char* value = defaultValue != nullptr ? defaultValue : "";
        size_t length = std::strlen(value);
        while (length > 0 && value[length - 1] == ' ') {
            --length;
        }
        length = length < size - 1 ? length : size - 1;
        std::memcpy(out, value, length);
        out[length] = '\0';
        return length;
    }
    return GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "", out,
                                    static_cast<DWORD>(size), path);
}

int32_t OsReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file)
{
    char path[MAX_PATH];
    if (section == nullptr || key == nullptr || file == nullptr || !AbsolutePath(file, path)) {
        return defaultValue;
    }
    // The result is a UINT that carries a negative number in two's complement.
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, path));
}

bool OsWriteProfileText(const char* section, const char* key, const char* value, const char* file)
{
    // A line break in a name or value would write lines of its own into the file; a null
    // key or value would delete a section or key, which this operation never does.
    char path[MAX_PATH];
    if (section == nullptr || key == nullptr || value == nullptr || file == nullptr ||
        key[0] == '\0' || std::strchr(key, '=') != nullptr ||
        std::strchr(section, ']') != nullptr || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || !AbsolutePath(file, path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return SYS(WritePrivateProfileStringA)(section, key, value, path) != FALSE;
}
