// Small helpers shared by the Win32 files of the platform layer.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "shift_jis.h"

// The code page of the program's paths and texts: the system's (CP_ACP), or UTF-8 once the
// program chose it with OsUseUtf8. The system is always called with UTF-16.
extern UINT ProgramCodePage;

// A path or text of the program's code page in UTF-16.
std::wstring WideOf(std::string_view text);

// A path of the program's code page as the system takes it, for the length of one call.
struct WidePath {
    explicit WidePath(const char* path) : wide(WideOf(path)) {}
    operator const wchar_t*() const { return wide.c_str(); }
    std::wstring wide;
};

// A UTF-16 name in the program's code page; false when a character of it has no place there
// (a Hangul name in Shift-JIS, an unpaired surrogate), so that no lookalike is ever opened.
bool NarrowOf(std::wstring_view wide, std::string* text);

// The same, with a stand-in character for what has no place, for texts that are only shown.
std::string ShownNarrow(std::wstring_view wide);

// True when every character of the name has a place in the system code page.
bool FitsSystemCodePage(std::wstring_view wide);

// Copies a UTF-16 name in the program's code page into a caller's buffer.
bool CopyWideToBuffer(char* out, size_t size, std::wstring_view wide);

// The short (8.3) name of an existing file or folder; empty when it has none.
std::wstring ShortPathOf(const std::wstring& path);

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

// True where a two-byte character of the program's code page starts (Shift-JIS, say).
inline bool StartsSystemPair(const char* at)
{
    // No byte of a UTF-8 character is ever an ASCII one.
    return ProgramCodePage != CP_UTF8 && IsDBCSLeadByte(static_cast<BYTE>(*at)) != 0;
}

// The byte offset of the last path separator that is a character of its own, or npos.
// The second byte of a two-byte character (Shift-JIS 0x5C, say) is never taken for one.
inline size_t LastSeparator(const char* path)
{
    return LastSeparatorOf(path, "\\/", StartsSystemPair);
}
