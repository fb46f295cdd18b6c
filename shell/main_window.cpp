// The main window: it holds the panel, takes dropped files, turns F1 into help, hands every
// command to commands.cpp and, when it is destroyed, stores the settings and clears the
// work directory.
#include "shell.h"

#include "job.h"
#include "path_rules.h"
#include "resource.h"
#include "setting_keys.h"
#include "settings.h"

#include <shellapi.h>

HINSTANCE Instance;
char TitleText[64];
char CaptionText[32];
HWND MainWindow;

namespace {

// Only the first of several dropped files counts, and only a .mid file or an .lzh archive:
// it goes into the path field. A drop never starts a conversion.
void TakeDroppedFile(HDROP drop)
{
    char path[256] = {};
    if (DragQueryFileA(drop, 0, path, sizeof path) > 0 && IsConvertibleFileName(path))
        SetDlgItemTextA(MainPanel, IDC_PATH, path);
    DragFinish(drop);
}

void ShutDown(HWND window)
{
    DragAcceptFiles(window, FALSE);
    RECT frame;
    GetWindowRect(window, &frame);
    // Without a panel (it could not be created) the loaded path stays as it was.
    if (MainPanel != nullptr)
        GetDlgItemTextA(MainPanel, IDC_PATH, Settings.smffile, sizeof Settings.smffile);
    Settings.xpos = frame.left;
    Settings.ypos = frame.top;
    SaveSettings();
    if (CheckPageApplied) {
        SaveSetting(*FindSettingKey("verify"));
        SaveSetting(*FindSettingKey("best"));
    }
    // When every velkortmp name was taken, WorkDirectory is the temporary directory itself,
    // which holds other programs' files: it is left alone.
    if (WorkDirectoryClaimed) {
        RemoveWorkDirectory(WorkDirectory);
        ReleaseWorkDirectory();  // its lock file, which tells later runs it is in use
    }
    if (MainPanel != nullptr) {
        DestroyWindow(MainPanel);
        MainPanel = nullptr;
    }
    PostQuitMessage(0);
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        DragAcceptFiles(window, TRUE);
        return 0;
    case WM_DROPFILES:
        TakeDroppedFile(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_KEYDOWN:
        // Reaches here only while the main window itself has the focus, not a panel control.
        if (wParam == VK_F1) SendMessageA(window, WM_COMMAND, IDM_HELP, 0);
        return 0;
    case WM_COMMAND:
        HandleCommand(wParam);
        return 0;
    case WM_DESTROY:
        ShutDown(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
