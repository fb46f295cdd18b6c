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

// The system's profile functions write a file in UTF-16 when it begins with the byte order
// mark of UTF-16LE, and otherwise in the system code page, where a Hangul folder on a
// Japanese Windows would become "?". A file made here begins with that mark; a file of the
// system code page (one an earlier version wrote) stays so until a value it cannot hold is
// written into it, when its lines are rewritten in UTF-16 and it replaces the old one whole.
const char Utf16Mark[] = "\xFF\xFE";

enum class ProfileFile { Missing, Unicode, SystemCodePage, Unreadable };

ProfileFile ReadProfileFile(const wchar_t* path, std::string* content)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ProfileFile::Missing : ProfileFile::Unreadable;
    }
    content->clear();
    char buffer[4096];
    DWORD got = 0;
    bool read = true;
    while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        content->append(buffer, got);
    }
    CloseHandle(file);
    if (!read) {
        return ProfileFile::Unreadable;
    }
    // A mark of UTF-16 either way round, or of UTF-8, which the system reads as well.
    for (const char* mark : {Utf16Mark, "\xFE\xFF", "\xEF\xBB\xBF"}) {
        if (content->rfind(mark, 0) == 0) {
            return ProfileFile::Unicode;
        }
    }
    return content->empty() ? ProfileFile::Missing : ProfileFile::SystemCodePage;
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                           nullptr) != FALSE &&
                 written == bytes.size() && FlushFileBuffers(file) != FALSE;
    whole = CloseHandle(file) != FALSE && whole;
    if (!whole) {
        const DWORD error = GetLastError();
        DeleteFileW(path.c_str());
        SetLastError(error);
    }
    return whole;
}

// Makes the file one the profile functions write in UTF-16, when it is not one yet and the
// value about to be written has no place in the system code page.
bool MakeUnicodeProfile(const wchar_t* path, const std::wstring& written)
{
    std::string content;
    switch (ReadProfileFile(path, &content)) {
    case ProfileFile::Unicode:
        return true;
    case ProfileFile::Unreadable:
        return false;
    case ProfileFile::Missing:
        // An empty file, as the installer leaves one, is filled with the mark; the user's
        // rights on it stay as they are.
        if (content.empty() && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
            const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD done = 0;
            const bool marked = file != INVALID_HANDLE_VALUE &&
                                WriteFile(file, Utf16Mark, 2, &done, nullptr) != FALSE && done == 2;
            return file != INVALID_HANDLE_VALUE && CloseHandle(file) != FALSE && marked;
        }
        return WriteNewFile(path, std::string(Utf16Mark, 2)) || GetLastError() == ERROR_FILE_EXISTS;
    case ProfileFile::SystemCodePage:
        break;
    }
    if (FitsSystemCodePage(written)) {
        return true;
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, content.data(),
                                           static_cast<int>(content.size()), nullptr, 0);
    std::wstring lines(static_cast<size_t>(length), L'\0');
    if (length <= 0 ||
        MultiByteToWideChar(CP_ACP, 0, content.data(), static_cast<int>(content.size()),
                            lines.data(), length) != length) {
        return false;
    }
    std::string unicode(Utf16Mark, 2);
    unicode.append(reinterpret_cast<const char*>(lines.data()), lines.size() * sizeof(wchar_t));
    const std::wstring replacement = std::wstring(path) + L".velkor-new";
    DeleteFileW(replacement.c_str());  // one a run that was stopped left
    if (!WriteNewFile(replacement, unicode)) {
        return false;
    }
    // The old file's rights and attributes go over to the new one.
    if (ReplaceFileW(path, replacement.c_str(), nullptr, 0, nullptr, nullptr) == FALSE) {
        const DWORD error = GetLastError();
        DeleteFileW(replacement.c_str());
        SetLastError(error);
        return false;
    }
    return true;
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
    const WidePath wideSection(section), wideKey(key), wideValue(value);
    // A value the program could not read as it is stored (a Hangul folder, read by
    // velkor.exe) and now writes back as it read it is left as it is stored.
    if (ProgramCodePage != CP_UTF8) {
        std::wstring stored(PathBufferSize * 2, L'\0');
        const DWORD read = GetPrivateProfileStringW(wideSection, wideKey, L"", stored.data(),
                                                    static_cast<DWORD>(stored.size()), path);
        stored.resize(read);
        std::string narrow;
        if (!NarrowOf(stored, &narrow) && ShownNarrow(stored) == value) {
            return true;
        }
    }
    if (!MakeUnicodeProfile(path, wideSection.wide + wideKey.wide + wideValue.wide)) {
        return false;
    }
    return SYS(WritePrivateProfileStringW)(wideSection, wideKey, wideValue, path) != FALSE;
}
