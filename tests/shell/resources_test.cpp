// The compiled resources as the program sees them through the Windows API.
#include "resource.h"
#include "shell.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ProgramString {
    UINT id;
    const char* text;
};

const ProgramString ProgramStrings[] = {
    {2,
     "MIDIファイル(*.MID;*.LZH)|*.MID;*.LZH|SMFファイル(*.MID)|*.MID|書庫ファイル(*.LZH)|*.LZH|"},
    {4, "実行ファイル(*.EXE)|*.EXE|"},
    {5, "SMFファイル(*.MID)|*.MID|"},
    {6, "Velkor v1.10 for Win32"},
    {7, "ファイル %s は存在します。上書きしますか？"},
    {8, "変換が正常に終了しました。\n %ld/%ldBytes=%ld％、%ldBytesコンパクトになりました。"},
    {9, "プレイヤーが見つかりません。設定を確認してください。"},
    {11, "Velkor"},
    {12, "MIDファイルが見つかりません"},
    {13, "変換に失敗しました"},
    {14, "エンジン"},
    {15, "オプション"},
    {16, "ファイル"},
    {17, "ファイル名 %s が正しくありません。"},
    {18, "コンフィグファイル %s が読めません。"},
    {19, "MIDファイル %s が読めません。"},
    {20, "MIDファイル %s が正しくありません。"},
    {21, "ファイルエラー %s "},
    {22, "unlha32.dllが見つかりません"},
    {23, "https://velkor.example/"},
    {24, "https://velkor.example/velkor/"},
    {25, "https://velkor.example/sp.cgi?pid=velkor&ver=110"},
    {26, "出力ファイルが設定されていません。オプションで出力ファイルを指定してください。"},
    {27, "ファイル %s は他の変換が使っています。"},
    {28, "ファイル %s は変換の間に変更されました。"},
};

std::string LoadedString(UINT id)
{
    char text[300];
    int length = LoadStringA(Instance, id, text, sizeof text);
    return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

TEST(ProgramStrings, ComeBackAsShiftJisUnderAJapaneseSystem)
{
    ASSERT_EQ(GetACP(), 932u) << "run the test with LANG=ja_JP.UTF-8";
    for (const ProgramString& string : ProgramStrings)
        EXPECT_EQ(LoadedString(string.id), ShiftJis(string.text)) << "string " << string.id;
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
    EXPECT_EQ(question.substr(question.size() - 2), "\x81\x48");  // ？
}

// A control as the dialog manager created it, in template order.
struct Control {
    int id;
    const char* className;
    const char* text;  // null: not compared
    DWORD style;       // bits that must be set
    int x, y, width, height;
};

struct Dialog {
    int id;
    DWORD style;
    std::vector<Control> controls;
};

constexpr DWORD Child = WS_CHILD | WS_VISIBLE;
constexpr DWORD Tab = WS_TABSTOP;
constexpr DWORD Check = Child | Tab | BS_AUTOCHECKBOX;
constexpr DWORD Push = Child | Tab | BS_PUSHBUTTON;
constexpr DWORD Group = Child | BS_GROUPBOX;
constexpr DWORD Field = Child | Tab | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD Label = Child | SS_LEFT;

const Dialog Dialogs[] = {
    {IDD_PANEL,
     WS_CHILD | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT,
     {
         {IDOK, "Button", "変換", Child | Tab | BS_DEFPUSHBUTTON, 217, 9, 50, 14},
         {IDCANCEL, "Button", "終了", Push, 217, 50, 50, 14},
         {1016, "msctls_progress32", nullptr, Child, 4, 50, 206, 13},
         {-1, "Button", "MIDIファイル", Group, 4, 5, 207, 35},
         {1014, "Edit", nullptr, Field, 7, 18, 177, 14},
         {1002, "Button", "...", Push, 188, 17, 16, 14},
         {1033, "Button", "オプション", Push, 217, 32, 50, 14},
     }},
    {IDD_ENGINE_PAGE,
     WS_CHILD | DS_SETFONT,
     {
         {-1, "Button", "変換エンジン詳細設定", Group, 6, 5, 237, 158},
         {1007, "Button", "MACバイナリヘッダを削除する(&M)", Check, 13, 23, 132, 10},
         {1006, "Button", "チャネルプレッシャー(アフタータッチ)を削除する(&A)", Check, 13, 36, 166,
          10},
         {1019, "Button", "キープレッシャーを削除する(&K)", Check, 13, 50, 103, 10},
         {1020, "Button", "サスティンペダル(CC#64)をノートイベントに変換する(&C)", Check, 13, 63,
          179, 10},
         {1030, "Button", "Universal SysExを利用する(&U)", Check, 13, 77, 118, 10},
         {1031, "Button", "ノートオフをノートオンベロシティ 0に変換する(&V)", Check, 13, 91, 151,
          10},
         {1021, "Button", "コントロールチェンジの同値の連続を削除する(&S)", Check, 13, 104, 172,
          10},
         {1025, "Button", "ノートオフ中の無駄なイベントを削除する(&E)", Check, 13, 118, 137, 10},
         {1026, "Button", "ランニングステータスを適用する(&R)", Check, 13, 132, 117, 10},
         {1027, "Button", "タイトル以外のテキストメタイベントを削除する(&T)", Check, 13, 145, 162,
          10},
     }},
    {IDD_ABOUT,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     {
         {IDOK, "Button", "OK", Child | BS_DEFPUSHBUTTON, 64, 54, 47, 14},
         {-1, "Static", "Velkor  for Win32 V1.10", Label, 78, 13, 87, 8},
         {-1, "Static", nullptr, Label, 33, 23, 132, 8},
         {-1, "Static", nullptr, Label, 77, 38, 87, 8},
         // An icon control takes the size of its icon: no size to compare.
         {-1, "Static", nullptr, Child | SS_ICON, 11, 14, 0, 0},
         {-1, "Button", "", Group, 3, 2, 168, 74},
     }},
    {IDD_FILE_PAGE,
     WS_CHILD | DS_SETFONT,
     {
         {-1, "Button", "出力ファイル", Group, 7, 7, 237, 70},
         {1005, "Button", "出力ファイルを固定する(&N)", Check, 13, 22, 118, 10},
         {1014, "Edit", nullptr, Field, 12, 55, 185, 13},
         {1029, "Static", "出力ファイル(M) :", Label, 13, 42, 95, 9},
         {1002, "Button", "参照...", Push, 206, 55, 27, 14},
         {-1, "Button", "演奏設定", Group, 7, 83, 237, 66},
         {1022, "Button", "変換終了後、演奏を開始する(&P)", Check, 13, 100, 109, 10},
         {1028, "Static", "起動するプレイヤーの場所(&F) :", Label, 12, 117, 101, 9},
         {1023, "Edit", nullptr, Field, 12, 129, 186, 13},
         {1024, "Button", "参照...", Push, 206, 129, 27, 14},
         {1034, "Button", "完了のメッセージボックスを表示する(&C)", Check, 11, 158, 131, 10},
     }},
};

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

TEST(Dialogs, HoldTheirControlsInTemplateOrderWithTheirIdsTextsStylesAndPlaces)
{
    HWND parent = CreateHiddenParent();
    for (const Dialog& dialog : Dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(dialog.id));
        HWND window =
            CreateDialogParamA(Instance, MAKEINTRESOURCEA(dialog.id), parent, QuietDialogProc, 0);
        ASSERT_NE(window, nullptr);
        constexpr DWORD WindowStyles = 0xFFFF0000;
        DWORD windowStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
        EXPECT_EQ(windowStyle & dialog.style & WindowStyles, dialog.style & WindowStyles);
        if (dialog.style & DS_MODALFRAME) {
            EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
        }

        LOGFONTW font = {};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), Wide("ＭＳ Ｐゴシック"));

        HWND control = GetWindow(window, GW_CHILD);
        for (const Control& expected : dialog.controls) {
            SCOPED_TRACE("control " + std::to_string(expected.id) + " at " +
                         std::to_string(expected.x) + "," + std::to_string(expected.y));
            ASSERT_NE(control, nullptr) << "missing";
            // -1 is stored as a 16-bit id in a plain template and a 32-bit one in an extended.
            EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(expected.id));
            char className[64];
            GetClassNameA(control, className, sizeof className);
            EXPECT_EQ(lstrcmpiA(className, expected.className), 0) << className;
            if (expected.text != nullptr) {
                wchar_t text[128];
                GetWindowTextW(control, text, 128);
                EXPECT_EQ(std::wstring(text), Wide(expected.text));
            }
            DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
            // The dialog manager may draw an edit field's border as a sunken client edge.
            if (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
            DWORD typeMask = expected.className[0] == 'B' ? BS_TYPEMASK : 0;
            EXPECT_EQ(style & (expected.style & ~typeMask), expected.style & ~typeMask);
            if (typeMask != 0) {
                EXPECT_EQ(style & typeMask, expected.style & typeMask);
            }
            // The dialog manager scales position and size each on its own.
            RECT origin = {expected.x, expected.y, 0, 0};
            RECT size = {0, 0, expected.width, expected.height};
            MapDialogRect(window, &origin);
            MapDialogRect(window, &size);
            RECT got;
            GetWindowRect(control, &got);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.left, origin.left);
            EXPECT_EQ(got.top, origin.top);
            if (expected.width != 0) {
                EXPECT_EQ(got.right - got.left, size.right);
                EXPECT_EQ(got.bottom - got.top, size.bottom);
            }
            control = GetWindow(control, GW_HWNDNEXT);
        }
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
    EXPECT_EQ(std::wstring(caption), Wide("バージョン情報"));
    LRESULT icon = 0;
    for (HWND control = GetWindow(about, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        char className[16];
        GetClassNameA(control, className, sizeof className);
        if (lstrcmpiA(className, "Static") == 0 &&
            (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            icon = SendMessageA(control, STM_GETICON, 0, 0);
    }
    EXPECT_NE(icon, 0) << "the icon control shows no icon";
    DestroyWindow(about);
    DestroyWindow(parent);
}

struct MenuItem {
    const char* label;  // null: separator
    UINT command;
};

void ExpectMenu(HMENU popup, const std::vector<MenuItem>& items)
{
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        MENUITEMINFOW info = {};
        wchar_t label[128] = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
        info.dwTypeData = label;
        info.cch = 128;
        ASSERT_TRUE(GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info));
        if (items[i].label == nullptr) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR);
            continue;
        }
        EXPECT_EQ(std::wstring(label), Wide(items[i].label));
        EXPECT_EQ(info.wID, items[i].command);
        EXPECT_EQ(info.fState & (MFS_GRAYED | MFS_CHECKED), 0u);
    }
}

std::wstring PopupTitle(HMENU menu, int position)
{
    wchar_t title[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), title, 64, MF_BYPOSITION);
    return title;
}

TEST(Menus, WindowMenuHasFileAndHelpWithTheirCommandsAndShortcutTexts)
{
    HMENU menu = LoadMenuA(Instance, MAKEINTRESOURCEA(IDR_MAIN_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    // A record separator, not an &, stands before each title's letter.
    EXPECT_EQ(PopupTitle(menu, 0), Wide("ファイル(\x1E"
                                        "F)"));
    EXPECT_EQ(PopupTitle(menu, 1), Wide("ヘルプ(\x1E"
                                        "H)"));
    ExpectMenu(GetSubMenu(menu, 0), {
                                        {"開く(&O)...\tCtrl+O", 151},
                                        {"変換して上書き保存(&X)\tF5", 153},
                                        {"変換して名前を付けて保存(&S)...", 154},
                                        {"フォルダーを一括変換(&F)...", 160},
                                        {nullptr, 0},
                                        {"オプション(&E)...", 155},
                                        {nullptr, 0},
                                        {"終了(&Q)\tAlt+F4", 152},
                                    });
    ExpectMenu(GetSubMenu(menu, 1), {
                                        {"目次(&C)\tF1", 139},
                                        {nullptr, 0},
                                        {"製品の更新(&U)", 157},
                                        {"Velkorのホームページ(&S)", 158},
                                        {"作者のホームページ(&H)", 156},
                                        {nullptr, 0},
                                        {"バージョン情報(&A)...", 113},
                                    });
    DestroyMenu(menu);
}

TEST(Menus, PanelMenuHasOnePopupWithTheFileCommands)
{
    HMENU menu = LoadMenuA(Instance, MAKEINTRESOURCEA(IDR_PANEL_MENU));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(PopupTitle(menu, 0), L" ");
    ExpectMenu(GetSubMenu(menu, 0), {
                                        {"開く(&O)...", 151},
                                        {nullptr, 0},
                                        {"変換して上書き保存(&X)", 153},
                                        {"変換して名前を付けて保存(&S)...", 154},
                                        {"フォルダーを一括変換(&F)...", 160},
                                        {nullptr, 0},
                                        {"オプション(&E)...", 155},
                                        {"終了(&Q)", 152},
                                    });
    DestroyMenu(menu);
}

TEST(Accelerators, CtrlOOpensCtrlSAndF5ConvertInPlace)
{
    HACCEL table = LoadAcceleratorsA(Instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    ASSERT_NE(table, nullptr);
    ACCEL entries[8];
    ASSERT_EQ(CopyAcceleratorTableA(table, entries, 8), 3);
    const ACCEL expected[] = {
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x4F, 151},
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x53, 153},
        {FVIRTKEY | FNOINVERT, VK_F5, 153},
    };
    for (int i = 0; i < 3; ++i) {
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
    std::memcpy(&count, directory + 4, 2);
    ASSERT_EQ(count, 2);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = directory + 6 + 14 * i;  // a directory entry of an icon group
        WORD bitCount;
        std::memcpy(&bitCount, entry + 6, 2);
        EXPECT_EQ(entry[0], entry[1]) << "square";
        EXPECT_EQ(entry[2], 16) << "colours";
        EXPECT_EQ(bitCount, 4);
        sizes.push_back(entry[0]);
    }
    EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
    EXPECT_NE(LoadIconA(Instance, MAKEINTRESOURCEA(IDI_VELKOR)), nullptr);
}

}  // namespace
