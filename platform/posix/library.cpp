// Libraries loaded at run time on POSIX.
#include "platform.h"
#include "posix_helpers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

const char OsUnlhaLibraryName[] = "libvelkor-unlha.so";

namespace {

// Tries the directories the dynamic linker searches for the program itself: its run path
// and LD_LIBRARY_PATH among them. dlopen would search them too, but only for the object
// that calls it, and an interposed dlopen (a sanitizer's, say) is then the caller.
OsLibrary LoadFromProgramSearchPath(const char* name)
{
#ifndef RTLD_DI_SERINFO
    // A C library that cannot tell the linker's search path (WebAssembly's, say) loads nothing.
    (void)name;
    return nullptr;
#else
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size;
    if (program == nullptr) {
        return nullptr;
    }
    auto* info = dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0
                     ? static_cast<Dl_serinfo*>(std::malloc(size.dls_size))
                     : nullptr;
    if (info == nullptr) {
        dlclose(program);
        return nullptr;
    }
    OsLibrary library = nullptr;
    *info = size;
    if (dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt && library == nullptr; ++i) {
            const std::string path = JoinPath(info->dls_serpath[i].dls_name, name);
            if (access(path.c_str(), F_OK) == 0) {
                library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        }
    }
    std::free(info);
    dlclose(program);
    return library;
#endif
}

}  // namespace

OsLibrary OsLoadLibrary(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    if (std::strchr(name, '/') == nullptr) {
        // Beside the program first, as Windows looks in the program's directory first; then
        // where an installed program keeps its own libraries (PREFIX/lib/velkor for
        // PREFIX/bin/velkor), wherever the prefix was put.
        char dir[PATH_MAX];
        if (OsGetProgramDirectory(dir, sizeof dir)) {
            for (const std::string& candidate :
                 {JoinPath(dir, name),
                  JoinPath(JoinPath(dir, VELKOR_LIBRARY_FROM_PROGRAM), name)}) {
                if (access(candidate.c_str(), F_OK) == 0) {
                    if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                        return library;
                    }
                }
            }
        }
        if (OsLibrary library = LoadFromProgramSearchPath(name)) {
            return library;
        }
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* OsFindEntryPoint(OsLibrary library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void OsFreeLibrary(OsLibrary library)
{
    if (library != nullptr) {
        dlclose(library);
    }
}
