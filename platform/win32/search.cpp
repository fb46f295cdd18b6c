// Searching a directory for names that match a pattern (the system's own matching, always
// without regard to case, put in name order), and what a name stands for, on Windows.
#include "listing_order.h"
#include "platform.h"
#include "system_call_table.h"
#include "win32_helpers.h"

#include <algorithm>

namespace {

size_t CharacterLength(const char* text)
{
    return IsDBCSLeadByte(static_cast<BYTE>(*text)) && text[1] != '\0' ? 2 : 1;
}

// The long name against the pattern, a character at a time, both in capitals. The system's
// search also matches the short 8.3 name, and with it "*.mid" finds "song.midi" (SONG~1.MID)
// wherever the volume keeps short names.
bool LongNameMatches(const char* pattern, const char* name)
{
    std::string upperPattern(pattern);
    std::string upperName(name);
    CharUpperBuffA(upperPattern.data(), static_cast<DWORD>(upperPattern.size()));
    CharUpperBuffA(upperName.data(), static_cast<DWORD>(upperName.size()));
    const char* p = upperPattern.c_str();
    const char* n = upperName.c_str();
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            star = p++;
            resume = n;
            continue;
        }
        const size_t length = CharacterLength(n);
        if (*p == '?' ||
            (*p != '\0' && CharacterLength(p) == length && std::memcmp(p, n, length) == 0)) {
            p += *p == '?' ? 1 : length;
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
    while (*p == '*') {
        ++p;
    }
    return *p == '\0';
}

}  // namespace

bool OsListDirectory(const char* directory, const char* pattern, OsNameCase /*nameCase*/,
                     std::vector<std::string>* names, std::vector<bool>* plainFiles)
{
    names->clear();
    if (plainFiles != nullptr) plainFiles->clear();
    const std::string dir = directory[0] != '\0' ? directory : ".";
    WIN32_FIND_DATAA found;
    const HANDLE search = SYS(FindFirstFileA)(JoinPath(dir, pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    std::vector<std::pair<std::string, bool>> matches;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0 &&
            LongNameMatches(pattern, found.cFileName)) {
            const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            matches.emplace_back(found.cFileName, (found.dwFileAttributes & notPlain) == 0);
        }
    } while (SYS(FindNextFileA)(search, &found));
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
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    facts->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Opened through any reparse point, for the identity of what it leads to.
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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
    const HANDLE folder = SYS(CreateFileA)(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, flags, nullptr);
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
