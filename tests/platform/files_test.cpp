// Files and directory listings of the platform layer, on real files in a scratch directory.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> List(const std::string& dir, const char* pattern, OsNameCase nameCase)
{
    std::vector<std::string> names;
    EXPECT_TRUE(OsListDirectory(dir.c_str(), pattern, nameCase, &names));
    return names;
}

}  // namespace

TEST(PlatformFiles, MoveRenamesAFile)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    ASSERT_TRUE(OsMoveFile((dir / "a.mid").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_FALSE(fs::exists(dir / "a.mid"));
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "source");
}

TEST(PlatformFiles, MoveFailsWhenTheTargetExistsAndTouchesNeither)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "new");
    WriteBytes(dir / "a.mi_", "old backup");
    EXPECT_FALSE(OsMoveFile((dir / "a.mid").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "new");
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "old backup");
}

TEST(PlatformFiles, CopyKeepsEveryByte)
{
    ScratchDir dir;
    std::string bytes("MThd\0\0\0\x06\xff\x80", 10);
    bytes += std::string(100000, '\x7f');
    WriteBytes(dir / "from.mid", bytes);
    ASSERT_TRUE(OsCopyFile((dir / "from.mid").c_str(), (dir / "to.mid").c_str(), true));
    EXPECT_EQ(ReadBytes(dir / "to.mid"), bytes);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"from.mid", "to.mid"}));
}

TEST(PlatformFiles, CopyWithFailIfExistsLeavesTheTargetAlone)
{
    ScratchDir dir;
    WriteBytes(dir / "from.mid", "result");
    WriteBytes(dir / "to.mid", "user's file");
    EXPECT_FALSE(OsCopyFile((dir / "from.mid").c_str(), (dir / "to.mid").c_str(), true));
    EXPECT_EQ(ReadBytes(dir / "to.mid"), "user's file");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"from.mid", "to.mid"}));
}

TEST(PlatformFiles, CopyWithoutFailIfExistsReplacesTheTarget)
{
    ScratchDir dir;
    WriteBytes(dir / "from.mid", "result");
    WriteBytes(dir / "to.mid", "a longer old file");
    ASSERT_TRUE(OsCopyFile((dir / "from.mid").c_str(), (dir / "to.mid").c_str(), false));
    EXPECT_EQ(ReadBytes(dir / "to.mid"), "result");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"from.mid", "to.mid"}));
}

TEST(PlatformFiles, CopyIntoAMissingDirectoryFails)
{
    ScratchDir dir;
    WriteBytes(dir / "from.mid", "result");
    EXPECT_FALSE(OsCopyFile((dir / "from.mid").c_str(), (dir / "no/such/to.mid").c_str(), false));
}

TEST(PlatformFiles, CopyOfAMissingSourceFailsAndLeavesNothing)
{
    ScratchDir dir;
    WriteBytes(dir / "to.mid", "kept");
    EXPECT_FALSE(OsCopyFile((dir / "none.mid").c_str(), (dir / "to.mid").c_str(), false));
    EXPECT_EQ(ReadBytes(dir / "to.mid"), "kept");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"to.mid"}));
}

#ifndef _WIN32
// The file-size limit makes writes fail the way a full disk does, part-way through the copy.
TEST(PlatformFiles, CopyThatRunsOutOfSpaceNeverLeavesAPartialTarget)
{
    ScratchDir dir;
    WriteBytes(dir / "from.mid", std::string(256 * 1024, 'x'));
    WriteBytes(dir / "to.mid", "the user's only copy");

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = OsCopyFile((dir / "from.mid").c_str(), (dir / "to.mid").c_str(), false);
    const bool created = OsCopyFile((dir / "from.mid").c_str(), (dir / "new.mid").c_str(), true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(replaced);
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadBytes(dir / "to.mid"), "the user's only copy");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"from.mid", "to.mid"}));
}

TEST(PlatformFiles, ACopyOfAPrivateScratchFileIsAnOrdinaryFile)
{
    ScratchDir dir;
    char scratch[OsPathBufferSize];
    ASSERT_TRUE(OsCreateScratchFile(dir.str().c_str(), "velkor", scratch, sizeof scratch));
    WriteBytes(scratch, "result");
    fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_write);
    const mode_t mask = umask(022);
    ASSERT_TRUE(OsCopyFile(scratch, (dir / "new.mid").c_str(), true));
    umask(mask);
    EXPECT_EQ(fs::status(dir / "new.mid").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    WriteBytes(dir / "kept.mid", "old");
    fs::permissions(dir / "kept.mid", fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::group_write);
    ASSERT_TRUE(OsCopyFile(scratch, (dir / "kept.mid").c_str(), false));
    EXPECT_EQ(fs::status(dir / "kept.mid").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write);
}

TEST(PlatformFiles, MoveDoesNotReplaceADanglingSymbolicLink)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    fs::create_symlink(dir / "nowhere", dir / "a.mi_");
    EXPECT_TRUE(OsFileExists((dir / "a.mi_").c_str()));
    EXPECT_FALSE(OsMoveFile((dir / "a.mid").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "source");
    EXPECT_TRUE(fs::is_symlink(dir / "a.mi_"));
}

TEST(PlatformFiles, CopyOverASymbolicLinkReplacesTheLinkNotWhatItPointsTo)
{
    ScratchDir dir;
    WriteBytes(dir / "from.mid", "result");
    WriteBytes(dir / "elsewhere.txt", "not to be written");
    fs::create_symlink(dir / "elsewhere.txt", dir / "to.mid");
    ASSERT_TRUE(OsCopyFile((dir / "from.mid").c_str(), (dir / "to.mid").c_str(), false));
    EXPECT_FALSE(fs::is_symlink(dir / "to.mid"));
    EXPECT_EQ(ReadBytes(dir / "to.mid"), "result");
    EXPECT_EQ(ReadBytes(dir / "elsewhere.txt"), "not to be written");
}
#endif

TEST(PlatformFiles, DeleteRemovesAFileAndFailsForAMissingOne)
{
    ScratchDir dir;
    WriteBytes(dir / "x.mid", "x");
    EXPECT_TRUE(OsDeleteFile((dir / "x.mid").c_str()));
    EXPECT_FALSE(fs::exists(dir / "x.mid"));
    EXPECT_FALSE(OsDeleteFile((dir / "x.mid").c_str()));
}

TEST(PlatformFiles, ExistenceDirectoryAndSize)
{
    ScratchDir dir;
    WriteBytes(dir / "five.mid", "12345");
    int64_t size = -1;
    EXPECT_TRUE(OsFileExists((dir / "five.mid").c_str()));
    EXPECT_FALSE(OsIsDirectory((dir / "five.mid").c_str()));
    EXPECT_TRUE(OsIsDirectory(dir.str().c_str()));
    EXPECT_TRUE(OsGetFileSize((dir / "five.mid").c_str(), &size));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(OsGetFileSize(dir.str().c_str(), &size));
    EXPECT_FALSE(OsFileExists((dir / "none.mid").c_str()));
    EXPECT_FALSE(OsGetFileSize((dir / "none.mid").c_str(), &size));
}

TEST(PlatformFiles, ScratchFilesAreNewEmptyAndDistinct)
{
    ScratchDir dir;
    char first[OsPathBufferSize];
    char second[OsPathBufferSize];
    ASSERT_TRUE(OsCreateScratchFile(dir.str().c_str(), "velkor", first, sizeof first));
    ASSERT_TRUE(OsCreateScratchFile(dir.str().c_str(), "velkor", second, sizeof second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.path);
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_EQ(fs::file_size(second), 0u);
    EXPECT_EQ(fs::path(first).filename().string().rfind("vel", 0), 0u);
}

TEST(PlatformFiles, ScratchFileNameThatDoesNotFitIsNotLeftBehind)
{
    ScratchDir dir;
    char tiny[8];
    EXPECT_FALSE(OsCreateScratchFile(dir.str().c_str(), "velkor", tiny, sizeof tiny));
    EXPECT_TRUE(Entries(dir).empty());
}

TEST(PlatformListing, MatchesWildcardsInNameOrder)
{
    ScratchDir dir;
    for (const char* name : {"b.mid", "a.mid", "c.mid", "ab.mid", "a.txt", "song.midi"}) {
        WriteBytes(dir / name, "x");
    }
    EXPECT_EQ(List(dir.str(), "*.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", "ab.mid", "b.mid", "c.mid"}));
    EXPECT_EQ(List(dir.str(), "?.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
    EXPECT_EQ(List(dir.str(), "a*", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", "a.txt", "ab.mid"}));
    EXPECT_EQ(List(dir.str(), "b.mid", OsNameCaseNative), (std::vector<std::string>{"b.mid"}));
    EXPECT_TRUE(List(dir.str(), "*.lzh", OsNameCaseNative).empty());
}

TEST(PlatformListing, IgnoringCaseFindsEverySpellingOfTheExtension)
{
    ScratchDir dir;
    for (const char* name : {"SONG.MID", "tune.mid", "Mixed.MiD", "apple.mid", "notes.txt"}) {
        WriteBytes(dir / name, "x");
    }
    // In byte order, as on every platform, capitals before small letters.
    const std::vector<std::string> everySpelling{"Mixed.MiD", "SONG.MID", "apple.mid", "tune.mid"};
    EXPECT_EQ(List(dir.str(), "*.mid", OsNameCaseIgnore), everySpelling);
    EXPECT_EQ(List(dir.str(), "*.MID", OsNameCaseIgnore), everySpelling);
#ifdef _WIN32
    EXPECT_EQ(List(dir.str(), "*.mid", OsNameCaseNative), everySpelling);
    EXPECT_EQ(List(dir.str(), "s?NG.mId", OsNameCaseNative), std::vector<std::string>{"SONG.MID"});
#else
    EXPECT_EQ(List(dir.str(), "*.mid", OsNameCaseNative),
              (std::vector<std::string>{"apple.mid", "tune.mid"}));
#endif
}

#ifdef _WIN32
// A Japanese Windows names files in code page 932, where a character is one byte or two.
TEST(PlatformListing, AQuestionMarkStandsForATwoByteCharacterToo)
{
    ASSERT_EQ(GetACP(), 932u) << "run with LANG=ja_JP.UTF-8";
    ScratchDir dir;
    const std::string so = "\x83\x5C";  // its second byte is that of a backslash
    for (const std::string& name : {so + ".mid", so + so + ".mid", std::string("a.mid")}) {
        WriteBytes(dir.str() + '\\' + name, "x");
    }
    EXPECT_EQ(List(dir.str(), "?.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", so + ".mid"}));
    EXPECT_EQ(List(dir.str(), ("*" + so + ".MID").c_str(), OsNameCaseIgnore),
              (std::vector<std::string>{so + ".mid", so + so + ".mid"}));
}
#endif

TEST(PlatformListing, ListsSubdirectoriesButNeverDotEntries)
{
    ScratchDir dir;
    fs::create_directory(dir / "folder.mid");
    WriteBytes(dir / "x.mid", "x");
    EXPECT_EQ(List(dir.str(), "*", OsNameCaseNative),
              (std::vector<std::string>{"folder.mid", "x.mid"}));
}

TEST(PlatformListing, AMissingDirectoryIsAFailure)
{
    ScratchDir dir;
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(OsListDirectory((dir / "none").c_str(), "*", OsNameCaseNative, &names));
    EXPECT_TRUE(names.empty());
}
