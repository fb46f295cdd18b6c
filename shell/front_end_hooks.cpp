// What the conversion job shows and asks, the Windows way: modal message boxes owned by the
// main window, the save dialog, the panel's progress bar and the wait cursor.
#include "shell.h"

#include "job.h"
#include "platform.h"
#include "resource.h"
#include "setting_keys.h"
#include "settings.h"

#include <commctrl.h>

#include <cstdio>

FrontEndHooks Hooks;
JobPolicy Policy;

namespace {

OPENFILENAMEA SaveResultDialog;

void ShowMessageBox(int, const char* text, MessageKind kind)
{
    UINT icon = kind == MessageError ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxA(MainWindow, text, CaptionText, MB_OK | icon);
}

bool AskOverwriteBox(const char* text, const char*)
{
    return MessageBoxA(MainWindow, text, CaptionText, MB_YESNO | MB_ICONWARNING) == IDYES;
}

// Opens in the source's directory with the source's full path as the name; the chosen
// directory must exist, the file need not.
bool AskSaveNameDialog(const char* initialPath, char* chosen, int chosenSize)
{
    if (chosenSize <= 0 ||
        !PrepareFileDialog(MainWindow, &SaveResultDialog, initialPath, IDS_FILTER_MIDI))
        return false;
    SaveResultDialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameA(&SaveResultDialog)) return false;
    std::snprintf(chosen, static_cast<size_t>(chosenSize), "%s", FileDialogBuffers.file);
    return true;
}

// The message loop does not run during a conversion, so the window is repainted here.
void ShowProgressBar(int16_t position)
{
    SendDlgItemMessageA(MainPanel, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateWindow(MainWindow);
}

void ShowWaitCursor()
{
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

// The job joins texts into messages; a missing one is empty.
const char* LoadProgramText(int textId)
{
    const char* text = OsLoadProgramText(textId);
    return text != nullptr ? text : "";
}

// A result that is not smaller was not placed; the user is told so where the statistics
// would have stood.
void TellWhenUnchanged(const JobReport& report)
{
    if (report.outcome != JobUnchanged || !FlagIsOn(Settings, &SettingsRecord::comp)) return;
    char text[1024];
    std::snprintf(text, sizeof text, LoadProgramText(IDS_NOT_SMALLER), report.sourcePath.c_str(),
                  static_cast<long>(report.bytesAfter), static_cast<long>(report.bytesBefore));
    ShowMessageBox(IDS_NOT_SMALLER, text, MessageInformation);
}

}  // namespace

void InstallFrontEndHooks()
{
    Hooks.ShowMessage = ShowMessageBox;
    Hooks.AskOverwrite = AskOverwriteBox;
    Hooks.AskSaveName = AskSaveNameDialog;
    Hooks.ShowProgress = ShowProgressBar;
    Hooks.ShowBusy = ShowWaitCursor;
    Hooks.LoadText = LoadProgramText;
    Hooks.owner = MainWindow;
    Hooks.JobFinished = TellWhenUnchanged;
}

void SetWindowJobPolicy()
{
    Policy.keepWhenNotSmaller = true;
    Policy.verify = FlagIsOn(Settings, &SettingsRecord::verify);
}
