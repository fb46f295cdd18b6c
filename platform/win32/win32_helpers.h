// Small helpers shared by the Win32 files of the platform layer.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "shift_jis.h"

// Copies text into a caller's buffer; false (ERROR_INSUFFICIENT_BUFFER) when it does not fit.
inline bool CopyToBuffer(char* out, size_t size, std::string_view text)
{
    if (out == nullptr || text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// True where a two-byte character of the system's code page starts.
inline bool StartsSystemPair(const char* at)
{
    return IsDBCSLeadByte(static_cast<BYTE>(*at)) != 0;
}

// The byte offset of the last path separator that is a character of its own, or npos.
// The second byte of a two-byte character (Shift-JIS 0x5C, say) is never taken for one.
inline size_t LastSeparator(const char* path)
{
    return LastSeparatorOf(path, "\\/", StartsSystemPair);
}

// The directory part of a path, for making a file beside it: "." when there is none.
inline std::string DirectoryOf(const char* path)
{
    const size_t last = LastSeparator(path);
    if (last == std::string_view::npos) {
        return ".";
    }
    if (last == 0 || (last == 2 && path[1] == ':')) {
        return std::string(path, last + 1);  // "\" or "C:\"
    }
    return std::string(path, last);
}

// dir + "\" + name, without doubling a separator that dir already ends with.
inline std::string JoinPath(const std::string& dir, std::string_view name)
{
    std::string joined(dir);
    const size_t last = LastSeparator(joined.c_str());
    if (!joined.empty() && !(last != std::string_view::npos && last + 1 == joined.size())) {
        joined += '\\';
    }
    joined += name;
    return joined;
}
