// Files and directory listings of the platform layer, on real files in a scratch directory.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

// Names of everything in the scratch directory, read with std::filesystem and not with
// OsListDirectory, so that checks on file operations do not depend on the listing code under test.
// The names are sorted because directory_iterator gives them in no specified order.
std::vector<std::string> Entries(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the names in the order OsListDirectory gives them, without sorting, since that order is
// part of what the listing tests check. A failed listing fails the test, so the case of a missing
// directory calls OsListDirectory itself.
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

// A plain rename on POSIX systems silently replaces an existing target. OsMoveFile must refuse
// instead, or an older backup would be lost.
TEST(PlatformFiles, MoveFailsWhenTheTargetExistsAndTouchesNeither)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "new");
    WriteBytes(dir / "a.mi_", "old backup");
    EXPECT_FALSE(OsMoveFile((dir / "a.mid").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "new");
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "old backup");
}

// The arguments are the file to replace, the file that takes its place, and the name for the old
// content. The new file is moved and not copied: "result" is gone afterwards and two entries
// remain.
TEST(PlatformFiles, ReplaceKeepsTheOldFileUnderTheBackupName)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    WriteBytes(dir / "result", "converted");
    ASSERT_TRUE(
        OsReplaceFile((dir / "a.mid").c_str(), (dir / "result").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "converted");
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "source");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.mi_", "a.mid"}));

    WriteBytes(dir / "result", "again");
    // Without a backup name the old content is dropped. The a.mi_ made by the first call must
    // still hold "source", so no backup name is made up in place of the null one.
    ASSERT_TRUE(OsReplaceFile((dir / "a.mid").c_str(), (dir / "result").c_str(), nullptr));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "again");
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "source");
}

// A refused replacement must leave all three files as they were. If the new content were moved in
// before the backup name was found to be taken, "source" would be lost.
TEST(PlatformFiles, ReplaceNeverReplacesABackupThatExists)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    WriteBytes(dir / "a.mi_", "older backup");
    WriteBytes(dir / "result", "converted");
    EXPECT_FALSE(
        OsReplaceFile((dir / "a.mid").c_str(), (dir / "result").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "source");
    EXPECT_EQ(ReadBytes(dir / "a.mi_"), "older backup");
    EXPECT_EQ(ReadBytes(dir / "result"), "converted");
}

TEST(PlatformFiles, NewFilesAreEmptyPrivateAndNeverReplaceAnything)
{
    ScratchDir dir;
    ASSERT_TRUE(OsCreateNewFile((dir / "partial").c_str()));
    EXPECT_EQ(fs::file_size(dir / "partial"), 0u);
#ifndef _WIN32
    // The new file can be read and written by its owner alone (0600).
    EXPECT_EQ(fs::status(dir / "partial").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // The name is taken by a link whose target does not exist. A creation that followed the link
    // would succeed and make "nowhere", a file at a place the caller did not name.
    EXPECT_FALSE(OsCreateNewFile((dir / "dangling").c_str()));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif
    WriteBytes(dir / "taken", "kept");
    EXPECT_FALSE(OsCreateNewFile((dir / "taken").c_str()));
    EXPECT_EQ(ReadBytes(dir / "taken"), "kept");
}

TEST(PlatformFiles, RegularFilesOpenWithWhatTheSystemKnowsOfThem)
{
    ScratchDir dir;
    WriteBytes(dir / "five.mid", "12345");
    OsFile file = OsNoFile;
    OsFileInfo info;
    ASSERT_EQ(OsOpenRegularFile((dir / "five.mid").c_str(), OsLockNone, &file, &info), OsOpened);
    OsFileInfo named;
    // The facts read through the open file and those read by name must agree. Volume and index
    // together identify a file, so equal pairs mean that both calls saw the same one.
    ASSERT_TRUE(OsGetPathInfo((dir / "five.mid").c_str(), &named));
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.volume, named.volume);
    EXPECT_EQ(info.index, named.index);
    EXPECT_EQ(info.modificationTime, named.modificationTime);
    EXPECT_TRUE(OsCloseFile(file));
    EXPECT_EQ(OsOpenRegularFile((dir / "none.mid").c_str(), OsLockNone, &file, &info),
              OsOpenMissing);
    // The variable still held the value of the file closed above, so this shows that a failed open
    // resets it. A caller can then tell by OsNoFile that there is nothing to close.
    EXPECT_EQ(file, OsNoFile);
    EXPECT_EQ(OsOpenRegularFile(dir.str().c_str(), OsLockNone, &file, &info), OsOpenNotRegular);
}

TEST(PlatformFiles, ReadersShareALockAndAnExclusiveOneIsBusyForEveryOtherUntilItIsClosed)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    const std::string path = dir / "a.mid";
    // Each row opens the same path twice, first with held and then with wanted. Two shared locks
    // go together, and any pair with an exclusive one is busy. OsLockNone asks for no lock and so
    // opens even a file that is held exclusively.
    const struct {
        OsLockMode held, wanted;
        OsOpenResult result;
    } cases[] = {
        {OsLockShared, OsLockShared, OsOpened},      {OsLockShared, OsLockExclusive, OsOpenBusy},
        {OsLockExclusive, OsLockShared, OsOpenBusy}, {OsLockExclusive, OsLockExclusive, OsOpenBusy},
        {OsLockExclusive, OsLockNone, OsOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << ", wanted " << c.wanted);
        OsFile first = OsNoFile;
        OsFile second = OsNoFile;
        // Both opens come from this one process, so the lock has to belong to the open file and
        // not to the process. A lock owned by the process would not make the second open busy.
        ASSERT_EQ(OsOpenRegularFile(path.c_str(), c.held, &first, nullptr), OsOpened);
        EXPECT_EQ(OsOpenRegularFile(path.c_str(), c.wanted, &second, nullptr), c.result);
        // The second variable is set exactly when the open succeeded; a busy file must not leave a
        // handle behind.
        EXPECT_EQ(second != OsNoFile, c.result == OsOpened);
        if (second != OsNoFile) {
            EXPECT_TRUE(OsCloseFile(second));
        }
        // Reading is never hindered by the lock: the passes read the file while the job holds it.
        FILE* stream = OsOpenStream(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        // Six bytes are read and the seventh stays zero, which ends the text for the comparison.
        char bytes[7] = {};
        EXPECT_EQ(fread(bytes, 1, 6, stream), 6u);
        EXPECT_STREQ(bytes, "source");
        fclose(stream);
        EXPECT_TRUE(OsCloseFile(first));
        // An exclusive open works only if no lock is left, so this shows that closing released the
        // locks and that a refused attempt left none behind.
        ASSERT_EQ(OsOpenRegularFile(path.c_str(), OsLockExclusive, &second, nullptr), OsOpened);
        EXPECT_TRUE(OsCloseFile(second));
    }
}

TEST(PlatformFiles, ALockFileIsHeldUntilItIsClosedAndDeleted)
{
    ScratchDir dir;
    const std::string path = dir / "velkortmp0.lock";
    OsFile held = OsNoFile;
    OsFile other = OsNoFile;
    // The file does not exist yet: opening a lock file creates it. While it is held, a second open
    // gets OsOpenBusy, even from the same process.
    ASSERT_EQ(OsOpenLockFile(path.c_str(), &held), OsOpened);
    EXPECT_EQ(OsOpenLockFile(path.c_str(), &other), OsOpenBusy);
    ASSERT_TRUE(OsAppendToFile(held, "one\n", 4));
    ASSERT_TRUE(OsAppendToFile(held, "two\n", 4));
    std::string content;
    // After two appends the file position may be at the end, yet the read must give the content
    // from the first byte: 4 + 4 = 8 bytes.
    ASSERT_TRUE(OsReadWholeFile(held, &content));
    EXPECT_EQ(content, "one\ntwo\n");
    // Closing takes the path too, because the file is deleted along with the lock. The name is
    // then free, and the next open can create and hold it anew.
    EXPECT_TRUE(OsCloseLockFile(held, path.c_str()));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(OsOpenLockFile(path.c_str(), &other), OsOpened);
    EXPECT_TRUE(OsCloseLockFile(other, path.c_str()));
}

TEST(PlatformFiles, StreamsOpenOnlyRegularFiles)
{
    ScratchDir dir;
    FILE* written = OsOpenStream((dir / "new.mid").c_str(), "wb+");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(fwrite("MThd", 1, 4, written), 4u);
    EXPECT_EQ(fclose(written), 0);
    EXPECT_EQ(ReadBytes(dir / "new.mid"), "MThd");
    // Opened for writing again, a file that has bytes is emptied first.
    written = OsOpenStream((dir / "new.mid").c_str(), "wb");
    ASSERT_NE(written, nullptr);
    // Two bytes are written over a file of four. If the file were not emptied first, it would read
    // "MThd" afterwards and not "MT".
    EXPECT_EQ(fwrite("MT", 1, 2, written), 2u);
    EXPECT_EQ(fclose(written), 0);
    EXPECT_EQ(ReadBytes(dir / "new.mid"), "MT");
    // On Linux a plain fopen for reading succeeds on a directory and only the reads fail, so the
    // refusal has to come from OsOpenStream itself.
    EXPECT_EQ(OsOpenStream(dir.str().c_str(), "rb"), nullptr);
    EXPECT_EQ(OsOpenStream((dir / "none.mid").c_str(), "rb"), nullptr);
}

TEST(PlatformSystemCalls, ATestCanPutACallOfItsOwnInPlaceOfAnyByName)
{
    std::vector<std::string> names;
    // The names are walked like a list: nullptr gives the first, each name gives the one after it,
    // and nullptr comes back at the end.
    for (const char* name = OsNextSystemCall(nullptr); name != nullptr;
         name = OsNextSystemCall(name))
        names.push_back(name);
#ifdef _WIN32
    const char* deletion = "DeleteFileW";
    // The lambda captures nothing, so it converts to a plain function pointer. Its parameters and
    // result must match those of the call it stands in for, because OsSystemCall is just a common
    // type for the table. It also sets the error code, so that it looks like an ordinary refusal
    // by the system.
    static const auto refuse = [](const wchar_t*) -> BOOL {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    const OsSystemCall replacement =
        reinterpret_cast<OsSystemCall>(static_cast<BOOL(WINAPI*)(const wchar_t*)>(refuse));
#else
    const char* deletion = "unlink";
    static const auto refuse = [](const char*) -> int {
        errno = EACCES;
        return -1;
    };
    const OsSystemCall replacement =
        reinterpret_cast<OsSystemCall>(static_cast<int (*)(const char*)>(refuse));
#endif
    EXPECT_NE(std::find(names.begin(), names.end(), deletion), names.end());
    // A set drops duplicates, so equal sizes mean that no name occurs twice. A duplicate would
    // make it unclear which entry a lookup by name finds.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    ScratchDir dir;
    WriteBytes(dir / "x.mid", "x");
    // The real call is kept only for the comparison below. Passing nullptr to OsSetSystemCall
    // brings it back without the test having to hand it over.
    const OsSystemCall system = OsGetSystemCall(deletion);
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(OsSetSystemCall(deletion, replacement));
    EXPECT_EQ(OsGetSystemCall(deletion), replacement);
    // The file is still there after the failure, which shows that OsDeleteFile went through the
    // replaced entry and did not call the system directly.
    EXPECT_FALSE(OsDeleteFile((dir / "x.mid").c_str()));
    EXPECT_TRUE(fs::exists(dir / "x.mid"));
    ASSERT_TRUE(OsSetSystemCall(deletion, nullptr));
    EXPECT_EQ(OsGetSystemCall(deletion), system);
    EXPECT_TRUE(OsDeleteFile((dir / "x.mid").c_str()));

    // An unknown name is refused and adds no entry, so a misspelled name in a test shows up as a
    // failure and not as a replacement without effect.
    EXPECT_FALSE(OsSetSystemCall("no such call", replacement));
    EXPECT_EQ(OsGetSystemCall("no such call"), nullptr);
}

#ifndef _WIN32
// Nothing under a name can make the program wait or read from it: each is refused at once.
TEST(PlatformFiles, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    ScratchDir dir;
    // Opening a FIFO for reading normally waits until somebody opens it for writing. A plain open
    // here would hang the test, since no writer ever comes.
    ASSERT_EQ(mkfifo((dir / "fifo.mid").c_str(), 0600), 0);
    fs::create_symlink(dir / "nowhere", dir / "dangling.mid");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "socket.mid").c_str());
    // Binding creates the socket's name in the directory; nothing has to listen or connect for
    // that.
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The dangling link is reported as not regular and not as missing, since the name itself
    // exists. The two devices can be opened and deliver bytes without end, so reading one as a
    // whole file would not finish.
    for (const std::string& path : {dir / "fifo.mid", dir / "dangling.mid", dir / "socket.mid",
                                    std::string("/dev/zero"), std::string("/dev/urandom")}) {
        OsFile file = OsNoFile;
        EXPECT_EQ(OsOpenRegularFile(path.c_str(), OsLockExclusive, &file, nullptr),
                  OsOpenNotRegular)
            << path;
        EXPECT_EQ(OsOpenStream(path.c_str(), "rb"), nullptr) << path;
    }
    close(listening);
}

TEST(PlatformFiles, AttributesAreTakenFromAnotherFile)
{
    ScratchDir dir;
    WriteBytes(dir / "source.mid", "source");
    WriteBytes(dir / "result", "converted");
    fs::permissions(dir / "source.mid", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::group_write);
    // The first entry is the access time and the second the modification time. They are set after
    // the file was written and its permissions changed, as a later write would replace the
    // modification time.
    timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "source.mid").c_str(), times, 0), 0);
    OsFileInfo source;
    ASSERT_TRUE(OsGetPathInfo((dir / "source.mid").c_str(), &source));

    ASSERT_TRUE(OsSetFileAttributes((dir / "result").c_str(), source, false, true, true));
    struct stat st;
    ASSERT_EQ(stat((dir / "result").c_str(), &st), 0);
    // The permissions are 0660, exactly those of the source, with no creation mask applied. The
    // nanoseconds are compared as well, so a copy of the time rounded to seconds would fail.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_uid, source.owner);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);

    // As a new file it is subject to the creation mask, and its times are its own.
    const mode_t mask = umask(027);
    ASSERT_TRUE(OsSetFileAttributes((dir / "result").c_str(), source, true, false, false));
    umask(mask);
    ASSERT_EQ(stat((dir / "result").c_str(), &st), 0);
    // With the mask, 0660 & ~027 = 0640: the group loses the right to write and others have none
    // to lose.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PlatformFiles, ALinkResolvesToTheFileItNames)
{
    ScratchDir dir;
    fs::create_directory(dir / "real");
    WriteBytes(dir / "real/song.mid", "x");
    fs::create_symlink(dir / "real/song.mid", dir / "link.mid");
    // The target is a relative name, which counts from the directory of the link and not from the
    // current directory. Resolving goes through two links: chain.mid to link.mid to real/song.mid.
    fs::create_symlink("link.mid", dir / "chain.mid");
    char resolved[PathBufferSize];
    ASSERT_TRUE(OsResolveLink((dir / "chain.mid").c_str(), resolved, sizeof resolved));
    // The expected path is made canonical because the scratch directory itself may be reached
    // through links. A path that is no link, as in the second call, comes back exactly as it was
    // given.
    EXPECT_EQ(std::string(resolved), fs::canonical(dir / "real/song.mid").string());
    ASSERT_TRUE(OsResolveLink((dir / "real/song.mid").c_str(), resolved, sizeof resolved));
    EXPECT_EQ(std::string(resolved), dir / "real/song.mid");
}
TEST(PlatformFiles, MoveDoesNotReplaceADanglingSymbolicLink)
{
    ScratchDir dir;
    WriteBytes(dir / "a.mid", "source");
    fs::create_symlink(dir / "nowhere", dir / "a.mi_");
    // A check that follows links would call this name free, because its target is missing.
    // OsFileExists reports the name itself, so a caller looking for an unused backup name does not
    // pick it.
    EXPECT_TRUE(OsFileExists((dir / "a.mi_").c_str()));
    EXPECT_FALSE(OsMoveFile((dir / "a.mid").c_str(), (dir / "a.mi_").c_str()));
    EXPECT_EQ(ReadBytes(dir / "a.mid"), "source");
    EXPECT_TRUE(fs::is_symlink(dir / "a.mi_"));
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

// A directory is no file with a size: OsGetFileSize fails for it just as it does for a missing
// name, and the return value is what tells failure from a size.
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
    char first[PathBufferSize];
    char second[PathBufferSize];
    ASSERT_TRUE(OsCreateScratchFile(dir.str().c_str(), "velkor", first, sizeof first));
    ASSERT_TRUE(OsCreateScratchFile(dir.str().c_str(), "velkor", second, sizeof second));
    EXPECT_STRNE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.path);
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_EQ(fs::file_size(second), 0u);
    // With a start position of 0, rfind can match only at the beginning, so 0 means that the name
    // starts with "vel". Only three letters of the given prefix are checked; callers should not
    // rely on finding the whole of "velkor" in the name.
    EXPECT_EQ(fs::path(first).filename().string().rfind("vel", 0), 0u);
}

TEST(PlatformFiles, ScratchFileNameThatDoesNotFitIsNotLeftBehind)
{
    ScratchDir dir;
    char tiny[8];
    // Eight bytes cannot hold the directory, a separator and the name. The caller learns no name
    // and so could not delete the file, which is why the call itself must leave nothing behind.
    EXPECT_FALSE(OsCreateScratchFile(dir.str().c_str(), "velkor", tiny, sizeof tiny));
    EXPECT_TRUE(Entries(dir).empty());
}

TEST(PlatformListing, MatchesWildcardsInNameOrder)
{
    ScratchDir dir;
    for (const char* name : {"b.mid", "a.mid", "c.mid", "ab.mid", "a.txt", "song.midi"}) {
        WriteBytes(dir / name, "x");
    }
    // The pattern has to match the whole name, so "song.midi" is not found by "*.mid". The files
    // were created in another order than the one expected, which shows that the listing sorts.
    EXPECT_EQ(List(dir.str(), "*.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", "ab.mid", "b.mid", "c.mid"}));
    // A question mark stands for exactly one character, which leaves out "ab.mid".
    EXPECT_EQ(List(dir.str(), "?.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
    // The dot (0x2E) is less than 'b' (0x62), so "a.mid" and "a.txt" come before "ab.mid".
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
    // Case is ignored on both sides: a pattern in capitals finds the names in small letters too.
    EXPECT_EQ(List(dir.str(), "*.MID", OsNameCaseIgnore), everySpelling);
#ifdef _WIN32
    // The native rule on Windows ignores case, so all four spellings are found; elsewhere it
    // compares exactly and finds just the two with a small ".mid".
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
    // The test writes names as bytes in code page 932. Under another code page the same bytes
    // would be other characters, so it stops here and does not report misleading failures.
    ASSERT_EQ(GetACP(), 932u) << "run with LANG=ja_JP.UTF-8";
    ScratchDir dir;
    const std::string so = "\x83\x5C";  // its second byte is that of a backslash
    for (const std::string& name : {so + ".mid", so + so + ".mid", std::string("a.mid")}) {
        WriteBytes(dir.str() + '\\' + name, "x");
    }
    // The name with so twice has two characters in four bytes and is left out, while one so counts
    // as a single character. Matching by bytes would leave out so + ".mid" as well.
    EXPECT_EQ(List(dir.str(), "?.mid", OsNameCaseNative),
              (std::vector<std::string>{"a.mid", so + ".mid"}));
    // The 0x5C inside the pattern must not be taken for a separator, which would split the pattern
    // into a directory and a name. Ignoring case must change only the letters of ".MID" and leave
    // the two bytes of so alone.
    EXPECT_EQ(List(dir.str(), ("*" + so + ".MID").c_str(), OsNameCaseIgnore),
              (std::vector<std::string>{so + ".mid", so + so + ".mid"}));
}
#endif

// The pattern "*" would also match "." and "..", which the system may list in every directory.
// Subdirectories are listed next to files, so a caller that wants only files has to tell them
// apart itself.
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
    // The vector starts with an entry so that the last check means something: a failed listing
    // empties it, and a caller that ignores the result does not work on names from an earlier one.
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(OsListDirectory((dir / "none").c_str(), "*", OsNameCaseNative, &names));
    EXPECT_TRUE(names.empty());
}
