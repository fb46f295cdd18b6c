// The folder command: every MIDI file and archive in a folder the user picks and in the folders
// under it, converted in place one after the other with the rules of the options, a progress
// dialog that can stop the run, and one summary at the end instead of a message per file.
#include "shell.h"

#include "file_list.h"
#include "job.h"
#include "platform.h"
#include "resource.h"
#include "setting_keys.h"
#include "settings.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

HWND ProgressDialog;
bool CancelRequested;
FolderRun* Running;
int FileNumber;  // from 0, of the file in hand
int FileCount;

std::string LoadedText(UINT id)
{
    char text[512];
    return LoadStringA(Instance, id, text, sizeof text) > 0 ? text : "";
}

std::wstring WideText(const std::string& text)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

template <typename... Values>
std::string Formatted(UINT id, Values... values)
{
    char text[1024];
    std::snprintf(text, sizeof text, LoadedText(id).c_str(), values...);
    return text;
}

// Lets the progress dialog paint and its Cancel button be pressed while the files are worked
// through on this thread; the main window is disabled meanwhile, so nothing else can start.
void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The program is to end: the run stops, and the loop of WinMain gets the quit.
            PostQuitMessage(static_cast<int>(message.wParam));
            CancelRequested = true;
            return;
        }
        if (ProgressDialog != nullptr && IsDialogMessageA(ProgressDialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            // The file in hand is finished first: a conversion is never left half done.
            CancelRequested = true;
            EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        }
        return TRUE;
    }
    return FALSE;
}

// The job's hooks for the run: no message box per file (what went wrong is in the job's
// report), the question about a backup in the way still asked, owned by the progress dialog.
void KeepMessage(int, const char*, MessageKind)
{
}

bool AskOverwriteFromProgress(const char* text, const char*)
{
    return MessageBoxA(ProgressDialog, text, CaptionText, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void ShowFileProgress(int16_t position)
{
    int within = position < 0 ? 0 : position > 100 ? 100 : position;
    SendDlgItemMessageA(ProgressDialog, IDC_FOLDER_BAR, PBM_SETPOS,
                        static_cast<WPARAM>(FileNumber * 100 + within), 0);
    PumpMessages();
}

void NoBusyCursor()
{
}

void CountJob(const JobReport& report)
{
    FolderRun& run = *Running;
    switch (report.outcome) {
    case JobConverted:
        ++run.converted;
        run.bytesBefore += report.bytesBefore;
        run.bytesAfter += report.bytesAfter;
        for (int kind = 0; kind < SavingKindCount; ++kind) {
            run.savings.kinds[kind].bytes += report.savings.kinds[kind].bytes;
            run.savings.kinds[kind].events += report.savings.kinds[kind].events;
        }
        break;
    case JobUnchanged:
    case JobDeclined:
        // The file stands as it was: its size counts on both sides.
        ++run.unchanged;
        if (report.bytesBefore >= 0) {
            run.bytesBefore += report.bytesBefore;
            run.bytesAfter += report.bytesBefore;
        }
        break;
    case JobFailed:
        ++run.failed;
        run.failures.push_back({report.sourcePath, report.message});
        break;
    }
}

// What the run changes for its own length and puts back at its end, whatever way it ends.
struct RunSetUp {
    FrontEndHooks hooks = Hooks;
    int16_t play = Settings.play;

    RunSetUp(FolderRun* run)
    {
        Running = run;
        CancelRequested = false;
        // A player started for each file would be a hundred players.
        SetFlag(&Settings, &SettingsRecord::play, false);
        Hooks.ShowMessage = KeepMessage;
        Hooks.AskOverwrite = AskOverwriteFromProgress;
        Hooks.ShowProgress = ShowFileProgress;
        Hooks.ShowBusy = NoBusyCursor;
        Hooks.JobFinished = CountJob;
        SetWindowJobPolicy();
        EnableWindow(MainWindow, FALSE);
        ProgressDialog = CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_FOLDER_PROGRESS),
                                            MainWindow, ProgressDlgProc, 0);
        Hooks.owner = ProgressDialog;
    }
    ~RunSetUp()
    {
        Hooks = hooks;
        Settings.play = play;
        EnableWindow(MainWindow, TRUE);
        if (ProgressDialog != nullptr) DestroyWindow(ProgressDialog);
        ProgressDialog = nullptr;
        Running = nullptr;
        if (MainWindow != nullptr) SetForegroundWindow(MainWindow);
    }
    RunSetUp(const RunSetUp&) = delete;
    RunSetUp& operator=(const RunSetUp&) = delete;
};

void ShowFileInHand(const std::string& path, int number, int count)
{
    SetDlgItemTextA(ProgressDialog, IDC_FOLDER_FILE, path.c_str());
    SetDlgItemTextA(ProgressDialog, IDC_FOLDER_COUNT,
                    Formatted(IDS_FOLDER_COUNT, number + 1, count).c_str());
    SendDlgItemMessageA(ProgressDialog, IDC_FOLDER_BAR, PBM_SETPOS,
                        static_cast<WPARAM>(number * 100), 0);
    PumpMessages();
}

// The system's folder picker, opened at the folder of the path last named.
bool ChooseFolder(char* folder)
{
    bool chosen = false;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IFileOpenDialog* dialog = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&dialog)))) {
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        dialog->SetTitle(WideText(LoadedText(IDS_CHOOSE_FOLDER)).c_str());
        // The folder of the last file converted, when the setting names one.
        const bool named = OsFileNamePart(Settings.smffile) != Settings.smffile;
        const std::string start = named ? DirectoryOf(Settings.smffile) : std::string();
        IShellItem* startItem = nullptr;
        if (!start.empty() && SUCCEEDED(SHCreateItemFromParsingName(
                                  WideText(start).c_str(), nullptr, IID_PPV_ARGS(&startItem)))) {
            dialog->SetFolder(startItem);
            startItem->Release();
        }
        IShellItem* result = nullptr;
        if (SUCCEEDED(dialog->Show(MainWindow)) && SUCCEEDED(dialog->GetResult(&result))) {
            wchar_t* path = nullptr;
            if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                // The program's paths are in the system code page: a name it cannot hold is
                // refused rather than converted under another name.
                BOOL lossy = FALSE;
                int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, folder,
                                                 MAX_PATH, nullptr, &lossy);
                chosen = length > 1 && !lossy;
                CoTaskMemFree(path);
            }
            result->Release();
        }
        dialog->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

// Tab stops for the summary's columns, each where the widest text of the column before it ends
// in the font of the box, so that every count, size and rule's saving starts at one place.
void SetColumnStops(HWND edit, const std::string& text)
{
    int widths[2] = {0, 0};
    HDC dc = GetDC(edit);
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    // The box counts tab stops in quarters of its font's average letter width, as a dialog
    // counts its units.
    SIZE letters = {};
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    const int letterWidth = std::max(1, static_cast<int>((letters.cx / 26 + 1) / 2));
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        size_t cell = start;
        for (int& width : widths) {
            const size_t tab = text.find('\t', cell);
            if (tab == std::string::npos || tab > end) break;
            SIZE size = {};
            GetTextExtentPoint32A(dc, text.c_str() + cell, static_cast<int>(tab - cell), &size);
            width = std::max(width, static_cast<int>(size.cx));
            cell = tab + 1;
        }
        start = end + 2;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(edit, dc);
    // A column starts two letters after the widest text before it.
    const int gap = 8;
    int stops[2];
    stops[0] = widths[0] * 4 / letterWidth + gap;
    stops[1] = stops[0] + widths[1] * 4 / letterWidth + gap;
    SendMessageA(edit, EM_SETTABSTOPS, widths[1] > 0 ? 2 : 1, reinterpret_cast<LPARAM>(stops));
}

INT_PTR CALLBACK SummaryDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetColumnStops(GetDlgItem(dialog, IDC_SUMMARY_TEXT), reinterpret_cast<const char*>(lParam));
        SetDlgItemTextA(dialog, IDC_SUMMARY_TEXT, reinterpret_cast<const char*>(lParam));
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

FolderRun RunFolderConversion(const char* folder)
{
    FolderRun run;
    run.folder = folder;
    FileSearch search;
    search.recursive = true;
    std::vector<FileToConvert> files = FindFilesToConvert({folder}, search);

    {
        RunSetUp setUp(&run);
        FileCount = static_cast<int>(files.size());
        SendDlgItemMessageA(ProgressDialog, IDC_FOLDER_BAR, PBM_SETRANGE32, 0, FileCount * 100);
        for (FileNumber = 0; FileNumber < FileCount; ++FileNumber) {
            const FileToConvert& file = files[static_cast<size_t>(FileNumber)];
            if (CancelRequested) {
                run.left = FileCount - FileNumber;
                break;
            }
            if (!file.convert) {
                // A folder under it that cannot be read.
                ++run.failed;
                run.failures.push_back({file.shownPath, file.problem});
                continue;
            }
            std::string path = file.directory + file.name;
            ShowFileInHand(path, FileNumber, FileCount);
            if (CancelRequested) {
                run.left = FileCount - FileNumber;
                break;
            }
            // Every file is converted in place, whatever the settings say: a fixed output file
            // would take each result in turn.
            JobRequest request;
            request.source = path;
            RunConversionJob(Hooks, Policy, request);
        }
    }
    return run;
}

std::string FolderSummaryText(const FolderRun& run)
{
    const char* lineBreak = "\r\n";
    std::string text = Formatted(IDS_SUMMARY_FOLDER, run.folder.c_str()) + lineBreak + lineBreak;
    text += Formatted(IDS_SUMMARY_CONVERTED, run.converted) + lineBreak;
    text += Formatted(IDS_SUMMARY_UNCHANGED, run.unchanged) + lineBreak;
    text += Formatted(IDS_SUMMARY_FAILED, run.failed) + lineBreak;
    if (run.left > 0) text += Formatted(IDS_SUMMARY_LEFT, run.left) + lineBreak;
    text += Formatted(IDS_SUMMARY_SIZES, static_cast<long long>(run.bytesBefore),
                      static_cast<long long>(run.bytesAfter),
                      static_cast<long long>(run.bytesBefore - run.bytesAfter)) +
            lineBreak;
    std::string rules;
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        const Saving& saving = run.savings.kinds[kind];
        if (saving.bytes == 0 && saving.events == 0) continue;
        rules +=
            Formatted(IDS_SUMMARY_RULE, SavingKindNames[kind], static_cast<long long>(saving.bytes),
                      static_cast<long long>(saving.events)) +
            lineBreak;
    }
    if (!rules.empty()) text += lineBreak + LoadedText(IDS_SUMMARY_RULES) + lineBreak + rules;
    if (!run.failures.empty()) {
        text += lineBreak + LoadedText(IDS_SUMMARY_FAILURES) + lineBreak;
        for (const auto& [path, reason] : run.failures)
            text += "  " + path + lineBreak + "    " + reason + lineBreak;
    }
    return text;
}

void ConvertFolder()
{
    char folder[MAX_PATH];
    if (!ChooseFolder(folder)) return;
    FolderRun run = RunFolderConversion(folder);
    if (run.converted + run.unchanged + run.failed + run.left == 0) {
        std::string text = Formatted(IDS_FOLDER_EMPTY, folder);
        MessageBoxA(MainWindow, text.c_str(), CaptionText, MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string text = FolderSummaryText(run);
    DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_FOLDER_SUMMARY), MainWindow, SummaryDlgProc,
                    reinterpret_cast<LPARAM>(text.c_str()));
}
