// The program's code page on Windows: the system's by default, as the window program's dialogs
// and its users' settings files have it, or UTF-8, which names every file a volume can hold.
// The system itself is called with UTF-16 throughout, so neither choice loses a name on the
// way in; what leaves the program for a console, a pipe or a file is converted at the edge.
#include "platform.h"
#include "win32_helpers.h"

#include <io.h>
#include <shellapi.h>

#include <algorithm>

UINT ProgramCodePage = CP_ACP;

void OsUseUtf8()
{
    ProgramCodePage = CP_UTF8;
}

std::wstring WideOf(std::string_view text)
{
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(ProgramCodePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(ProgramCodePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

namespace {

// UTF-16 in a code page; with exact, false for a character that has no place in it (no
// best fit: a lookalike of a separator must never stand for one).
bool Narrow(UINT codePage, std::wstring_view wide, bool exact, std::string* text)
{
    text->clear();
    if (wide.empty()) return true;
    const int size = static_cast<int>(wide.size());
    const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
    const DWORD flags = utf8 ? (exact ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyOut = utf8 ? nullptr : &lossy;
    const int length =
        WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, lossyOut);
    if (length <= 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    text->resize(static_cast<size_t>(length));
    WideCharToMultiByte(codePage, flags, wide.data(), size, text->data(), length, nullptr,
                        lossyOut);
    if (exact && lossy) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return true;
}

std::string Recoded(UINT from, UINT to, std::string_view text)
{
    if (from == to || text.empty()) return std::string(text);
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return std::string(text);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, wide.data(), length);
    std::string out;
    Narrow(to, wide, false, &out);
    return out;
}

// The console's code page, which a program reading the output of this one expects too; the
// system's when there is no console.
UINT OutputCodePage()
{
    const UINT console = GetConsoleOutputCP();
    return console != 0 ? console : GetACP();
}

}  // namespace

bool NarrowOf(std::wstring_view wide, std::string* text)
{
    return Narrow(ProgramCodePage, wide, true, text);
}

std::string ShownNarrow(std::wstring_view wide)
{
    std::string text;
    Narrow(ProgramCodePage, wide, false, &text);
    return text;
}

bool FitsSystemCodePage(std::wstring_view wide)
{
    std::string text;
    return Narrow(CP_ACP, wide, true, &text);
}

bool CopyWideToBuffer(char* out, size_t size, std::wstring_view wide)
{
    std::string text;
    return NarrowOf(wide, &text) && CopyToBuffer(out, size, text);
}

std::wstring ShortPathOf(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (length >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    return length > 0 && length < MAX_PATH ? std::wstring(shortPath, length) : std::wstring();
}

std::vector<std::string> OsProgramArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(ShownNarrow(words[i]));
    LocalFree(words);
    return arguments;
}

std::string OsUtf8Text(std::string_view text)
{
    return Recoded(ProgramCodePage, CP_UTF8, text);
}

std::string OsTextOfUtf8(std::string_view utf8)
{
    return Recoded(CP_UTF8, ProgramCodePage, utf8);
}

std::string OsSystemCodePageText(std::string_view text)
{
    return Recoded(ProgramCodePage, CP_ACP, text);
}

bool OsWriteText(FILE* stream, std::string_view text, bool utf8Bytes)
{
    if (text.empty()) return true;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console shows characters, whatever its code page: every name comes out whole.
        if (fflush(stream) != 0) return false;
        const std::wstring wide = WideOf(text);
        for (size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            size_t chunk = std::min<size_t>(wide.size() - done, 8192);
            // A surrogate pair goes to the console whole.
            if (chunk > 1 && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
            if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(chunk), &written,
                               nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }
    const std::string bytes =
        Recoded(ProgramCodePage, utf8Bytes ? CP_UTF8 : OutputCodePage(), text);
    return fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}
