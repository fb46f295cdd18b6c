// The folder command's run over real files, with its progress dialog, and its summary.
#include "job.h"
#include "resource.h"
#include "setting_keys.h"
#include "settings.h"
#include "shell.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A format-0 file of two notes, each ended by a note-on of velocity 0 with its status byte
// written out: running status makes it shorter.
const std::string Song("MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\24\0\220\74\100\140\220\74\0\0\220\76"
                       "\100\140\220\76\0\0\377\57\0",
                       42);

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes += static_cast<char>(c);
        std::fclose(file);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// What the timer saw of a question about a backup in the way, and what it did.
int QuestionsSeen;
bool CancelAtQuestion;

// Answers a question box with No, after pressing the progress dialog's Cancel when asked to.
void CALLBACK AnswerQuestions(HWND, UINT, UINT_PTR, DWORD)
{
    HWND box = FindWindowA(nullptr, CaptionText);
    if (box == nullptr) return;
    ++QuestionsSeen;
    if (CancelAtQuestion) {
        HWND progress = FindWindowW(nullptr, Wide("フォルダーの一括変換").c_str());
        ASSERT_NE(progress, nullptr);
        SendMessageA(progress, WM_COMMAND, IDCANCEL, 0);
    }
    PostMessageA(box, WM_COMMAND, IDNO, 0);
}

class FolderCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(&Settings);
        LoadStringA(Instance, IDS_CAPTION, CaptionText, sizeof CaptionText);
        MainWindow = CreateHiddenParent();
        InstallFrontEndHooks();
        work = FreshDirectory("velkor-folder-work");
        std::snprintf(WorkDirectory, sizeof WorkDirectory, "%s", work.c_str());
        WorkDirectoryClaimed = false;
        folder = FreshDirectory("velkor-folder");
        QuestionsSeen = 0;
        CancelAtQuestion = false;
        timer = SetTimer(nullptr, 0, 20, AnswerQuestions);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer);
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
    }
    FolderRun Run()
    {
        std::string path = folder.substr(0, folder.size() - 1);
        return RunFolderConversion(path.c_str());
    }

    std::string work, folder;
    UINT_PTR timer = 0;
};

TEST_F(FolderCommand, ConvertsEveryMidiFileBelowTheFolderAndCountsWhatHappened)
{
    CreateDirectoryA((folder + "sub").c_str(), nullptr);
    WriteFile(folder + "a.mid", Song);
    WriteFile(folder + "sub\\b.MID", Song);
    WriteFile(folder + "bad.mid", "not a MIDI file");
    WriteFile(folder + "notes.txt", "notes");
    SetFlag(&Settings, &SettingsRecord::play,
            true);  // a player per file would be started without the run's own settings

    FolderRun first = Run();
    EXPECT_EQ(first.converted, 2);
    EXPECT_EQ(first.unchanged, 0);
    EXPECT_EQ(first.failed, 1);
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(QuestionsSeen, 0);
    EXPECT_EQ(ReadFile(folder + "a.mi_"), Song);
    EXPECT_EQ(ReadFile(folder + "sub\\b.MI_"), Song);
    const int64_t after = static_cast<int64_t>(ReadFile(folder + "a.mid").size());
    ASSERT_LT(after, static_cast<int64_t>(Song.size()));
    EXPECT_EQ(first.bytesBefore, 2 * static_cast<int64_t>(Song.size()));
    EXPECT_EQ(first.bytesAfter, 2 * after);
    int64_t saved = 0;
    for (const Saving& saving : first.savings.kinds) saved += saving.bytes;
    EXPECT_EQ(saved, first.bytesBefore - first.bytesAfter) << "each byte saved is some rule's";
    ASSERT_EQ(first.failures.size(), 1u);
    EXPECT_EQ(first.failures[0].first, folder + "bad.mid");
    EXPECT_EQ(
        first.failures[0].second,
        ShiftJis(
            ("MIDファイル " + folder + "bad.mid が正しくありません。変換に失敗しました").c_str()));
    EXPECT_EQ(ReadFile(folder + "notes.txt"), "notes");
    EXPECT_FALSE(Exists(folder + "notes.tx_"));
    // The run puts back what it changed for its own length.
    EXPECT_EQ(Settings.play, 0);
    EXPECT_TRUE(IsWindowEnabled(MainWindow));
    EXPECT_EQ(FindWindowW(nullptr, Wide("フォルダーの一括変換").c_str()), nullptr);

    const std::string summary = FolderSummaryText(first);
    // Each count, size and saving after a tab, so that the box shows them in a column.
    EXPECT_NE(summary.find(ShiftJis("変換したファイル:\t2\r\n変化のなかったファイル:\t0\r\n"
                                    "失敗したファイル:\t1\r\n")),
              std::string::npos)
        << summary;
    const std::string sizes = "変換前:\t" + std::to_string(first.bytesBefore) +
                              "Bytes\r\n変換後:\t" + std::to_string(first.bytesAfter) +
                              "Bytes\r\nコンパクトになった分:\t" +
                              std::to_string(first.bytesBefore - first.bytesAfter) + "Bytes\r\n";
    EXPECT_NE(summary.find(ShiftJis(sizes.c_str())), std::string::npos) << summary;
    EXPECT_NE(summary.find(ShiftJis("規則ごとの削減:\r\n  running_status:\t")), std::string::npos)
        << summary;
    EXPECT_NE(summary.find(folder + "bad.mid\r\n    " + first.failures[0].second + "\r\n"),
              std::string::npos)
        << summary;

    // Again: nothing more is gained, so nothing is placed and no backup is asked about.
    FolderRun second = Run();
    EXPECT_EQ(second.converted, 0);
    EXPECT_EQ(second.unchanged, 2);
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(QuestionsSeen, 0);
    EXPECT_EQ(second.bytesBefore, second.bytesAfter);
    EXPECT_EQ(ReadFile(folder + "a.mi_"), Song);
}

// The window program's names are of the system code page: a file whose name it cannot hold
// is not passed over in silence but told among the failures, and nothing else is touched.
TEST_F(FolderCommand, AFileNamedOutsideTheCodePageIsToldAsAFailure)
{
    WriteFile(folder + "a.mid", Song);
    const std::wstring hangul = Wide(folder.c_str()) + L"\uB178\uB798.mid";
    const HANDLE file =
        CreateFileW(hangul.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, Song.data(), static_cast<DWORD>(Song.size()), &written, nullptr);
    CloseHandle(file);
    Settings.play = 0;
    FolderRun run = Run();
    EXPECT_EQ(run.converted, 1);
    EXPECT_EQ(run.failed, 1);
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0].first, folder + "??.mid");
    EXPECT_EQ(GetFileAttributesW((Wide(folder.c_str()) + L"\uB178\uB798.mi_").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderCommand, CancelStopsTheRunAfterTheFileInHand)
{
    for (const char* name : {"1.mid", "1.mi_", "2.mid", "3.mid"}) WriteFile(folder + name, Song);
    CancelAtQuestion = true;  // 1.mid's backup is in the way: Cancel while the question is up
    FolderRun run = Run();
    EXPECT_EQ(QuestionsSeen, 1);
    EXPECT_EQ(run.unchanged, 1) << "the user kept the backup of 1.mid";
    EXPECT_EQ(run.converted, 0);
    EXPECT_EQ(run.left, 2);
    EXPECT_FALSE(Exists(folder + "2.mi_"));
    EXPECT_FALSE(Exists(folder + "3.mi_"));
    EXPECT_EQ(ReadFile(folder + "3.mid"), Song);
    EXPECT_NE(FolderSummaryText(run).find(ShiftJis("キャンセルしたため変換しなかったファイル:\t2")),
              std::string::npos);
}

}  // namespace
