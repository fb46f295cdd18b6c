// The dialog record and buffers that PrepareFileDialog fills for the open and save dialogs.
#include "job.h"
#include "resource.h"
#include "settings.h"
#include "shell.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The descriptions and patterns of a filter in dialog form, up to its closing pair of NULs.
std::vector<std::string> FilterEntries(const char* filter)
{
    std::vector<std::string> entries;
    // Each step skips an entry and its NUL. An empty entry marks the end, so an empty description
    // in the middle would cut the list short.
    for (const char* entry = filter; *entry != 0; entry += std::string(entry).size() + 1)
        entries.push_back(entry);
    return entries;
}

TEST(PrepareFileDialog, FillsTheRecordForTheSourceDialog)
{
    OPENFILENAMEA record;
    // Filling the record with 0xAB makes every field the function fails to set visible: the null
    // pointers and zero flags expected below cannot come from memory that happened to be zero.
    std::memset(&record, 0xAB, sizeof record);
    HWND owner = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(PrepareFileDialog(owner, &record, "C:\\Music\\a.mid", IDS_FILTER_MIDI));

    // This is the size of the older, shorter form of the structure, not sizeof record.
    EXPECT_EQ(record.lStructSize, OPENFILENAME_SIZE_VERSION_400A);
    EXPECT_EQ(record.hwndOwner, owner);
    EXPECT_EQ(record.nFilterIndex, 1u);
    EXPECT_EQ(record.lpstrFile, FileDialogBuffers.file);
    EXPECT_EQ(record.nMaxFile, 260u);
    EXPECT_EQ(record.lpstrFileTitle, FileDialogBuffers.fileTitle);
    EXPECT_EQ(record.nMaxFileTitle, 256u);
    EXPECT_EQ(record.lpstrInitialDir, FileDialogBuffers.initialDirectory);
    EXPECT_EQ(record.Flags, 0u);
    EXPECT_EQ(record.lpstrTitle, nullptr);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_STREQ(FileDialogBuffers.initialDirectory, "C:\\Music");
    EXPECT_STREQ(FileDialogBuffers.file, "C:\\Music\\a.mid");
    // Descriptions and patterns alternate, so three filters give six entries. The descriptions are
    // compared as Shift-JIS bytes.
    EXPECT_EQ(FilterEntries(record.lpstrFilter),
              (std::vector<std::string>{ShiftJis("MIDIファイル(*.MID;*.LZH)"), "*.MID;*.LZH",
                                        ShiftJis("SMFファイル(*.MID)"), "*.MID",
                                        ShiftJis("書庫ファイル(*.LZH)"), "*.LZH"}));
}

TEST(PrepareFileDialog, StartsAtTheRootWithNoNameForTheDefaultPath)
{
    OPENFILENAMEA record = {};
    ASSERT_TRUE(PrepareFileDialog(nullptr, &record, "\\", IDS_FILTER_PROGRAM));
    EXPECT_STREQ(FileDialogBuffers.initialDirectory, "\\");
    EXPECT_STREQ(FileDialogBuffers.file, "");
    EXPECT_EQ(FilterEntries(record.lpstrFilter),
              (std::vector<std::string>{ShiftJis("実行ファイル(*.EXE)"), "*.EXE"}));
}

TEST(PrepareFileDialog, LeavesTheRecordAloneWithoutItsFilterString)
{
    OPENFILENAMEA record;
    std::memset(&record, 0xAB, sizeof record);
    // No filter string is found under the number 3, so the call must fail before it writes
    // anything: the first field still holds four 0xAB bytes.
    EXPECT_FALSE(PrepareFileDialog(nullptr, &record, "C:\\a.mid", 3));
    EXPECT_EQ(record.lStructSize, 0xABABABABu);
}

}  // namespace

namespace {

// How the next file dialog is answered, from inside its own message loop. Should the dialog
// refuse the answer (and show why), everything still open is cancelled so the test ends.
enum class Answer { Ok, Cancel };
// A timer callback gets no pointer of the caller's own, so the answer and what was seen pass
// through these variables.
Answer NextAnswer;
bool DialogSeen;
bool AnswerRefused;
UINT_PTR AnswerTimer;

// Runs on the test's own thread, called by the message loop of the dialog that blocks the test. It
// repeats until StopAnswering: the first tick that finds a dialog gives the answer, and a later
// tick that still finds one cancels it.
void CALLBACK AnswerTheDialog(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = GetActiveWindow();
    char className[16] = {};
    GetClassNameA(dialog, className, sizeof className);
    // "#32770" is the window class of system dialogs, message boxes included. A tick that comes
    // before the dialog is up does nothing and waits for the next.
    if (dialog == nullptr || std::strcmp(className, "#32770") != 0) return;
    // Must come before DialogSeen is set: it is false at the first sighting and true at the
    // second, which means the first answer did not close the dialog.
    AnswerRefused = DialogSeen;
    DialogSeen = true;
    // Posted rather than sent, so this callback returns before the dialog handles the button.
    PostMessageA(dialog, WM_COMMAND, NextAnswer == Answer::Ok && !AnswerRefused ? IDOK : IDCANCEL,
                 0);
}

// Call this before the code that opens the dialog, since that call does not return until the
// dialog closes. Each use needs its own StopAnswering.
void AnswerNextDialog(Answer answer)
{
    NextAnswer = answer;
    DialogSeen = false;
    AnswerRefused = false;
    // With no window the system picks the timer's number, and KillTimer needs exactly that number.
    AnswerTimer = SetTimer(nullptr, 0, 300, AnswerTheDialog);
}

void StopAnswering()
{
    KillTimer(nullptr, AnswerTimer);
    EXPECT_TRUE(DialogSeen) << "no dialog was shown";
    EXPECT_FALSE(AnswerRefused) << "the dialog did not take the answer";
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings is global and outlives each test, so every test starts again from the defaults.
        SetDefaultSettings(&Settings);
        InstallFrontEndHooks();
        directory = FreshDirectory("velkor-dialogs");
    }
    std::string directory;
};

TEST_F(FileDialogs, OpenCommandStartsAtTheStoredPathAndFillsTheField)
{
    std::string stored = directory + "stored.mid";
    WriteTextFile(stored, "MThd");
    std::snprintf(Settings.smffile, sizeof Settings.smffile, "%s", stored.c_str());
    // HandleCommand is given nothing but a command number, so the windows are put into the globals
    // beforehand.
    MainWindow = CreateHiddenParent();
    MainPanel =
        CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_PANEL), MainWindow, PanelDlgProc, 0);
    ASSERT_NE(MainPanel, nullptr);
    char field[MAX_PATH];

    // The field differs from the stored path, so the result after OK tells which of the two the
    // dialog started from.
    SetDlgItemTextA(MainPanel, IDC_PATH, "C:\\typed\\other.mid");
    AnswerNextDialog(Answer::Cancel);
    HandleCommand(IDM_OPEN);
    StopAnswering();
    GetDlgItemTextA(MainPanel, IDC_PATH, field, sizeof field);
    EXPECT_STREQ(field, "C:\\typed\\other.mid") << "a cancelled dialog changed the field";

    // OK on the name the dialog was opened with: the stored path, not the field's text.
    AnswerNextDialog(Answer::Ok);
    HandleCommand(IDM_OPEN);
    StopAnswering();
    GetDlgItemTextA(MainPanel, IDC_PATH, field, sizeof field);
    EXPECT_EQ(std::string(field), stored);
    EXPECT_EQ(std::string(Settings.smffile), stored) << "the open command changed smffile";

    // Destroying the parent destroys the panel too. Both globals are then cleared so that no later
    // test meets a dead handle.
    DestroyWindow(MainWindow);
    MainWindow = nullptr;
    MainPanel = nullptr;
}

TEST_F(FileDialogs, SaveNameAcceptsANewFileInAnExistingDirectory)
{
    MainWindow = CreateHiddenParent();
    // This file is never created: OK has to be accepted for a name that does not exist yet.
    std::string wanted = directory + "not-there-yet.mid";
    char chosen[MAX_PATH] = "unchanged";

    AnswerNextDialog(Answer::Cancel);
    EXPECT_FALSE(Hooks.AskSaveName(wanted.c_str(), chosen, sizeof chosen));
    StopAnswering();

    AnswerNextDialog(Answer::Ok);
    EXPECT_TRUE(Hooks.AskSaveName(wanted.c_str(), chosen, sizeof chosen));
    StopAnswering();
    EXPECT_EQ(std::string(chosen), wanted);

    DestroyWindow(MainWindow);
    MainWindow = nullptr;
}

}  // namespace
