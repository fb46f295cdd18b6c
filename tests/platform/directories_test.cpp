// Directories and path separators of the platform layer.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

// Both calls are idempotent: a second append still returns true but adds nothing, and a second
// strip leaves a text without a separator as it is. The comparison with "music" plus one
// OsPathSeparator would fail if the second append had doubled it.
TEST(PlatformPaths, SeparatorIsAppendedOnceAndStrippedOnce)
{
    char path[PathBufferSize];
    std::snprintf(path, sizeof path, "music");
    ASSERT_TRUE(OsAppendSeparator(path, sizeof path));
    EXPECT_TRUE(OsEndsWithSeparator(path));
    ASSERT_TRUE(OsAppendSeparator(path, sizeof path));
    EXPECT_EQ(std::string(path), std::string("music") + OsPathSeparator);
    OsStripTrailingSeparator(path);
    EXPECT_STREQ(path, "music");
    OsStripTrailingSeparator(path);
    EXPECT_STREQ(path, "music");
}

TEST(PlatformPaths, AppendingASeparatorThatDoesNotFitChangesNothing)
{
    // The array is exactly full: five letters and the terminator. A separator would need a seventh
    // byte, so the call must return false and leave the text whole, neither cut short nor without
    // its terminator.
    char path[6] = "music";
    EXPECT_FALSE(OsAppendSeparator(path, sizeof path));
    EXPECT_STREQ(path, "music");
}

TEST(PlatformPaths, JoinAndDirectoryOfKeepRootsAndAddOneSeparator)
{
    struct Case {
        std::string dir, name, joined;
    };
    struct Parent {
        std::string path, directory;
    };
#ifdef _WIN32
    // In code page 932 the second byte of 表 and of ソ is 0x5C, the backslash.
    const std::string hyo = "\x95\x5C", so = "\x83\x5C";
    // A directory that already ends in a separator gets no second one, and a forward slash counts
    // as one too. The path ending in hyo does get one, although its last byte equals a backslash,
    // because that byte is the second half of a character. Comparing the last byte alone would
    // give a wrong path here.
    const Case joins[] = {
        {"C:\\Music", "a.mid", "C:\\Music\\a.mid"},
        {"C:\\Music\\", "a.mid", "C:\\Music\\a.mid"},
        {"C:/Music/", "a.mid", "C:/Music/a.mid"},
        {"C:\\" + hyo, "a.mid", "C:\\" + hyo + "\\a.mid"},
        {"", "a.mid", "a.mid"},
    };
    // A root keeps its separator, so "C:\a.mid" gives "C:\" and not "C:", which means the current
    // directory of that drive. "C:song.mid" is such a drive-relative name and gives "C:". In the
    // last case the 0x5C inside hyo is no separator, so the directory is the root and not a path
    // cut in the middle of a character.
    const Parent parents[] = {
        {"C:\\Music\\a.mid", "C:\\Music"},
        {"C:\\a.mid", "C:\\"},
        {"C:song.mid", "C:"},
        {"\\a.mid", "\\"},
        {"a.mid", "."},
        {"D:/midi/x.mid", "D:/midi"},
        {"C:\\" + so + "\\a.mid", "C:\\" + so},
        {"C:\\" + hyo + ".mid", "C:\\"},
    };
#else
    // The root "/" already ends in the separator, so joining must not make "//a.mid". An empty
    // name still gets the separator, which turns "music" into "music/".
    const Case joins[] = {
        {"music", "a.mid", "music/a.mid"}, {"music/", "a.mid", "music/a.mid"},
        {"/", "a.mid", "/a.mid"},          {"", "a.mid", "a.mid"},
        {"music", "", "music/"},
    };
    // The cut is made at the last separator. "music/" therefore gives "music", as if an empty name
    // followed it, while "/a.mid" keeps the slash because nothing else would name the root. A bare
    // name gives ".", which can be opened as a directory.
    const Parent parents[] = {
        {"music/a.mid", "music"}, {"/a.mid", "/"},     {"a.mid", "."},
        {"/x/y/a.mid", "/x/y"},   {"music/", "music"},
    };
#endif
    for (const Case& c : joins) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir;
    for (const Parent& c : parents) EXPECT_EQ(DirectoryOf(c.path.c_str()), c.directory) << c.path;
}

TEST(PlatformDirectories, TheCurrentDirectoryIsReadAsTheSystemHasIt)
{
    ScratchDir dir;
    const fs::path saved = fs::current_path();
    // The current directory belongs to the whole process. It is put back before the first ASSERT,
    // since a failing ASSERT leaves the test at once and later tests would then run inside the
    // scratch directory.
    fs::current_path(dir.path);
    char now[4096];
    const bool read = OsGetCurrentDirectory(now, sizeof now);
    fs::current_path(saved);
    ASSERT_TRUE(read);
    // Both sides are made canonical because the system may report the directory with its links
    // resolved, while dir.path may still contain them.
    EXPECT_EQ(fs::canonical(now), fs::canonical(dir.path));
    char tiny[2];
    EXPECT_FALSE(OsGetCurrentDirectory(tiny, sizeof tiny));
}

// The trailing separator is part of the result, so a file name can be appended directly.
// OsIsDirectory has to accept the path in that form as well.
TEST(PlatformDirectories, TempAndProgramDirectoriesEndWithTheSeparator)
{
    char temp[4096];
    ASSERT_TRUE(OsGetTempDirectory(temp, sizeof temp));
    EXPECT_TRUE(OsEndsWithSeparator(temp));
    EXPECT_TRUE(OsIsDirectory(temp));

    char program[4096];
    ASSERT_TRUE(OsGetProgramDirectory(program, sizeof program));
    EXPECT_TRUE(OsEndsWithSeparator(program));
    EXPECT_TRUE(OsIsDirectory(program));

    // Two bytes hold one character and the terminator. A path that does not fit is reported as a
    // failure and not returned cut short.
    char tiny[2];
    EXPECT_FALSE(OsGetProgramDirectory(tiny, sizeof tiny));
}

// The second call fails although the directory is there afterwards, so true means that this call
// made it. OsCreateDirectories differs: it also succeeds for a directory that exists.
TEST(PlatformDirectories, CreatingAnExistingDirectoryFails)
{
    ScratchDir dir;
    EXPECT_TRUE(OsCreateDirectory((dir / "velkortmp0").c_str()));
    EXPECT_FALSE(OsCreateDirectory((dir / "velkortmp0").c_str()));
    EXPECT_TRUE(OsCreateDirectory((dir / "velkortmp1").c_str()));
}

TEST(PlatformDirectories, CreateDirectoriesMakesEveryMissingLevel)
{
    ScratchDir dir;
    const std::string deep = dir / "a/b/c";
    EXPECT_TRUE(OsCreateDirectories(deep.c_str(), false));
    EXPECT_TRUE(fs::is_directory(deep));
    // The whole path exists by now and ends in a separator. Neither may count as an error.
    EXPECT_TRUE(OsCreateDirectories((deep + "/").c_str(), false));
    // A regular file stands where a directory is needed, so the level below it cannot be made and
    // the call must fail.
    WriteBytes(dir / "file", "x");
    EXPECT_FALSE(OsCreateDirectories((dir / "file/sub").c_str(), false));
#ifndef _WIN32
    // The settings' folders are the user's alone; folders for results are as mkdir -p makes
    // them, for others to read where the file creation mask lets them.
    const mode_t mask = umask(027);
    EXPECT_TRUE(OsCreateDirectories((dir / "music/disc").c_str(), true));
    umask(mask);
    for (const char* made : {"a", "a/b/c", "music", "music/disc"}) {
        // The first letter tells which call made the folder: "music" and "music/disc" came from
        // the call with true and have 0750, the others from the call with false and have 0700.
        // Checking "a" and "music" shows that levels made on the way get the same permissions as
        // the last one.
        const bool forFiles = made[0] == 'm';
        EXPECT_EQ(fs::status(dir / made).permissions(),
                  forFiles ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                           : fs::perms::owner_all)
            << made;
    }
#endif
}

TEST(PlatformDirectories, RemoveTreeDeletesEverythingBelow)
{
    ScratchDir dir;
    const std::string work = dir / "velkortmp0";
    fs::create_directories(work + "/x1/deeper");
    WriteBytes(work + "/velkorAB12", "scratch");
    WriteBytes(work + "/x1/song.mid", "member");
    WriteBytes(work + "/x1/deeper/more.mid", "member");
    // Members come out of an archive read-only when they were stored so.
    fs::permissions(work + "/x1/song.mid",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The path is passed with a trailing separator, which must be accepted. The read-only member
    // matters mostly on Windows, where a file with that attribute cannot be deleted until the
    // attribute is cleared; on POSIX systems the permissions of the directory decide.
    EXPECT_TRUE(OsRemoveDirectoryTree((work + OsPathSeparator).c_str()));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(dir.path));
}

TEST(PlatformDirectories, RemoveTreeOfAMissingDirectoryFails)
{
    ScratchDir dir;
    EXPECT_FALSE(OsRemoveDirectoryTree((dir / "none").c_str()));
    EXPECT_FALSE(OsRemoveDirectoryTree(""));
}

#ifndef _WIN32
// The tree holds three kinds of link: to a directory, to a file, and to nothing. Descending into
// the first would delete files outside the tree, and a check that follows the last would take it
// for missing and leave its parent undeletable.
TEST(PlatformDirectories, RemoveTreeRemovesSymbolicLinksWithoutFollowingThem)
{
    ScratchDir dir;
    const std::string outside = dir / "outside";
    fs::create_directories(outside + "/keep");
    WriteBytes(outside + "/precious.mid", "the user's music");
    WriteBytes(outside + "/keep/also.mid", "more music");

    const std::string work = dir / "work";
    fs::create_directories(work + "/sub");
    fs::create_directory_symlink(outside, work + "/link-to-dir");
    fs::create_symlink(outside + "/precious.mid", work + "/sub/link-to-file.mid");
    fs::create_symlink(dir / "nowhere", work + "/dangling");

    EXPECT_TRUE(OsRemoveDirectoryTree(work.c_str()));
    // symlink_status looks at the name itself, so a link left behind under this name would be
    // noticed even if its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(ReadBytes(outside + "/precious.mid"), "the user's music");
    EXPECT_EQ(ReadBytes(outside + "/keep/also.mid"), "more music");
}

TEST(PlatformDirectories, RemoveTreeGivenALinkRemovesOnlyTheLink)
{
    ScratchDir dir;
    fs::create_directory(dir / "real");
    WriteBytes(dir / "real/song.mid", "music");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    // The trailing slash is the point of this case: POSIX systems resolve "alias/" to the
    // directory behind the link. The function has to look at the name without the slash to find
    // the link and remove just that.
    EXPECT_TRUE(OsRemoveDirectoryTree((dir / "alias/").c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "alias")));
    EXPECT_EQ(ReadBytes(dir / "real/song.mid"), "music");
}

TEST(PlatformDirectories, SettingsDirectoryFollowsXdgConfigHome)
{
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The values are copied because a later setenv or unsetenv may change or free the storage that
    // getenv points to.
    const std::string keepXdg = savedXdg != nullptr ? savedXdg : "";
    const char* savedHome = std::getenv("HOME");
    const std::string keepHome = savedHome != nullptr ? savedHome : "";
    char dir[4096];

    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    ASSERT_TRUE(OsGetSettingsDirectory(dir, sizeof dir));
    EXPECT_STREQ(dir, "/somewhere/config/velkor/");

    // A relative value is treated as if the variable were not set, so the result falls back to
    // .config below HOME. The next step, with the variable removed, must give the same path.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    ASSERT_TRUE(OsGetSettingsDirectory(dir, sizeof dir));
    EXPECT_STREQ(dir, "/home/someone/.config/velkor/");

    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(OsGetSettingsDirectory(dir, sizeof dir));
    EXPECT_STREQ(dir, "/home/someone/.config/velkor/");

    // No else branch is needed here, because the variable was already removed above. HOME was set
    // by the test, so it has to be removed again if it did not exist before.
    if (savedXdg != nullptr) {
        setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    }
    if (savedHome != nullptr) {
        setenv("HOME", keepHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}
#endif

#ifndef _WIN32
TEST(PlatformFolders, CallsInAHeldFolderStayThereWhenItsPathBecomesALink)
{
    ScratchDir dir;
    fs::create_directories(dir.path / "tree" / "a");
    fs::create_directories(dir.path / "victim");
    WriteBytes(dir / "tree/a/x.mid", "held");
    WriteBytes(dir / "victim/x.mid", "victim");
    const std::string tree = dir / "tree/";
    OsFolder top = OsOpenFolder(tree.c_str());
    ASSERT_NE(top, OsNoFolder);
    OsFolder held = OsOpenFolderIn(top, tree.c_str(), "a", false);
    ASSERT_NE(held, OsNoFolder);
    // After these steps held still refers to the original folder, now named "moved", while the
    // path "tree/a" leads to victim. From here on a call that resolves the path again touches the
    // wrong files, and one that works through held touches the right ones.
    fs::rename(dir.path / "tree" / "a", dir.path / "tree" / "moved");
    fs::create_directory_symlink(dir.path / "victim", dir.path / "tree" / "a");
    fs::create_symlink(dir.path / "victim" / "x.mid", dir.path / "tree" / "moved" / "link.mid");
    // From the parent, the link is opened only when links are followed.
    EXPECT_EQ(OsOpenFolderIn(top, tree.c_str(), "a", false), OsNoFolder);
    OsFolder followed = OsOpenFolderIn(top, tree.c_str(), "a", true);
    EXPECT_NE(followed, OsNoFolder);
    OsCloseFolder(followed);

    const std::string path = tree + "a/";
    // From here until the call with nullptr, calls whose paths begin with this path act in held.
    // The paths stay spelled with "a/", though the folder is now named "moved".
    OsWorkInFolder(path.c_str(), held, false);
    OsFile file = OsNoFile;
    ASSERT_EQ(OsOpenRegularFile((path + "x.mid").c_str(), OsLockExclusive, &file, nullptr),
              OsOpened);
    std::string content;
    EXPECT_TRUE(OsReadWholeFile(file, &content));
    EXPECT_EQ(content, "held");
    OsCloseFile(file);
    ASSERT_TRUE(OsCreateNewFile((path + "new.mid").c_str()));
    // The old x.mid becomes x.mi_ and new.mid becomes x.mid, all inside held. The listing below
    // therefore has no new.mid, and x.mi_ comes before x.mid because '_' (0x5F) is less than 'd'
    // (0x64).
    EXPECT_TRUE(OsReplaceFile((path + "x.mid").c_str(), (path + "new.mid").c_str(),
                              (path + "x.mi_").c_str()));
    std::vector<std::string> names;
    EXPECT_TRUE(OsListDirectory(path.c_str(), "*", OsNameCaseNative, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"link.mid", "x.mi_", "x.mid"}));
    // A link in the folder is not followed, and goes itself.
    EXPECT_EQ(OsOpenRegularFile((path + "link.mid").c_str(), OsLockNone, &file, nullptr),
              OsOpenNotRegular);
    char resolved[PathBufferSize];
    ASSERT_TRUE(OsResolveLink((path + "link.mid").c_str(), resolved, sizeof resolved));
    EXPECT_EQ(std::string(resolved), path + "link.mid");
    EXPECT_TRUE(OsDeleteFile((path + "link.mid").c_str()));
    // The folder is released from its path before its handle is closed, so that no later call is
    // sent to a closed folder.
    OsWorkInFolder(nullptr, OsNoFolder, false);
    OsCloseFolder(held);
    OsCloseFolder(top);

    EXPECT_EQ(ReadBytes(dir / "victim/x.mid"), "victim");
    // Counting the entries shows that neither new.mid nor the backup was created in victim, which
    // comparing the content of x.mid alone would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path / "victim"), fs::directory_iterator()),
              1);
    EXPECT_EQ(ReadBytes(dir / "tree/moved/x.mi_"), "held");
    // The file is empty because new.mid was created without bytes and then took this name.
    EXPECT_EQ(ReadBytes(dir / "tree/moved/x.mid"), "");
}
#endif

#ifdef _WIN32
// On Windows the open handle itself protects the folder: while it is held the path cannot come to
// mean another folder, so the rename is refused. Files inside are not locked by it and can still
// be renamed.
TEST(PlatformFolders, AHeldFolderCannotBeRenamedOrRemoved)
{
    ScratchDir dir;
    fs::create_directories(dir.path / "tree" / "a");
    WriteBytes(dir / "tree/a/x.mid", "held");
    const std::string tree = dir / "tree\\";
    OsFolder top = OsOpenFolder(tree.c_str());
    ASSERT_NE(top, OsNoFolder);
    OsFolder held = OsOpenFolderIn(top, tree.c_str(), "a", false);
    ASSERT_NE(held, OsNoFolder);
    const std::string path = tree + "a";
    EXPECT_FALSE(MoveFileExA(path.c_str(), (tree + "moved").c_str(), 0));
    EXPECT_FALSE(RemoveDirectoryA(path.c_str()));
    // Its files are the user's as ever: renamed and replaced inside it.
    EXPECT_TRUE(MoveFileExA((path + "\\x.mid").c_str(), (path + "\\y.mid").c_str(), 0));
    OsFileFacts facts;
    ASSERT_TRUE(OsGetFolderFacts(held, &facts));
    EXPECT_TRUE(facts.isDirectory);
    OsCloseFolder(held);
    OsCloseFolder(top);
    // This is the same rename that failed above. Its success now shows that the open handles were
    // what prevented it.
    EXPECT_TRUE(MoveFileExA(path.c_str(), (tree + "moved").c_str(), 0));
}
#endif
