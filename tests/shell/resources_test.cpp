// The compiled resources as the program sees them through the Windows API.
#include "resource.h"
#include "shell.h"
#include "resource_script.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The names of the resource script and of its headers, and the script itself.
const ResourceNames& Names()
{
    // The lambda runs on the first call alone and the result is shared afterwards. Both headers
    // fill one set of maps, so a name defined in both keeps the value of the header read last.
    static const ResourceNames names = [] {
        ResourceNames read;
        AddResourceNames(read, VELKOR_RESOURCE_IDS);
        AddResourceNames(read, VELKOR_VERSION_HEADER);
        return read;
    }();
    return names;
}

const std::string& Script()
{
    // Read once and kept for the whole run, so the tests can parse the script again and again
    // without going back to the disk.
    static const std::string script = ReadBytes(VELKOR_RESOURCE_SCRIPT);
    return script;
}

std::string LoadedString(UINT id)
{
    // LoadStringA cuts a text to the buffer, so a string of 300 bytes or more would come back
    // short and fail its comparison. An id without a string gives length 0 and thus an empty text.
    char text[300];
    int length = LoadStringA(Instance, id, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

TEST(ProgramStrings, ComeBackAsTheScriptHasThemInShiftJisUnderAJapaneseSystem)
{
    // LoadStringA converts to the system code page. Under another one every Japanese text would
    // differ, so the test stops here with a hint instead of reporting each string.
    ASSERT_EQ(GetACP(), 932u) << "run the test with LANG=ja_JP.UTF-8";
    const std::map<int, std::string> table = RcStringTable(Script(), Names());
    // Guards the loop below: if the script's layout changed and the parser found few entries or
    // none, the loop would pass without having compared much.
    ASSERT_GE(table.size(), 48u);
    for (const auto& [id, text] : table)
        EXPECT_EQ(LoadedString(static_cast<UINT>(id)), ShiftJis(text.c_str())) << "string " << id;
}

TEST(ProgramStrings, TitleAboutBoxAndUpdatePageCarryTheProjectsVersion)
{
    // VELKOR_PROJECT_VERSION is CMake's, handed to this test apart from the generated header.
    const std::string version = VELKOR_PROJECT_VERSION;
    // The page address takes the version without its dots: "1.10" becomes "110". remove moves the
    // kept characters forward and erase cuts off what is left behind them.
    std::string digits = version;
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    EXPECT_EQ(LoadedString(IDS_TITLE), "Velkor v" + version + " for Win32");
    EXPECT_EQ(LoadedString(IDS_UPDATE_PAGE),
              "https://velkor.example/sp.cgi?pid=velkor&ver=" + digits);
    HWND parent = CreateHiddenParent();
    HWND about = CreateDialogParamA(
        Instance, MAKEINTRESOURCEA(IDD_ABOUT), parent,
        [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; }, 0);
    ASSERT_NE(about, nullptr);
    char text[64] = {};
    // Relies on the template order: the first child is the OK button and the next one is the text
    // with the version. Another control put before it in the template would break this lookup.
    GetWindowTextA(GetWindow(GetWindow(about, GW_CHILD), GW_HWNDNEXT), text, sizeof text);
    EXPECT_EQ(std::string(text), "Velkor  for Win32 V" + version);
    DestroyWindow(about);
    DestroyWindow(parent);
}

TEST(ProgramStrings, HoldTheExactShiftJisBytes)
{
    ASSERT_EQ(GetACP(), 932u);
    // Written out byte by byte, independent of any conversion table.
    EXPECT_EQ(LoadedString(14), "\x83\x47\x83\x93\x83\x57\x83\x93");  // エンジン
    std::string statistics = LoadedString(8);
    EXPECT_NE(statistics.find("\x81\x42\n %ld/%ldBytes=%ld\x81\x93\x81\x41%ldBytes"),
              std::string::npos);  // 。 line break, blank ... ％、
    EXPECT_EQ(LoadedString(21).back(), ' ');
    std::string question = LoadedString(7);
    // The full-width question mark takes two bytes in Shift-JIS, so the last two bytes are
    // compared together.
    EXPECT_EQ(question.substr(question.size() - 2), "\x81\x48");  // ？
}

// A control as the dialog manager created it, in template order.
struct Control {
    // -1 stands for controls that have no id of their own. Only the low 16 bits are compared, so
    // several controls of a dialog may share it.
    int id;
    // Compared without regard to case. A first letter 'B' also selects the button rule for
    // comparing styles, so another class starting with that letter would need a closer test.
    const char* className;
    DWORD style;  // bits that must be set
    // In dialog units, not pixels: the test converts them with the dialog's own font. A width of 0
    // skips the comparison of the size, though not that of the position.
    int x, y, width, height;
};

// The id loads the compiled dialog and the name finds the same dialog in the script. The two must
// belong together, or the controls are held against another dialog's texts.
struct Dialog {
    int id;
    const char* name;  // in the resource script
    // Only the high 16 bits are compared directly. Of the DS_ bits, DS_MODALFRAME is checked
    // through the extended style it causes, and DS_SETFONT only through the font the window
    // reports.
    DWORD style;
    std::vector<Control> controls;
};

// These combinations are minimum sets: a control may carry further style bits without failing,
// except for the type of a button, which must match exactly.
constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
constexpr DWORD Tab = WS_TABSTOP;
constexpr DWORD Check = Child | Tab | BS_AUTOCHECKBOX;
constexpr DWORD Push = Child | Tab | BS_PUSHBUTTON;
constexpr DWORD Group = Child | BS_GROUPBOX;
constexpr DWORD Field = Child | Tab | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD Label = Child | SS_LEFT;

// The controls must stand in template order, because the test walks the real child windows side by
// side with this list. A control added to the script needs a row at the same place here, or the
// counts differ.
const Dialog Dialogs[] = {
    {IDD_PANEL,
     "IDD_PANEL",
     WS_CHILD | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
     {
         {IDOK, "Button", Child | Tab | BS_DEFPUSHBUTTON, 217, 9, 50, 14},
         {IDCANCEL, "Button", Push, 217, 50, 50, 14},
         {1016, "msctls_progress32", Child, 4, 50, 206, 13},
         {-1, "Button", Group, 4, 5, 207, 35},
         {1014, "Edit", Field, 7, 18, 177, 14},
         {1002, "Button", Push, 188, 17, 16, 14},
         {1033, "Button", Push, 217, 32, 50, 14},
     }},
    {IDD_ENGINE_PAGE,
     "IDD_ENGINE_PAGE",
     WS_CHILD | DS_SETFONT,
     {
         {-1, "Button", Group, 6, 5, 237, 158},
         {1007, "Button", Check, 13, 23, 132, 10},
         {1006, "Button", Check, 13, 36, 166, 10},
         {1019, "Button", Check, 13, 50, 103, 10},
         {1020, "Button", Check, 13, 63, 179, 10},
         {1030, "Button", Check, 13, 77, 118, 10},
         {1031, "Button", Check, 13, 91, 151, 10},
         {1021, "Button", Check, 13, 104, 172, 10},
         {1025, "Button", Check, 13, 118, 137, 10},
         {1026, "Button", Check, 13, 132, 117, 10},
         {1027, "Button", Check, 13, 145, 162, 10},
     }},
    {IDD_ABOUT,
     "IDD_ABOUT",
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     {
         {IDOK, "Button", Child | BS_DEFPUSHBUTTON, 64, 54, 47, 14},
         {-1, "Static", Label, 78, 13, 87, 8},
         {-1, "Static", Label, 33, 23, 132, 8},
         {-1, "Static", Label, 77, 38, 87, 8},
         // An icon control takes the size of its icon: no size to compare.
         {-1, "Static", Child | SS_ICON, 11, 14, 0, 0},
         {-1, "Button", Group, 3, 2, 168, 74},
     }},
    {IDD_FILE_PAGE,
     "IDD_FILE_PAGE",
     WS_CHILD | DS_SETFONT,
     {
         {-1, "Button", Group, 7, 7, 237, 70},
         {1005, "Button", Check, 13, 22, 118, 10},
         {1014, "Edit", Field, 12, 55, 185, 13},
         {1029, "Static", Label, 13, 42, 95, 9},
         {1002, "Button", Push, 206, 55, 27, 14},
         {-1, "Button", Group, 7, 83, 237, 66},
         {1022, "Button", Check, 13, 100, 109, 10},
         {1028, "Static", Label, 12, 117, 101, 9},
         {1023, "Edit", Field, 12, 129, 186, 13},
         {1024, "Button", Push, 206, 129, 27, 14},
         {1034, "Button", Check, 11, 158, 131, 10},
     }},
};

// Does nothing of its own, so the dialog stays as the template made it. TRUE for WM_INITDIALOG
// lets the system set the first focus, and FALSE leaves every other message to the default
// handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

TEST(Dialogs, HoldTheirControlsInTemplateOrderWithTheirIdsTextsStylesAndPlaces)
{
    // Several of the templates are WS_CHILD dialogs, which cannot be created without a parent
    // window.
    HWND parent = CreateHiddenParent();
    for (const Dialog& dialog : Dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(dialog.id));
        HWND window =
            CreateDialogParamA(Instance, MAKEINTRESOURCEA(dialog.id), parent, QuietDialogProc, 0);
        ASSERT_NE(window, nullptr);
        // The high word holds the general window styles. The low word is private to the window
        // class, and for a dialog it holds the DS_ bits, which are left out here.
        constexpr DWORD WindowStyles = 0xFFFF0000;
        DWORD windowStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
        EXPECT_EQ(windowStyle & dialog.style & WindowStyles, dialog.style & WindowStyles);
        if (dialog.style & DS_MODALFRAME) {
            EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
        }

        // This gives the font as it was asked for, not the one the system may have put in its
        // place, so the face name can be compared even where that font is not installed.
        LOGFONTW font = {};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), Wide("ＭＳ Ｐゴシック"));

        const std::vector<std::optional<std::string>> texts =
            RcDialogTexts(Script(), dialog.name, Names());
        // An assertion rather than an expectation, because the loop indexes texts by the position
        // in dialog.controls.
        ASSERT_EQ(texts.size(), dialog.controls.size());
        // The dialog manager creates the controls in template order, and walking from the first
        // child with GW_HWNDNEXT meets them in that same order.
        HWND control = GetWindow(window, GW_CHILD);
        for (size_t i = 0; i < dialog.controls.size(); ++i) {
            const Control& expected = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(expected.id) + " at " +
                         std::to_string(expected.x) + "," + std::to_string(expected.y));
            ASSERT_NE(control, nullptr) << "missing";
            // -1 is stored as a 16-bit id in a plain template and a 32-bit one in an extended.
            EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(expected.id));
            char className[64];
            GetClassNameA(control, className, sizeof className);
            EXPECT_EQ(lstrcmpiA(className, expected.className), 0) << className;
            if (texts[i]) {
                wchar_t text[128];
                GetWindowTextW(control, text, 128);
                EXPECT_EQ(std::wstring(text), Wide(texts[i]->c_str()));
            }
            DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
            // The dialog manager may draw an edit field's border as a sunken client edge.
            if (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
            // The low bits of a button style are a number, not separate flags: BS_DEFPUSHBUTTON is
            // 1 and BS_AUTOCHECKBOX is 3, so a plain bit test for 1 would also accept a check box.
            // The type is therefore taken out of the bit test and compared whole.
            DWORD typeMask = expected.className[0] == 'B' ? BS_TYPEMASK : 0;
            EXPECT_EQ(style & (expected.style & ~typeMask), expected.style & ~typeMask);
            if (typeMask != 0) {
                EXPECT_EQ(style & typeMask, expected.style & typeMask);
            }
            // The dialog manager scales position and size each on its own.
            RECT origin = {expected.x, expected.y, 0, 0};
            // Kept apart from the origin because each value is rounded by itself. With a
            // horizontal base unit of 6, x 7 gives 10.5, rounded to 11, and width 177 gives 265.5,
            // rounded to 266, together 277. Mapping the right edge 184 in one go would give 276.
            RECT size = {0, 0, expected.width, expected.height};
            MapDialogRect(window, &origin);
            MapDialogRect(window, &size);
            RECT got;
            GetWindowRect(control, &got);
            // GetWindowRect answers in screen coordinates. The rectangle is passed as two points,
            // its corners, and both are moved into the dialog's client area.
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.left, origin.left);
            EXPECT_EQ(got.top, origin.top);
            if (expected.width != 0) {
                EXPECT_EQ(got.right - got.left, size.right);
                EXPECT_EQ(got.bottom - got.top, size.bottom);
            }
            control = GetWindow(control, GW_HWNDNEXT);
        }
        // After the last expected control the walk must have run out of siblings. This catches a
        // control that is in the dialog but not in the table.
        EXPECT_EQ(control, nullptr) << "more controls than expected";
        DestroyWindow(window);
    }
    DestroyWindow(parent);
}

TEST(Dialogs, AboutBoxHasItsCaptionAndShowsTheProgramIcon)
{
    HWND parent = CreateHiddenParent();
    HWND about =
        CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_ABOUT), parent, QuietDialogProc, 0);
    ASSERT_NE(about, nullptr);
    wchar_t caption[64];
    GetWindowTextW(about, caption, 64);
    EXPECT_EQ(std::wstring(caption), Wide(RcCaption(Script(), "IDD_ABOUT", Names())->c_str()));
    // Stays 0 both when no icon control is found and when one is found without an icon, so the
    // single check after the loop covers both cases.
    LRESULT icon = 0;
    for (HWND control = GetWindow(about, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        char className[16];
        GetClassNameA(control, className, sizeof className);
        // The class has to be tested as well as the type: SS_ICON is 3 in the low bits, and so is
        // BS_AUTOCHECKBOX on a button.
        if (lstrcmpiA(className, "Static") == 0 &&
            (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            icon = SendMessageA(control, STM_GETICON, 0, 0);
    }
    EXPECT_NE(icon, 0) << "the icon control shows no icon";
    DestroyWindow(about);
    DestroyWindow(parent);
}

std::wstring PopupTitle(HMENU menu, int position)
{
    // A title is cut at 63 characters. It is fetched by position because a pop-up has no command
    // id to look it up with.
    wchar_t title[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), title, 64, MF_BYPOSITION);
    return title;
}

// A menu as the script has it: each pop-up's title and its items' labels (none: a separator),
// against the menu loaded, with the command of each item (0 for a separator).
void ExpectMenuAsTheScriptHasIt(const char* name, const std::vector<std::vector<UINT>>& commands)
{
    HMENU menu = LoadMenuA(Instance, MAKEINTRESOURCEA(Names().numbers.at(name)));
    ASSERT_NE(menu, nullptr);
    std::vector<std::wstring> titles;
    std::vector<std::vector<std::optional<std::string>>> labels;
    // The script's menu comes as one flat list, and each "POPUP " entry opens a new group for the
    // entries after it. "POPUP A", "B", nothing, "C" gives the title "A" with the labels "B", a
    // separator and "C". The 6 cut off is the length of "POPUP ".
    for (const std::optional<std::string>& text : RcMenuTexts(Script(), name, Names())) {
        if (text && text->starts_with("POPUP ")) {
            titles.push_back(Wide(text->substr(6).c_str()));
            labels.emplace_back();
        } else if (!labels.empty()) {
            labels.back().push_back(text);
        }
    }
    // These counts are asserted because the loops below use one index for the loaded menu, the
    // titles, the labels and the commands.
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(titles.size()));
    ASSERT_EQ(commands.size(), titles.size());
    for (size_t p = 0; p < titles.size(); ++p) {
        SCOPED_TRACE("pop-up " + std::to_string(p));
        EXPECT_EQ(PopupTitle(menu, static_cast<int>(p)), titles[p]);
        HMENU popup = GetSubMenu(menu, static_cast<int>(p));
        ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(labels[p].size()));
        ASSERT_EQ(commands[p].size(), labels[p].size());
        for (size_t i = 0; i < labels[p].size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            MENUITEMINFOW info = {};
            wchar_t label[128] = {};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
            info.dwTypeData = label;
            // The call needs the size of the buffer in cch on the way in, and it overwrites that
            // field with the length of the text.
            info.cch = 128;
            ASSERT_TRUE(GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info));
            // A separator has neither label nor command. Its 0 in the list of commands is not
            // compared and only keeps the later positions in step.
            if (!labels[p][i]) {
                EXPECT_TRUE(info.fType & MFT_SEPARATOR);
                continue;
            }
            EXPECT_EQ(std::wstring(label), Wide(labels[p][i]->c_str()));
            EXPECT_EQ(info.wID, commands[p][i]);
            EXPECT_EQ(info.fState & (MFS_GRAYED | MFS_CHECKED), 0u);
        }
    }
    // The menu was never attached to a window, so nothing else would free it. Its pop-ups go with
    // it.
    DestroyMenu(menu);
}

TEST(Menus, WindowMenuHasFileAndHelpWithTheirCommandsAndShortcutTexts)
{
    // The titles carry a record separator, not an &, before their letter.
    HMENU menu = LoadMenuA(Instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
    // The script writes this character as the octal escape \036, which is 3 * 8 + 6 = 30, or 0x1E.
    EXPECT_NE(PopupTitle(menu, 0).find(L'\x1E'), std::wstring::npos);
    DestroyMenu(menu);
    // One inner list for each pop-up, in menu order, with a 0 wherever the script has a separator.
    ExpectMenuAsTheScriptHasIt(
        "IDR_MAIN_MENU", {{151, 153, 154, 160, 0, 155, 0, 152}, {139, 0, 157, 158, 156, 0, 113}});
}

TEST(Menus, PanelMenuHasOnePopupWithTheFileCommands)
{
    ExpectMenuAsTheScriptHasIt("IDR_PANEL_MENU", {{151, 0, 153, 154, 160, 0, 155, 152}});
}

TEST(Accelerators, CtrlOOpensCtrlSAndF5ConvertInPlace)
{
    HACCEL table = LoadAcceleratorsA(Instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    ASSERT_NE(table, nullptr);
    // Larger than the three entries expected, so that an extra accelerator shows up as a wrong
    // count instead of being cut off.
    ACCEL entries[8];
    ASSERT_EQ(CopyAcceleratorTableA(table, entries, 8), 3);
    const ACCEL expected[] = {
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x4F, 151},
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x53, 153},
        {FVIRTKEY | FNOINVERT, VK_F5, 153},
    };
    for (int i = 0; i < 3; ++i) {
        // For the last entry, F5, the flags FVIRTKEY and FNOINVERT make 0x03. Read with the end
        // mark they are 0x83, and the mask brings them back to 0x03.
        EXPECT_EQ(entries[i].fVirt & ~0x80, expected[i].fVirt) << i;  // 0x80 marks the last
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].cmd, expected[i].cmd) << i;
    }
}

TEST(Icon, HasA32And16PixelImageIn16Colours)
{
    HRSRC group = FindResourceA(Instance, MAKEINTRESOURCEA(IDI_VELKOR), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const BYTE* directory = static_cast<const BYTE*>(LockResource(LoadResource(Instance, group)));
    ASSERT_NE(directory, nullptr);
    WORD count;
    // The directory starts with three 16-bit values, reserved, type and count, so the count is at
    // offset 4 and the entries begin at 6.
    std::memcpy(&count, directory + 4, 2);
    ASSERT_EQ(count, 2);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = directory + 6 + 14 * i;  // a directory entry of an icon group
        WORD bitCount;
        // Width, height, colours and a reserved byte come first, then the 16-bit planes, which
        // puts the bit count at offset 6. It must agree with the colours: 4 bits give 16.
        std::memcpy(&bitCount, entry + 6, 2);
        EXPECT_EQ(entry[0], entry[1]) << "square";
        EXPECT_EQ(entry[2], 16) << "colours";
        EXPECT_EQ(bitCount, 4);
        sizes.push_back(entry[0]);
    }
    // The order counts too: the 32 pixel image has to come before the 16 pixel one.
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
    EXPECT_NE(LoadIconA(Instance, MAKEINTRESOURCEA(IDI_VELKOR)), nullptr);
}

}  // namespace
