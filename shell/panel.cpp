// The panel inside the main window: the path field, its buttons and the progress bar. It only
// turns clicks into the main window's commands; the dialog manager gives it Enter (convert),
// Esc (quit) and Tab.
#include "shell.h"

#include "job.h"
#include "resource.h"
#include "settings.h"

HWND MainPanel;

INT_PTR CALLBACK PanelDlgProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(panel, IDC_PATH, Settings.smffile);
        return FALSE;
    case WM_COMMAND: {
        WPARAM command;
        switch (LOWORD(wParam)) {
        case IDOK:
            command = IDM_CONVERT;
            break;
        case IDCANCEL:
            command = IDM_QUIT;
            break;
        case IDC_BROWSE_SOURCE:
            command = IDM_OPEN;
            break;
        case IDC_OPTIONS:
            command = IDM_OPTIONS;
            break;
        default:
            return FALSE;
        }
        SendMessageA(MainWindow, WM_COMMAND, command, 0);
        return FALSE;
    }
    case WM_CONTEXTMENU:
        // Only the panel's own background has the menu; a right click on a button comes here
        // with that button as the window and goes the default way.
        if (reinterpret_cast<HWND>(wParam) == panel) {
            POINT at;
            GetCursorPos(&at);
            ShowPanelMenu(at);
            return FALSE;
        }
        return DefWindowProcA(panel, message, wParam, lParam);
    }
    return FALSE;
}

void ShowPanelMenu(POINT at)
{
    HMENU menu = LoadMenuA(Instance, MAKEINTRESOURCEA(IDR_PANEL_MENU));
    if (menu == nullptr) return;
    TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON, at.x, at.y, 0, MainWindow, nullptr);
    DestroyMenu(menu);
}
