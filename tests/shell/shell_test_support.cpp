/*
 * Sets up the state that the shell's tests share and gives them their helpers for text, windows
 * and files. The environment object registers itself during static initialisation, and its SetUp
 * runs before the first test, filling Instance, the title and the caption and turning the settings
 * file to a fresh directory. ShiftJis goes through Wide, so both start from the UTF-8 of the test
 * sources.
 */
#include "shell_test_support.h"

#include "settings.h"
#include "shell.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class ShellEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        Instance = GetModuleHandleA(nullptr);
        LoadStringA(Instance, 6, TitleText, sizeof TitleText);
        LoadStringA(Instance, 11, CaptionText, sizeof CaptionText);
        // Settings written by a test go to a file of the test run, not beside the program.
        std::string ini = FreshDirectory("velkor-shell-settings") + "velkor.ini";
        SetSettingsFileOverride(ini.c_str());
    }
};

// GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

std::wstring Wide(const char* utf8)
{
    // With -1 as length the count includes the closing zero, which is cut off again below.
    // MB_ERR_INVALID_CHARS makes broken UTF-8 give length 0 and so an empty string.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return wide;
}

std::string ShiftJis(const char* utf8)
{
    std::wstring wide = Wide(utf8);
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(932, 0, wide.c_str(), -1, text.data(), length, nullptr, &lossy);
    // A character that code page 932 lacks would be replaced silently, and the test would then
    // compare with the wrong text.
    EXPECT_FALSE(lossy) << "not representable in code page 932: " << utf8;
    text.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
    return text;
}

HWND CreateHiddenParent()
{
    // A window class can be registered only once per process, while many tests call this.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = PlainWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VelkorTestParent";
        registered = RegisterClassA(&windowClass) != 0;
    }
    return CreateWindowExA(0, "VelkorTestParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

std::string FreshDirectory(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (int attempt = 0;; ++attempt) {
        std::string path = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(attempt) + "\\";
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        // Only a name already in use is worth another number. Any other error would repeat without
        // end.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << path;
            return path;
        }
    }
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteTextFile(const std::string& path, const char* text)
{
    // Binary mode keeps line ends as the caller wrote them.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text, file);
    std::fclose(file);
}
