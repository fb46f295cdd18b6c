// Programs on Windows: the program associated with a document, starting a program through the
// shell's "open", with each of its arguments quoted, and this process's own identifier.
#include "platform.h"
#include "win32_helpers.h"

#include <shellapi.h>

#include <string>

namespace {

// One argument as the C runtime's command-line parser reads it back: in quotation marks,
// with backslashes doubled where they come before a quotation mark.
std::string QuoteArgument(const char* argument)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char* p = argument; *p != '\0'; ++p) {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
            // A two-byte character, whose second byte may be 0x5C: no backslash.
            quoted.append(backslashes, '\\');
            backslashes = 0;
            quoted += *p++;
            quoted += *p;
            continue;
        }
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (*p == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += *p;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// The shell shows its own error box for a program it cannot find; looking first lets the
// caller show the program's message instead.
bool ProgramExists(const char* program)
{
    if (program == nullptr || program[0] == '\0') {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (LastSeparator(program) != std::string::npos || std::strchr(program, ':') != nullptr) {
        const DWORD attributes = GetFileAttributesA(program);
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    char found[MAX_PATH];
    return SearchPathA(nullptr, program, ".exe", MAX_PATH, found, nullptr) > 0;
}

}  // namespace

bool OsFindAssociatedProgram(const char* document, char* out, size_t size)
{
    char program[MAX_PATH] = "";
    const INT_PTR result = reinterpret_cast<INT_PTR>(FindExecutableA(document, "\\", program));
    if (result <= 32 || program[0] == '\0') {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
    return CopyToBuffer(out, size, program);
}

bool OsStartProgram(const std::vector<std::string>& words)
{
    if (words.empty() || !ProgramExists(words[0].c_str())) {
        return false;
    }
    std::string parameters;
    for (size_t i = 1; i < words.size(); ++i) {
        if (i > 1) parameters += ' ';
        parameters += QuoteArgument(words[i].c_str());
    }
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", words[0].c_str(), parameters.c_str(), nullptr, SW_SHOW));
    return result > 32;
}

unsigned long OsProcessId()
{
    return GetCurrentProcessId();
}
