// Start-up and the message loop of velkor.exe.
#include "shell.h"

#include "job.h"
#include "platform.h"
#include "resource.h"
#include "settings.h"

#include <commctrl.h>

namespace {

constexpr int InitialWidth = 486;
constexpr int InitialHeight = 142;

// The frame has a caption and a minimize box only: the panel has a fixed size, so the window
// can be neither maximized nor resized.
constexpr DWORD MainWindowStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

bool RegisterMainWindowClass()
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = Instance;
    windowClass.hIcon = LoadIconA(Instance, MAKEINTRESOURCEA(IDI_VELKOR));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAIN_MENU);
    windowClass.lpszClassName = TitleText;
    return RegisterClassA(&windowClass) != 0;
}

// The client area below the menu bar becomes exactly the panel's outer size.
void FitWindowToPanel()
{
    RECT frame;
    GetWindowRect(MainPanel, &frame);
    AdjustWindowRect(&frame, WS_CAPTION, TRUE);
    MoveWindow(MainWindow, Settings.xpos, Settings.ypos, frame.right - frame.left,
               frame.bottom - frame.top, TRUE);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR, int)
{
    Instance = instance;
    LoadStringA(Instance, IDS_TITLE, TitleText, sizeof TitleText);
    LoadStringA(Instance, IDS_CAPTION, CaptionText, sizeof CaptionText);
    FindProgramDirectory();
    // A bare name in the path field is searched for in the current directory, which starts
    // as the temporary directory.
    char temporaryDirectory[MAX_PATH];
    if (OsGetTempDirectory(temporaryDirectory, sizeof temporaryDirectory))
        SetCurrentDirectoryA(temporaryDirectory);
    ClaimWorkDirectory();
    LoadSettings();

    if (previousInstance == nullptr && !RegisterMainWindowClass()) {
        if (WorkDirectoryClaimed) {
            RemoveWorkDirectory(WorkDirectory);
            ReleaseWorkDirectory();
        }
        return 0;
    }

    // The window opens where it was left, as stored, without a check against the screen.
    MainWindow = CreateWindowExA(WS_EX_ACCEPTFILES, TitleText, TitleText, MainWindowStyle,
                                 Settings.xpos, Settings.ypos, InitialWidth, InitialHeight, nullptr,
                                 nullptr, Instance, nullptr);
    if (MainWindow == nullptr) {
        // No window, so no shut-down will run: the settings stay as they were on disk.
        if (WorkDirectoryClaimed) {
            RemoveWorkDirectory(WorkDirectory);
            ReleaseWorkDirectory();
        }
        return 0;
    }
    ShowWindow(MainWindow, SW_SHOW);
    UpdateWindow(MainWindow);
    HACCEL accelerators = LoadAcceleratorsA(Instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));

    MainPanel =
        CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_PANEL), MainWindow, PanelDlgProc, 0);
    if (MainPanel == nullptr) {
        // A window without its panel can do nothing; closing it runs the usual shut-down,
        // which keeps the stored path because there is no field to read it from.
        DestroyWindow(MainWindow);
    } else {
        FitWindowToPanel();
    }
    InitCommonControls();
    InstallFrontEndHooks();

    // The panel sees keyboard messages first, so Enter, Esc and Tab in a panel control are
    // its own; the accelerators act only while the main window itself has the focus.
    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (MainPanel != nullptr && IsDialogMessageA(MainPanel, &message)) continue;
        TranslateAcceleratorA(MainWindow, accelerators, &message);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
