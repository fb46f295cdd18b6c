// Every command of the main window, whether it came from the menu, the panel's context menu,
// an accelerator key or a panel button.
#include "shell.h"

#include "job.h"
#include "resource.h"
#include "settings.h"

#include <shellapi.h>

#include <cstdio>

namespace {

OPENFILENAMEA OpenSourceDialog;

// The open dialog starts at the path of the last conversion (or of start-up), not at what
// the field shows now; the chosen file goes into the field only.
void ChooseSource()
{
    if (!PrepareFileDialog(MainWindow, &OpenSourceDialog, Settings.smffile, IDS_FILTER_MIDI))
        return;
    OpenSourceDialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&OpenSourceDialog))
        SetDlgItemTextA(MainPanel, IDC_PATH, FileDialogBuffers.file);
}

// Converts every file the path field names; its name part may hold * and ?. Save-as asks
// for each match's name before its job starts.
void ConvertMatches(WPARAM command)
{
    SetWindowJobPolicy();
    GetDlgItemTextA(MainPanel, IDC_PATH, Settings.smffile, sizeof Settings.smffile);
    RunConvertCommand(Hooks, Policy, LOWORD(command) == IDM_CONVERT_AS, Settings.smffile, nullptr);
    GetDlgItemTextA(MainPanel, IDC_PATH, Settings.smffile, sizeof Settings.smffile);
}

// velkor.hlp when there is one that opens; modern Windows opens no such file, and the HTML
// page shipped beside the program stands in for it.
void OpenHelp()
{
    char help[MAX_PATH];
    std::snprintf(help, sizeof help, "%svelkor.hlp", ProgramDirectory);
    if (GetFileAttributesA(help) != INVALID_FILE_ATTRIBUTES &&
        reinterpret_cast<INT_PTR>(ShellExecuteA(MainWindow, "open", "velkor.hlp", nullptr,
                                                ProgramDirectory, SW_SHOW)) > 32)
        return;
    ShellExecuteA(MainWindow, "open", "velkor.html", nullptr, ProgramDirectory, SW_SHOW);
}

void OpenWebPage(UINT stringId)
{
    char address[258];
    if (LoadStringA(Instance, stringId, address, sizeof address) > 0)
        ShellExecuteA(MainWindow, "open", address, nullptr, nullptr, SW_SHOW);
}

}  // namespace

void HandleCommand(WPARAM command)
{
    switch (LOWORD(command)) {
    case IDM_ABOUT:
        DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_ABOUT), MainWindow, AboutDlgProc, 0);
        break;
    case IDM_HELP:
        OpenHelp();
        break;
    case IDM_OPEN:
        ChooseSource();
        break;
    case IDM_QUIT:
        // The default handling of WM_CLOSE destroys the window, which runs the shut-down.
        SendMessageA(MainWindow, WM_CLOSE, 0, 0);
        break;
    case IDM_CONVERT:
    case IDM_CONVERT_AS:
        ConvertMatches(command);
        break;
    case IDM_CONVERT_FOLDER:
        ConvertFolder();
        break;
    case IDM_OPTIONS:
        ShowOptionsSheet(MainWindow);
        break;
    case IDM_MAKER_PAGE:
        OpenWebPage(IDS_MAKER_PAGE);
        break;
    case IDM_UPDATE_PAGE:
        OpenWebPage(IDS_UPDATE_PAGE);
        break;
    case IDM_PRODUCT_PAGE:
        OpenWebPage(IDS_PRODUCT_PAGE);
        break;
    }
}
