// The main window's procedure and the panel's, with the panel created from its template.
#include "job.h"
#include "resource.h"
#include "settings.h"
#include "shell.h"
#include "shell_test_support.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The wParam of each WM_COMMAND the recorder window got, in order of arrival. It is a global
// because a window procedure has no parameter for data of the test's own.
std::vector<WPARAM> ReceivedCommands;

// Takes the place of the main window's procedure when only the commands matter: each WM_COMMAND is
// noted and goes no further, so nothing is converted and no dialog opens.
LRESULT CALLBACK CommandRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        ReceivedCommands.push_back(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateWindowWith(WNDPROC procedure, const char* className)
{
    // Registering a class name a second time fails and leaves the first registration in force.
    // That is harmless only because each name used here goes with one procedure:
    // VelkorTestRecorder with CommandRecorder, VelkorTestMain with MainWndProc. A new procedure
    // needs a new name.
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = Instance;
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    return CreateWindowExA(WS_EX_ACCEPTFILES, className, "",
                           WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 486,
                           142, nullptr, nullptr, Instance, nullptr);
}

// Reads the panel's control, not Settings.smffile, so that a test can tell what is shown from what
// is stored.
std::string PathField()
{
    char text[MAX_PATH];
    GetDlgItemTextA(MainPanel, IDC_PATH, text, sizeof text);
    return text;
}

// A drop as the shell hands it to the window: a DROPFILES block with the names one after
// another, each ended by a NUL, and an empty name at the end.
HDROP MakeDrop(const std::vector<std::string>& names)
{
    // The extra byte is the empty name at the end. A single name of 14 characters such as
    // C:\music\A.MID takes sizeof(DROPFILES) + 1 + 15 bytes.
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& name : names) size += name.size() + 1;
    // The zero fill is needed: the copy below leaves out the NULs, so they come from here. It also
    // leaves fWide at 0, which marks the names as ANSI.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    char* block = static_cast<char*>(GlobalLock(memory));
    // pFiles is an offset from the start of the block, not a pointer.
    reinterpret_cast<DROPFILES*>(block)->pFiles = sizeof(DROPFILES);
    char* next = block + sizeof(DROPFILES);
    for (const std::string& name : names) {
        std::memcpy(next, name.c_str(), name.size());
        next += name.size() + 1;
    }
    GlobalUnlock(memory);
    // The block is not freed here. The handle goes out with WM_DROPFILES, whose receiver releases
    // it by the rules of the shell.
    return static_cast<HDROP>(memory);
}

// Takes any WM_QUIT left by a destroyed main window out of the thread's queue. Left there, it
// would end the message loop of a later test in the same process.
void DrainQuitMessage()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(&Settings);
        std::strcpy(Settings.smffile, "C:\\start\\first.mid");
        // Shutting the window down removes a claimed work directory, so a test that wants this
        // must set the flag after SetUp.
        WorkDirectoryClaimed = false;
    }
    void CreatePanelIn(HWND window)
    {
        // Set first because the panel is created as its child. An ASSERT that fails here leaves
        // only this helper, not the calling test.
        MainWindow = window;
        ASSERT_NE(MainWindow, nullptr);
        MainPanel =
            CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_PANEL), MainWindow, PanelDlgProc, 0);
        ASSERT_NE(MainPanel, nullptr);
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves, so the handle may no longer name a window by
        // now.
        if (MainWindow != nullptr && IsWindow(MainWindow)) DestroyWindow(MainWindow);
        MainWindow = nullptr;
        MainPanel = nullptr;
        DrainQuitMessage();
    }
};

TEST_F(MainWindowTest, PanelShowsTheStoredPathAndTurnsItsButtonsIntoCommands)
{
    CreatePanelIn(CreateWindowWith(CommandRecorder, "VelkorTestRecorder"));
    EXPECT_EQ(PathField(), "C:\\start\\first.mid");

    // Drops whatever the controls sent while the panel was being created; only the clicks below
    // are to be counted.
    ReceivedCommands.clear();
    for (int button : {IDOK, IDCANCEL, IDC_BROWSE_SOURCE, IDC_OPTIONS, IDC_PATH, 1016})
        SendMessageA(MainPanel, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    // Six clicks give four commands, in the order of the first four buttons: IDC_PATH and 1016
    // must send nothing on.
    EXPECT_EQ(ReceivedCommands, (std::vector<WPARAM>{153, 152, 151, 155}));
}

TEST_F(MainWindowTest, DropFillsThePathFieldWithAMidiFileOrArchiveOnly)
{
    CreatePanelIn(CreateWindowWith(MainWndProc, "VelkorTestMain"));
    // The rows run in order on one panel, so a refused drop is expected to leave the path of the
    // last accepted one: c.midi still shows b.Lzh. With several names only the first counts: e.txt
    // before f.mid is refused, h.mid before i.txt is taken.
    struct Case {
        std::vector<std::string> names;
        std::string field;
    } cases[] = {
        {{"C:\\music\\A.MID"}, "C:\\music\\A.MID"},
        {{"C:\\music\\b.Lzh"}, "C:\\music\\b.Lzh"},
        {{"C:\\music\\c.midi"}, "C:\\music\\b.Lzh"},
        {{"C:\\music\\d.txt"}, "C:\\music\\b.Lzh"},
        {{"C:\\music\\noextension"}, "C:\\music\\b.Lzh"},
        {{"C:\\other\\e.txt", "C:\\other\\f.mid", "C:\\other\\g.mid"}, "C:\\music\\b.Lzh"},
        {{"C:\\other\\h.mid", "C:\\other\\i.txt", "C:\\other\\j.lzh"}, "C:\\other\\h.mid"},
        {{ShiftJis("C:\\曲\\ソナタ.mid")}, ShiftJis("C:\\曲\\ソナタ.mid")},
    };
    for (const Case& c : cases) {
        SendMessageA(MainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.names)), 0);
        EXPECT_EQ(PathField(), c.field) << c.names.front();
    }
    EXPECT_STREQ(Settings.smffile, "C:\\start\\first.mid") << "a drop changed the settings";
}

TEST_F(MainWindowTest, ShutDownStoresPathAndPositionAndRemovesTheWorkDirectory)
{
    CreatePanelIn(CreateWindowWith(MainWndProc, "VelkorTestMain"));
    std::string work = FreshDirectory("velkor-shell-work");
    // With a file in it the directory cannot be removed until it has been emptied, so this covers
    // the deletion of its contents too.
    WriteTextFile(work + "left-by-a-conversion.mid", "MThd");
    std::snprintf(WorkDirectory, sizeof WorkDirectory, "%s", work.c_str());
    WorkDirectoryClaimed = true;
    SetDlgItemTextA(MainPanel, IDC_PATH, "C:\\typed\\*.mid");
    // A negative x is a valid position, left of the primary screen, and shows that the sign
    // survives storing.
    MoveWindow(MainWindow, -12, 34, 300, 100, FALSE);

    // DestroyWindow sends WM_DESTROY before it returns, so the results can be checked at once.
    DestroyWindow(MainWindow);
    EXPECT_STREQ(Settings.smffile, "C:\\typed\\*.mid");
    EXPECT_EQ(Settings.xpos, -12);
    EXPECT_EQ(Settings.ypos, 34);
    EXPECT_FALSE(Exists(work)) << work;
    EXPECT_EQ(MainPanel, nullptr);
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));

    // Written through the profile API, as the next start reads them.
    char file[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(file, sizeof file));
    char text[MAX_PATH];
    GetPrivateProfileStringA("velkor", "smffile", "", text, sizeof text, file);
    EXPECT_STREQ(text, "C:\\typed\\*.mid");
    // The profile API returns an unsigned number, 4294967284 for -12; the cast brings the sign
    // back.
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("velkor", "xpos", 0, file)), -12);
    EXPECT_EQ(GetPrivateProfileIntA("velkor", "ypos", 0, file), 34u);
}

// velkor-cli.exe stores a folder setting of any name in UTF-16; the window program, whose
// code page has no place for a Hangul name, starts and quits without losing it, and what it
// does change is stored.
TEST_F(MainWindowTest, StartAndQuitKeepAPathStoredThatTheCodePageCannotHold)
{
    char file[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(file, sizeof file));
    const std::wstring hangul = Wide("C:\\노래\\out.mid");
    // The byte order mark makes the profile functions treat the file as UTF-16. Without it they
    // would read it in the ANSI code page and the Hangul name would not come through.
    const std::wstring stored = L"\uFEFF[velkor]\r\nnewmiddir=" + hangul + L"\r\nxpos=5\r\n";
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(out, stored.data(), static_cast<DWORD>(stored.size() * 2), &written, nullptr));
    CloseHandle(out);

    // Replaces the defaults from SetUp with the file's values, as a start of the program would.
    LoadSettings();
    CreatePanelIn(CreateWindowWith(MainWndProc, "VelkorTestMain"));
    MoveWindow(MainWindow, 70, 80, 300, 100, FALSE);
    SetDlgItemTextA(MainPanel, IDC_PATH, ShiftJis("C:\\曲\\a.mid").c_str());
    DestroyWindow(MainWindow);

    wchar_t text[MAX_PATH];
    // Read through the wide function: the ANSI one would convert the name to the code page and
    // lose the very characters being checked.
    GetPrivateProfileStringW(L"velkor", L"newmiddir", L"", text, MAX_PATH, Wide(file).c_str());
    EXPECT_EQ(std::wstring(text), hangul);
    // 70 comes from MoveWindow and replaces the 5 written above, so the quit did write to this
    // file.
    EXPECT_EQ(GetPrivateProfileIntA("velkor", "xpos", 0, file), 70u);
    GetPrivateProfileStringW(L"velkor", L"smffile", L"", text, MAX_PATH, Wide(file).c_str());
    EXPECT_EQ(std::wstring(text), Wide("C:\\曲\\a.mid"));
    // Later tests must not find this file's values.
    DeleteFileA(file);
}

TEST_F(MainWindowTest, ShutDownLeavesTheTemporaryDirectoryAloneWhenNoWorkDirectoryWasMade)
{
    CreatePanelIn(CreateWindowWith(MainWndProc, "VelkorTestMain"));
    std::string temp = FreshDirectory("velkor-shell-temp");
    WriteTextFile(temp + "someone-elses.tmp", "x");
    std::snprintf(WorkDirectory, sizeof WorkDirectory, "%s", temp.c_str());
    // The directory is named but not claimed, which alone must keep the shutdown from deleting it.
    WorkDirectoryClaimed = false;
    DestroyWindow(MainWindow);
    EXPECT_TRUE(Exists(temp + "someone-elses.tmp"));
}

// The convert command names each match by the path: the process's current directory is
// nobody's business but the user's.
TEST_F(MainWindowTest, ConvertLeavesTheCurrentDirectoryAlone)
{
    CreatePanelIn(CreateWindowWith(MainWndProc, "VelkorTestMain"));
    std::string directory = FreshDirectory("velkor-shell-convert");
    // Neither pattern matches a file: the first has an existing directory, the second a missing
    // one.
    for (std::string pattern :
         {directory + "nothing*.mid", std::string("C:\\no such directory\\*.mid")}) {
        SetDlgItemTextA(MainPanel, IDC_PATH, pattern.c_str());
        // Set anew for each pattern, so that a change made by one conversion cannot hide in the
        // next.
        SetCurrentDirectoryA("C:\\");
        SendMessageA(MainWindow, WM_COMMAND, IDM_CONVERT, 0);
        char current[MAX_PATH];
        GetCurrentDirectoryA(sizeof current, current);
        EXPECT_STREQ(current, "C:\\") << pattern;
        // The command takes the pattern from the panel's field and stores it, which shows that it
        // really ran.
        EXPECT_EQ(std::string(Settings.smffile), pattern);
    }
}

}  // namespace
