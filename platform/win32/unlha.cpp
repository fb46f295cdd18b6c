// unlha32.dll: the LZH library shipped beside the Windows programs, loaded at run time and
// called through its entry point Unlha. Names go to the system as UTF-16, read from the
// system's code page as the program's own paths are, so the name judged here is the name the
// file gets. A member's name is made one that Windows keeps as a plain file in the destination
// folder: no character of it can be a separator, a drive or a stream (":"), trailing dots and
// blanks (which Windows drops) are dropped, and a device's name (NUL, CON, COM1...) is never
// used as it stands. Every file is created new and never through a link already there.
#include "unlha_library.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

extern "C" __declspec(dllexport) int WINAPI
    Unlha(HWND owner, LPCSTR commandLine, LPSTR output, DWORD outputSize);

struct UnlhaDestination {
    std::wstring path;  // ends with a separator
};

struct UnlhaMemberFile {
    HANDLE handle;
    std::wstring path;
};

namespace {

std::wstring Wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

bool IsForbiddenInName(wchar_t c)
{
    return c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with the superscript digits) and the console's
// CONIN$ and CONOUT$ name devices whatever extension follows them.
bool IsDeviceName(const std::wstring& name)
{
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (wchar_t& c : stem) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" || stem == L"CONIN$" ||
        stem == L"CONOUT$") {
        return true;
    }
    if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) {
        return false;
    }
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
}

// The name a member's file gets on Windows; empty when nothing of the name is left.
std::wstring WindowsFileName(const std::string& memberName)
{
    std::wstring name = Wide(memberName);
    for (wchar_t& c : name) {
        if (IsForbiddenInName(c)) {
            c = L'_';
        }
    }
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) {
        name.pop_back();
    }
    if (!name.empty() && IsDeviceName(name)) {
        name.insert(0, 1, L'_');
    }
    return name;
}

}  // namespace

FILE* OpenArchiveFile(const std::string& path)
{
    return _wfopen(Wide(path).c_str(), L"rb");
}

UnlhaDestination* OpenUnlhaDestination(const std::string& path)
{
    std::wstring wide = Wide(path);
    const DWORD attributes =
        wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return nullptr;
    }
    if (wide.back() != L'\\' && wide.back() != L'/') {
        wide += L'\\';
    }
    return new UnlhaDestination{wide};
}

void CloseUnlhaDestination(UnlhaDestination* destination)
{
    delete destination;
}

MemberFileCreation CreateMemberFile(UnlhaDestination* destination, const std::string& name,
                                    UnlhaMemberFile** file)
{
    const std::wstring fileName = WindowsFileName(name);
    if (fileName.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return MemberFileCreation::Failed;
    }
    const std::wstring path = destination->path + fileName;
    // CREATE_NEW fails on any name already there; FILE_FLAG_OPEN_REPARSE_POINT keeps a link
    // from being followed even so.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        SetLastError(error);
        return taken ? MemberFileCreation::NameTaken : MemberFileCreation::Failed;
    }
    *file = new UnlhaMemberFile{handle, path};
    return MemberFileCreation::Created;
}

bool WriteMemberFile(UnlhaMemberFile* file, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file->handle, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool FinishMemberFile(UnlhaMemberFile* file, bool keep)
{
    const bool closed = CloseHandle(file->handle) != FALSE;
    if (!keep || !closed) {
        DeleteFileW(file->path.c_str());
    }
    delete file;
    return closed;
}

int WINAPI Unlha(HWND /*owner*/, LPCSTR commandLine, LPSTR output, DWORD outputSize)
{
    return RunUnlha(commandLine, output, outputSize);
}
