// Libraries loaded at run time on Windows.
#include "platform.h"
#include "win32_helpers.h"

#include <string>

const char OsUnlhaLibraryName[] = "unlha32.dll";

OsLibrary OsLoadLibrary(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    if (LastSeparator(name) != std::string::npos) {
        return LoadLibraryW(WidePath(name));
    }
    char dir[MAX_PATH];
    if (OsGetProgramDirectory(dir, sizeof dir)) {
        const std::string besideProgram = JoinPath(dir, name);
        if (HMODULE library = LoadLibraryW(WidePath(besideProgram.c_str()))) {
            return library;
        }
    }
    // The system directories, but never the current directory: that is the user's music
    // folder while a conversion runs, and a DLL of the same name there must not be loaded.
    return LoadLibraryExW(WidePath(name), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* OsFindEntryPoint(OsLibrary library, const char* name)
{
    if (library == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void OsFreeLibrary(OsLibrary library)
{
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}
