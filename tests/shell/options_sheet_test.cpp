// The three option pages, each created from its template with its own procedure, as the
// property sheet creates them, and sent the notifications the sheet sends.
#include "resource.h"
#include "setting_keys.h"
#include "settings.h"
#include "shell.h"
#include "shell_test_support.h"

#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Holds one page at a time: a test sets Settings, calls Open, works the controls with Click and
// sends the sheet's messages with Notify. A test that opens several pages in turn must destroy
// each and set page to null, or TearDown would destroy the last one again.
class OptionPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(&Settings);
        parent = CreateHiddenParent();
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        if (page != nullptr) DestroyWindow(page);
        DestroyWindow(parent);
    }
    // The page gets WM_INITDIALOG before CreateDialogParamA returns, so Settings must hold the
    // values to be shown before this call.
    void Open(int templateId, DLGPROC procedure)
    {
        page = CreateDialogParamA(Instance, MAKEINTRESOURCEA(templateId), parent, procedure, 0);
        ASSERT_NE(page, nullptr);
    }
    // What the sheet hears back from the page.
    LONG_PTR Notify(UINT code)
    {
        PSHNOTIFY notification = {};
        notification.hdr.hwndFrom = parent;
        notification.hdr.code = code;
        // A dialog procedure gives its answer to a notification through DWLP_MSGRESULT. The value
        // planted here is neither PSNRET_NOERROR nor FALSE, which are both 0, so a page that sets
        // no answer is found out.
        SetWindowLongPtrA(page, DWLP_MSGRESULT, 12345);
        SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notification));
        return GetWindowLongPtrA(page, DWLP_MSGRESULT);
    }
    bool Checked(int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    // BM_CLICK acts as the user's click does: it toggles the box and also sends the page
    // BN_CLICKED, which the enabling of the groups depends on. Setting the check state directly
    // would send nothing.
    void Click(int id) { SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }
    std::string Text(int id)
    {
        char text[MAX_PATH];
        GetDlgItemTextA(page, id, text, sizeof text);
        return text;
    }

    HWND parent = nullptr;
    HWND page = nullptr;
};

struct EngineField {
    int id;
    int16_t SettingsRecord::*field;
};

// Ties each box to the field it must show and store, so that one loop can test them all. A new
// rule on the page needs a row here to be covered.
const EngineField EngineFields[] = {
    {IDC_MAC, &SettingsRecord::mac},           {IDC_DELCP, &SettingsRecord::delcp},
    {IDC_DELKP, &SettingsRecord::delkp},       {IDC_PEDAL, &SettingsRecord::p},
    {IDC_USEUEX, &SettingsRecord::useuex},     {IDC_DELNOTEOFF, &SettingsRecord::delnoteoff},
    {IDC_DELMULTI, &SettingsRecord::delmulti}, {IDC_INNOTEOFF, &SettingsRecord::innoteoff},
    {IDC_RSFLG, &SettingsRecord::rsflg},       {IDC_DELTEXT, &SettingsRecord::deltext},
};

TEST_F(OptionPage, EnginePageOpensWithEveryBoxClearAtTheDefaults)
{
    Open(IDD_ENGINE_PAGE, EnginePageProc);
    for (const EngineField& box : EngineFields) EXPECT_FALSE(Checked(box.id)) << box.id;
}

TEST_F(OptionPage, EnginePageShowsAndStoresEachRuleWithItsOwnPolarity)
{
    for (const EngineField& box : EngineFields) {
        SCOPED_TRACE("box " + std::to_string(box.id));
        SetDefaultSettings(&Settings);
        const bool isMac = box.id == IDC_MAC;
        // IDC_MAC is on at -1 and off at 0; the other boxes are on at 0 and off at -1.
        const int16_t on = isMac ? -1 : 0;
        const int16_t off = isMac ? 0 : -1;
        Settings.*box.field = on;
        Open(IDD_ENGINE_PAGE, EnginePageProc);
        // Checking the other boxes as well catches one that is tied to a neighbour's field.
        for (const EngineField& other : EngineFields)
            EXPECT_EQ(Checked(other.id), other.id == box.id) << other.id;

        // The first click turns the box off and the second on again, with an apply after each, so
        // both values are seen being stored.
        Click(box.id);
        EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
        EXPECT_EQ(Settings.*box.field, off);
        Click(box.id);
        Notify(PSN_APPLY);
        EXPECT_EQ(Settings.*box.field, on);
        DestroyWindow(page);
        page = nullptr;
    }
}

TEST_F(OptionPage, EnginePageTakesOddStoredValuesAsOffAndStoresThemAsOff)
{
    // 1 is neither the on nor the off value of either field.
    Settings.delcp = 1;  // typed into the INI file by hand
    Settings.mac = 1;
    Open(IDD_ENGINE_PAGE, EnginePageProc);
    EXPECT_FALSE(Checked(IDC_DELCP));
    EXPECT_FALSE(Checked(IDC_MAC));
    // FALSE lets the sheet leave the page; TRUE would hold the user on it.
    EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
    Notify(PSN_APPLY);
    // Applying without a click still rewrites the odd values, each to its own off: -1 for delcp, 0
    // for mac.
    EXPECT_EQ(Settings.delcp, -1);
    EXPECT_EQ(Settings.mac, 0);
}

TEST_F(OptionPage, FilePageOpensAtTheDefaultsWithBothGroupsDisabled)
{
    Open(IDD_FILE_PAGE, FilePageProc);
    EXPECT_FALSE(Checked(IDC_FIXED_OUTPUT));
    EXPECT_FALSE(Checked(IDC_PLAY));
    EXPECT_TRUE(Checked(IDC_COMPLETION));
    for (int id : {IDC_OUTPUT_LABEL, IDC_OUTPUT_PATH, IDC_BROWSE_OUTPUT, IDC_PLAYER_LABEL,
                   IDC_PLAYER_PATH, IDC_BROWSE_PLAYER})
        EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(OptionPage, FilePageGroupsFollowTheirBoxes)
{
    // Only the output box starts on, so the two groups must differ from the first moment and
    // cannot be following one common switch.
    SetFlag(&Settings, &SettingsRecord::n, true);
    Open(IDD_FILE_PAGE, FilePageProc);
    EXPECT_TRUE(Checked(IDC_FIXED_OUTPUT));
    EXPECT_TRUE(Enabled(IDC_OUTPUT_PATH));
    EXPECT_FALSE(Enabled(IDC_PLAYER_PATH));

    Click(IDC_FIXED_OUTPUT);
    for (int id : {IDC_OUTPUT_LABEL, IDC_OUTPUT_PATH, IDC_BROWSE_OUTPUT})
        EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_PLAY);
    for (int id : {IDC_PLAYER_LABEL, IDC_PLAYER_PATH, IDC_BROWSE_PLAYER})
        EXPECT_TRUE(Enabled(id)) << id;
}

TEST_F(OptionPage, FilePageStoresBoxesAndPathsEvenFromDisabledFields)
{
    std::string output = ShiftJis("C:\\出力\\結果.mid");
    std::string player = "C:\\Players\\play.exe";
    snprintf(Settings.newmiddir, sizeof Settings.newmiddir, "%s", output.c_str());
    snprintf(Settings.playerfile, sizeof Settings.playerfile, "%s", player.c_str());
    SetFlag(&Settings, &SettingsRecord::n, true);
    Open(IDD_FILE_PAGE, FilePageProc);
    EXPECT_EQ(Text(IDC_OUTPUT_PATH), output);
    EXPECT_EQ(Text(IDC_PLAYER_PATH), player);

    Click(IDC_FIXED_OUTPUT);  // off: the field is disabled but keeps its text
    Click(IDC_PLAY);
    Click(IDC_COMPLETION);
    SetDlgItemTextA(page, IDC_PLAYER_PATH, "C:\\Other\\player.exe");
    EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
    // One click each turns n off, play on and comp off. The values look uneven because n and play
    // are on at 0 and off at -1, while comp is on at 1 and off at 0.
    EXPECT_EQ(Settings.n, -1);
    EXPECT_EQ(Settings.play, 0);
    EXPECT_EQ(Settings.comp, 0);
    EXPECT_EQ(std::string(Settings.newmiddir), output);
    EXPECT_STREQ(Settings.playerfile, "C:\\Other\\player.exe");
}

TEST_F(OptionPage, FilePageShowsTheMessageAsOnOnlyWhenCompIsOne)
{
    // 2 or -1 in the INI file means no message after a conversion; OK stores that as 0.
    for (int32_t stored : {2, -1, 0}) {
        Settings.comp = stored;
        Open(IDD_FILE_PAGE, FilePageProc);
        EXPECT_FALSE(Checked(IDC_COMPLETION)) << stored;
        Notify(PSN_APPLY);
        EXPECT_EQ(Settings.comp, 0) << stored;
        DestroyWindow(page);
        page = nullptr;
    }
}

// Both boxes start from the same stored value but only IDC_VERIFY is clicked, so IDC_BEST shows
// what an apply does to an untouched box.
TEST_F(OptionPage, CheckPageShowsAndStoresTheCheckAndThePreset)
{
    struct Case {
        int16_t stored, shownChecked, storedAfterClick;
    };
    // Odd values typed into the INI file show as off; a click then turns the box on.
    for (const Case& c : {Case{-1, false, 0}, Case{0, true, -1}, Case{3, false, 0}}) {
        Settings.verify = c.stored;
        Settings.best = c.stored;
        // The apply of the round before has set the flag, so it must be cleared each time.
        CheckPageApplied = false;
        Open(IDD_CHECK_PAGE, CheckPageProc);
        EXPECT_EQ(Checked(IDC_VERIFY), c.shownChecked) << c.stored;
        EXPECT_EQ(Checked(IDC_BEST), c.shownChecked) << c.stored;
        EXPECT_EQ(Notify(PSN_KILLACTIVE), FALSE);
        EXPECT_FALSE(CheckPageApplied) << "leaving the page stores nothing";
        Click(IDC_VERIFY);
        EXPECT_EQ(Notify(PSN_APPLY), PSNRET_NOERROR);
        EXPECT_EQ(Settings.verify, c.storedAfterClick) << c.stored;
        // Without a click the shown state is written back: 0 stays 0, -1 stays -1 and the odd 3
        // becomes -1.
        EXPECT_EQ(Settings.best, c.shownChecked ? 0 : -1) << c.stored;
        EXPECT_TRUE(CheckPageApplied);
        DestroyWindow(page);
        page = nullptr;
    }
}

}  // namespace

namespace {

// What the sheet showed, seen from inside its own message loop.
struct SheetSeen {
    // -1 stays if the timer never found the sheet, so such a run fails the checks instead of
    // passing by chance.
    int tabs = -1;
    int selectedTab = -1;
    std::wstring caption;
};
SheetSeen Seen;
// How the sheet is left: by Cancel, or by OK after changing one box of the engine page.
bool PressOk;

// Runs from the sheet's own message loop while ShowOptionsSheet is waiting in the test, the one
// moment when the sheet can be looked at. Ticks that come before the sheet exists do nothing and
// leave it to the next one.
void CALLBACK LookAtTheSheet(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND sheet = FindWindowW(nullptr, Wide("オプション").c_str());
    if (sheet == nullptr) return;
    // Stopped before anything is pressed, since another tick would click the box a second time and
    // undo the change.
    KillTimer(nullptr, timer);
    HWND tabs = PropSheet_GetTabControl(sheet);
    Seen.tabs = TabCtrl_GetItemCount(tabs);
    Seen.selectedTab = TabCtrl_GetCurSel(tabs);
    wchar_t caption[64] = {};
    GetWindowTextW(sheet, caption, 64);
    Seen.caption = caption;
    if (PressOk) {
        // The current page is the engine page, as the sheet opens on its first tab.
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        SendDlgItemMessageA(page, IDC_DELKP, BM_CLICK, 0, 0);
        PropSheet_PressButton(sheet, PSBTN_OK);
    } else {
        PropSheet_PressButton(sheet, PSBTN_CANCEL);
    }
}

class OptionsSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(&Settings);
        // An odd value that the file page would store as 0 if it were applied, so it gives away
        // any write by that page.
        Settings.comp = 2;
        Seen = {};
        owner = CreateHiddenParent();
    }
    void TearDown() override { DestroyWindow(owner); }
    void Show(bool ok)
    {
        // Must be set before the sheet opens: ShowOptionsSheet returns only once the timer's
        // callback has closed the sheet.
        PressOk = ok;
        UINT_PTR timer = SetTimer(nullptr, 0, 50, LookAtTheSheet);
        ShowOptionsSheet(owner);
        // Stops the timer if its callback never found the sheet, so that it cannot fire into a
        // later test.
        KillTimer(nullptr, timer);
    }
    HWND owner = nullptr;
};

TEST_F(OptionsSheet, OpensOnTheEnginePageWithItsThreePagesAndCancelKeepsEverything)
{
    SettingsRecord before = Settings;
    Show(false);
    EXPECT_EQ(Seen.tabs, 3);
    EXPECT_EQ(Seen.selectedTab, 0);
    EXPECT_EQ(Seen.caption, Wide("オプション"));
    // Compares the whole record, so a change to any field counts, not just to those with a box.
    EXPECT_EQ(std::memcmp(&before, &Settings, sizeof Settings), 0);
}

TEST_F(OptionsSheet, OkStoresOnlyThePagesThatWereShown)
{
    // Cleared here because tests of the check page leave it set.
    CheckPageApplied = false;
    Show(true);
    EXPECT_EQ(Seen.tabs, 3);
    EXPECT_FALSE(CheckPageApplied);
    // The callback's one click turned this box from off, its default, to on, which is stored as 0.
    EXPECT_EQ(Settings.delkp, 0);
    // The file page was never opened: its values stay as they were, comp's odd 2 included.
    EXPECT_EQ(Settings.comp, 2);
}

}  // namespace
