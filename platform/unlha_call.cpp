// The one call into the LZH library, built on the library functions of either platform.
#include "platform.h"

namespace {

// Unlha(owner window, command line, output buffer, its size); on Windows a WINAPI function.
#ifdef _WIN32
using UnlhaEntry = int(__stdcall*)(void* owner, const char* commandLine, char* output,
                                   uint32_t outputSize);
#else
using UnlhaEntry = int (*)(void* owner, const char* commandLine, char* output, uint32_t outputSize);
#endif

}  // namespace

bool OsCallUnlha(const char* libraryName, void* owner, const char* commandLine, char* output,
                 uint32_t outputSize, int* result)
{
    OsLibrary library = OsLoadLibrary(libraryName);
    if (library == nullptr) {
        return false;
    }
    const auto unlha = reinterpret_cast<UnlhaEntry>(OsFindEntryPoint(library, "Unlha"));
    if (unlha == nullptr) {
        OsFreeLibrary(library);
        return false;
    }
    // The library's command line is in the system code page, whatever the program's is.
    const std::string line = OsSystemCodePageText(commandLine);
    const int status = unlha(owner, line.c_str(), output, outputSize);
    if (result != nullptr) {
        *result = status;
    }
    OsFreeLibrary(library);
    return true;
}
