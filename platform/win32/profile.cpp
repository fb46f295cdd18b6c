// Profile (INI) files on Windows, through the system's profile functions.
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <cstring>
#include <string>

namespace {

// The profile functions look for a name without a directory in the Windows directory, so
// every file is made absolute first (a relative --ini FILE means the current directory).
bool AbsolutePath(const char* file, wchar_t (&out)[MAX_PATH])
{
    const DWORD length = SYS(GetFullPathNameW)(WidePath(file), MAX_PATH, out, nullptr);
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
    wchar_t path[MAX_PATH];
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
    // Read in UTF-16, so that a value of any code page the file was written in comes out
    // right; then cut to the buffer where a character begins.
    std::wstring value(size * 2 + 1, L'\0');
    const DWORD read = GetPrivateProfileStringW(
        WidePath(section), WidePath(key), WidePath(defaultValue != nullptr ? defaultValue : ""),
        value.data(), static_cast<DWORD>(value.size()), path);
    std::string text = ShownNarrow(std::wstring_view(value.data(), read));
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    while (length > 0 && length < text.size() && ProgramCodePage == CP_UTF8 &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return length;
}

int32_t OsReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file)
{
    wchar_t path[MAX_PATH];
    if (section == nullptr || key == nullptr || file == nullptr || !AbsolutePath(file, path)) {
        return defaultValue;
    }
    // The result is a UINT that carries a negative number in two's complement.
    return static_cast<int32_t>(
        GetPrivateProfileIntW(WidePath(section), WidePath(key), defaultValue, path));
}

bool OsWriteProfileText(const char* section, const char* key, const char* value, const char* file)
{
    // A line break in a name or value would write lines of its own into the file; a null
    // key or value would delete a section or key, which this operation never does.
    wchar_t path[MAX_PATH];
    if (section == nullptr || key == nullptr || value == nullptr || file == nullptr ||
        key[0] == '\0' || std::strchr(key, '=') != nullptr ||
        std::strchr(section, ']') != nullptr || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || !AbsolutePath(file, path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return SYS(WritePrivateProfileStringW)(WidePath(section), WidePath(key), WidePath(value),
                                           path) != FALSE;
}
