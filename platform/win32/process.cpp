// Programs on Windows: the program associated with a document, starting a program through the
// shell's "open", with each of its arguments quoted, this process's own identifier, and the
// objects each thread ends as it ends.
#include "platform.h"
#include "win32_helpers.h"

#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One argument as the C runtime's command-line parser reads it back: in quotation marks,
// with backslashes doubled where they come before a quotation mark.
std::wstring QuoteArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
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
        const DWORD attributes = GetFileAttributesW(WidePath(program));
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    wchar_t found[MAX_PATH];
    return SearchPathW(nullptr, WidePath(program), L".exe", MAX_PATH, found, nullptr) > 0;
}

}  // namespace

bool OsFindAssociatedProgram(const char* document, char* out, size_t size)
{
    wchar_t program[MAX_PATH] = L"";
    const INT_PTR result =
        reinterpret_cast<INT_PTR>(FindExecutableW(WidePath(document), L"\\", program));
    if (result <= 32 || program[0] == L'\0') {
        SetLastError(ERROR_NO_ASSOCIATION);
        return false;
    }
    return CopyWideToBuffer(out, size, program);
}

bool OsStartProgram(const std::vector<std::string>& words)
{
    if (words.empty() || !ProgramExists(words[0].c_str())) {
        return false;
    }
    std::wstring parameters;
    for (size_t i = 1; i < words.size(); ++i) {
        if (i > 1) parameters += L' ';
        parameters += QuoteArgument(WideOf(words[i]));
    }
    const INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", WidePath(words[0].c_str()), parameters.c_str(), nullptr, SW_SHOW));
    return result > 32;
}

unsigned long OsProcessId()
{
    return GetCurrentProcessId();
}

namespace {

// The objects of one thread, kept in a fiber-local slot whose callback the system calls with
// them as the thread ends: nothing of the thread's own storage is read then.
struct ThreadObjects {
    std::vector<std::pair<void*, void (*)(void*)>> objects;
};

void WINAPI EndThreadObjects(void* data)
{
    auto* const ends = static_cast<ThreadObjects*>(data);
    for (auto object = ends->objects.rbegin(); object != ends->objects.rend(); ++object)
        object->second(object->first);
    delete ends;
}

}  // namespace

void OsEndWithThread(void* object, void (*end)(void*))
{
    static const DWORD slot = FlsAlloc(EndThreadObjects);
    if (slot == FLS_OUT_OF_INDEXES) {
        return;  // kept until the program ends
    }
    auto* ends = static_cast<ThreadObjects*>(FlsGetValue(slot));
    if (ends == nullptr) {
        ends = new ThreadObjects;
        if (!FlsSetValue(slot, ends)) {
            delete ends;
            return;
        }
    }
    ends->objects.emplace_back(object, end);
}
