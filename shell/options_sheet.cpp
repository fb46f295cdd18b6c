// The three-page options sheet. It edits the settings in memory only; they reach velkor.ini
// when the program exits. A page takes its values over when the user presses OK, and only a page
// the user has opened: the sheet sends PSN_APPLY to no other.
#include "shell.h"

#include "resource.h"
#include "setting_keys.h"
#include "settings.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstddef>
#include <cstdint>

namespace {

// One check box of the engine page and the settings word it stands for, which holds its key's
// on or off value.
struct EngineBox {
    int id;
    int16_t SettingsRecord::*field;
};

constexpr EngineBox EngineBoxes[] = {
    {IDC_MAC, &SettingsRecord::mac},           {IDC_DELCP, &SettingsRecord::delcp},
    {IDC_DELKP, &SettingsRecord::delkp},       {IDC_PEDAL, &SettingsRecord::p},
    {IDC_USEUEX, &SettingsRecord::useuex},     {IDC_DELNOTEOFF, &SettingsRecord::delnoteoff},
    {IDC_DELMULTI, &SettingsRecord::delmulti}, {IDC_INNOTEOFF, &SettingsRecord::innoteoff},
    {IDC_RSFLG, &SettingsRecord::rsflg},       {IDC_DELTEXT, &SettingsRecord::deltext},
};

// The page records in the form with the header-title members, and the header in the form
// with the header bitmap, without the later members: every version of the common controls
// takes them. The sheet steps from one page record to the next by its dwSize, so the records
// lie in an array of exactly that form.
constexpr UINT SheetHeaderSize = offsetof(PROPSHEETHEADERA, hbmHeader) + sizeof(HBITMAP);

OPENFILENAMEA FilePageDialog;

void CheckWhen(HWND page, int id, bool on)
{
    CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool IsChecked(HWND page, int id)
{
    return IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// The page's answer to a notification: accept it, or let the user leave the page.
INT_PTR Answer(HWND page, LONG_PTR result)
{
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

void BrowseInto(HWND page, int editId, const char* storedPath, UINT filterId, DWORD flags,
                BOOL(WINAPI* showDialog)(OPENFILENAMEA*))
{
    // The dialog opens at the stored path, not at what the field shows now.
    if (!PrepareFileDialog(page, &FilePageDialog, storedPath, filterId)) return;
    FilePageDialog.Flags = flags;
    if (showDialog(&FilePageDialog)) SetDlgItemTextA(page, editId, FileDialogBuffers.file);
}

}  // namespace

void ShowOptionsSheet(HWND owner)
{
    static char engineTitle[23];
    static char fileTitle[23];
    static char checkTitle[23];
    static char caption[258];
    LoadStringA(Instance, IDS_ENGINE_PAGE, engineTitle, sizeof engineTitle);
    LoadStringA(Instance, IDS_FILE_PAGE, fileTitle, sizeof fileTitle);
    LoadStringA(Instance, IDS_CHECK_PAGE, checkTitle, sizeof checkTitle);
    LoadStringA(Instance, IDS_OPTIONS, caption, sizeof caption);

    PROPSHEETPAGEA_V2 pages[3] = {};
    for (PROPSHEETPAGEA_V2& page : pages) {
        page.dwSize = sizeof page;
        page.dwFlags = PSP_USETITLE;
        page.hInstance = Instance;
    }
    pages[0].pszTemplate = MAKEINTRESOURCEA(IDD_ENGINE_PAGE);
    pages[0].pszTitle = engineTitle;
    pages[0].pfnDlgProc = EnginePageProc;
    pages[1].pszTemplate = MAKEINTRESOURCEA(IDD_FILE_PAGE);
    pages[1].pszTitle = fileTitle;
    pages[1].pfnDlgProc = FilePageProc;
    pages[2].pszTemplate = MAKEINTRESOURCEA(IDD_CHECK_PAGE);
    pages[2].pszTitle = checkTitle;
    pages[2].pfnDlgProc = CheckPageProc;

    // No PSH_PROPTITLE: the caption stands as it is. The engine page comes first every time.
    PROPSHEETHEADERA header = {};
    header.dwSize = SheetHeaderSize;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.hwndParent = owner;
    header.hInstance = Instance;
    header.pszCaption = caption;
    header.nPages = 3;
    header.nStartPage = 0;
    header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(pages);
    PropertySheetA(&header);
}

INT_PTR CALLBACK EnginePageProc(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // A value typed into the INI file that is neither on nor off shows as off.
        for (const EngineBox& box : EngineBoxes)
            CheckWhen(page, box.id, FlagIsOn(Settings, box.field));
        return TRUE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        case PSN_APPLY:
            for (const EngineBox& box : EngineBoxes)
                SetFlag(&Settings, box.field, IsChecked(page, box.id));
            return Answer(page, PSNRET_NOERROR);
        case PSN_KILLACTIVE:
            return Answer(page, FALSE);
        }
        return FALSE;
    }
    return FALSE;
}

void EnableOutputControls(HWND page, BOOL enable)
{
    EnableWindow(GetDlgItem(page, IDC_OUTPUT_LABEL), enable);
    EnableWindow(GetDlgItem(page, IDC_OUTPUT_PATH), enable);
    EnableWindow(GetDlgItem(page, IDC_BROWSE_OUTPUT), enable);
}

void EnablePlayerControls(HWND page, BOOL enable)
{
    EnableWindow(GetDlgItem(page, IDC_PLAYER_LABEL), enable);
    EnableWindow(GetDlgItem(page, IDC_PLAYER_PATH), enable);
    EnableWindow(GetDlgItem(page, IDC_BROWSE_PLAYER), enable);
}

INT_PTR CALLBACK FilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // A box shows as on only when its word holds the key's on value, the one value by which
        // the job goes; any other stored value shows as off, and OK stores the off value.
        CheckWhen(page, IDC_COMPLETION, FlagIsOn(Settings, &SettingsRecord::comp));
        if (FlagIsOn(Settings, &SettingsRecord::n))
            CheckWhen(page, IDC_FIXED_OUTPUT, true);
        else
            EnableOutputControls(page, FALSE);
        if (FlagIsOn(Settings, &SettingsRecord::play))
            CheckWhen(page, IDC_PLAY, true);
        else
            EnablePlayerControls(page, FALSE);
        SetDlgItemTextA(page, IDC_OUTPUT_PATH, Settings.newmiddir);
        SetDlgItemTextA(page, IDC_PLAYER_PATH, Settings.playerfile);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_FIXED_OUTPUT:
            EnableOutputControls(page, IsChecked(page, IDC_FIXED_OUTPUT));
            return FALSE;
        case IDC_PLAY:
            EnablePlayerControls(page, IsChecked(page, IDC_PLAY));
            return FALSE;
        case IDC_BROWSE_OUTPUT:
            BrowseInto(page, IDC_OUTPUT_PATH, Settings.newmiddir, IDS_FILTER_SMF,
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST,
                       GetSaveFileNameA);
            return TRUE;
        case IDC_BROWSE_PLAYER:
            BrowseInto(page, IDC_PLAYER_PATH, Settings.playerfile, IDS_FILTER_PROGRAM,
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, GetOpenFileNameA);
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        case PSN_APPLY:
            // The paths are kept even while their fields are disabled, so switching a fixed
            // output off and on again does not lose it.
            SetFlag(&Settings, &SettingsRecord::n, IsChecked(page, IDC_FIXED_OUTPUT));
            SetFlag(&Settings, &SettingsRecord::play, IsChecked(page, IDC_PLAY));
            SetFlag(&Settings, &SettingsRecord::comp, IsChecked(page, IDC_COMPLETION));
            GetDlgItemTextA(page, IDC_OUTPUT_PATH, Settings.newmiddir, sizeof Settings.newmiddir);
            GetDlgItemTextA(page, IDC_PLAYER_PATH, Settings.playerfile, sizeof Settings.playerfile);
            return Answer(page, PSNRET_NOERROR);
        case PSN_KILLACTIVE:
            return Answer(page, FALSE);
        }
        return FALSE;
    }
    return FALSE;
}

bool CheckPageApplied;

INT_PTR CALLBACK CheckPageProc(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckWhen(page, IDC_VERIFY, FlagIsOn(Settings, &SettingsRecord::verify));
        CheckWhen(page, IDC_BEST, FlagIsOn(Settings, &SettingsRecord::best));
        return TRUE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        case PSN_APPLY:
            SetFlag(&Settings, &SettingsRecord::verify, IsChecked(page, IDC_VERIFY));
            SetFlag(&Settings, &SettingsRecord::best, IsChecked(page, IDC_BEST));
            CheckPageApplied = true;
            return Answer(page, PSNRET_NOERROR);
        case PSN_KILLACTIVE:
            return Answer(page, FALSE);
        }
        return FALSE;
    }
    return FALSE;
}
