// Searching a directory for names that match a pattern (the system's own matching, always
// without regard to case, put in name order), and what a name stands for, on Windows.
#include "listing_order.h"
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <algorithm>
#include <cwchar>

namespace {

// The number of UTF-16 units of the character at text: two for a surrogate pair.
size_t CharacterLength(const wchar_t* text)
{
    return IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]) ? 2 : 1;
}

// The long name against the pattern, a character at a time, both in capitals. The system's
// search also matches the short 8.3 name, and with it "*.mid" finds "song.midi" (SONG~1.MID)
// wherever the volume keeps short names.
bool LongNameMatches(std::wstring pattern, std::wstring name)
{
    CharUpperBuffW(pattern.data(), static_cast<DWORD>(pattern.size()));
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    const wchar_t* p = pattern.c_str();
    const wchar_t* n = name.c_str();
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*n != L'\0') {
        if (*p == L'*') {
            star = p++;
            resume = n;
            continue;
        }
        const size_t length = CharacterLength(n);
        if (*p == L'?' ||
            (*p != L'\0' && CharacterLength(p) == length && std::wmemcmp(p, n, length) == 0)) {
            p += *p == L'?' ? 1 : length;
            n += length;
            continue;
        }
        if (star == nullptr) {
            return false;
        }
        p = star + 1;
        resume += CharacterLength(resume);
        n = resume;
    }
    while (*p == L'*') {
        ++p;
    }
    return *p == L'\0';
}

}  // namespace

bool OsListDirectory(const char* directory, const char* pattern, OsNameCase /*nameCase*/,
                     std::vector<std::string>* names, std::vector<bool>* plainFiles)
{
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    const std::string dir = directory[0] != '\0' ? directory : ".";
    const std::wstring widePattern = WideOf(pattern);
    WIN32_FIND_DATAW found;
    const HANDLE search = SYS(FindFirstFileW)(WidePath(JoinPath(dir, pattern).c_str()), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    std::vector<std::pair<std::string, bool>> matches;
    std::string name;
    do {
        // A name the system code page cannot hold is listed with "?" where a character has no
        // place, as Windows lists it: no file has such a name, so it fails to open and the
        // user is told. In UTF-8 only an unpaired surrogate has no place, and its stand-in
        // could be another file's name: such a name is passed over.
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0 &&
            LongNameMatches(widePattern, found.cFileName)) {
            if (!NarrowOf(found.cFileName, &name)) {
                if (ProgramCodePage == CP_UTF8) continue;
                name = ShownNarrow(found.cFileName);
            }
            const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            matches.emplace_back(name, (found.dwFileAttributes & notPlain) == 0);
        }
    } while (SYS(FindNextFileW)(search, &found));
    const DWORD error = GetLastError();
    SYS(FindClose)(search);
    if (error != ERROR_NO_MORE_FILES) {
        SetLastError(error);
        return false;
    }
    PutListingInOrder(matches, names, plainFiles);
    return true;
}

bool OsGetFileFacts(const char* path, OsFileFacts* facts)
{
    *facts = OsFileFacts{};
    const std::wstring wide = WideOf(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    facts->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Opened through any reparse point, for the identity of what it leads to.
    const HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return true;  // a link whose target is missing
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (known) {
        facts->isDirectory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts->device = information.dwVolumeSerialNumber;
        facts->node =
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    return true;
}

// ---- Folders held open ----
//
// Windows has no calls relative to a directory handle for the paths this layer uses: a held
// folder is opened without sharing its deletion, which keeps anyone from renaming or removing
// it while it is held, and its files are reached by their paths.

namespace {

// The folder at path, refusing a reparse point unless followLinks.
OsFolder OpenFolder(const char* path, bool followLinks)
{
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE folder = SYS(CreateFileW)(
        WidePath(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return OsNoFolder;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const DWORD refused = followLinks ? 0 : FILE_ATTRIBUTE_REPARSE_POINT;
    if (!SYS(GetFileInformationByHandle)(folder, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & refused) != 0) {
        SYS(CloseHandle)(folder);
        SetLastError(ERROR_DIRECTORY);
        return OsNoFolder;
    }
    return reinterpret_cast<OsFolder>(folder);
}

}  // namespace

OsFolder OsOpenFolder(const char* path)
{
    return OpenFolder(path, true);
}

OsFolder OsOpenFolderIn(OsFolder /*parent*/, const char* parentPath, const char* name,
                        bool followLinks)
{
    return OpenFolder(JoinPath(parentPath, name).c_str(), followLinks);
}

bool OsCreateFolderIn(OsFolder /*parent*/, const char* parentPath, const char* name)
{
    return SYS(CreateDirectoryW)(WidePath(JoinPath(parentPath, name).c_str()), nullptr) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

bool OsCloseFolder(OsFolder folder)
{
    return SYS(CloseHandle)(reinterpret_cast<HANDLE>(folder)) != 0;
}

bool OsListFolder(OsFolder /*folder*/, const char* path, std::vector<std::string>* names,
                  std::vector<bool>* plainFiles)
{
    return OsListDirectory(path, "*", OsNameCaseNative, names, plainFiles);
}

bool OsGetFactsIn(OsFolder /*folder*/, const char* path, const char* name, OsFileFacts* facts)
{
    return OsGetFileFacts(JoinPath(path, name).c_str(), facts);
}

bool OsGetFolderFacts(OsFolder folder, OsFileFacts* facts)
{
    *facts = OsFileFacts{};
    BY_HANDLE_FILE_INFORMATION information;
    if (!SYS(GetFileInformationByHandle)(reinterpret_cast<HANDLE>(folder), &information)) {
        return false;
    }
    facts->isDirectory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts->device = information.dwVolumeSerialNumber;
    facts->node =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

void OsWorkInFolder(const char* /*folderPath*/, OsFolder /*folder*/, bool /*followLinks*/)
{
}
