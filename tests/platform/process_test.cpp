// Starting a player and finding the desktop's MIDI player. A small program of our own stands
// in for the player; on POSIX, scripts stand in for the desktop's tools.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstring>
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char PathListSeparator = ';';
const char* const PlayerName = "velkor-test-player.exe";
#else
const char PathListSeparator = ':';
const char* const PlayerName = "velkor-test-player";

void WriteScript(const std::string& path, const std::string& body)
{
    // The interpreter line lets the kernel start the file directly, without a shell to guess how
    // to run it, and owner_all below adds the execute bit that WriteBytes has no reason to set.
    WriteBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}
#endif

// The record a started program writes, once it can be read: under Wine a file that has just
// been given its name may not open at once. Every record holds at least its count.
std::string AwaitFile(const std::string& path)
{
    // 400 rounds of 25 ms give the player about ten seconds. OsStartProgram does not wait for the
    // player to finish, so the record may come well after it has returned.
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(path)) {
            std::string record = ReadBytes(path);
            if (!record.empty()) return record;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // After the last round whatever can be read is returned, so a player that never wrote its
    // record shows up as a failed comparison in the test and not as a hang.
    return ReadBytes(path);
}

// Sets an environment variable for one test and puts the old value back. The programs the
// test starts inherit it.
struct ScopedEnv {
    std::string name;
    bool had;
    std::string old;
    ScopedEnv(const char* variable, const char* value) : name(variable)
    {
        const char* current = std::getenv(variable);
        // Whether the variable existed is kept apart from its text, because unset and empty differ
        // on POSIX. The text is copied at once: the pointer from getenv may no longer be valid
        // after Set changes the environment.
        had = current != nullptr;
        old = had ? current : "";
        Set(value);
    }
    ~ScopedEnv() { Set(had ? old.c_str() : nullptr); }
    void Set(const char* value) const
    {
#ifdef _WIN32
        _putenv_s(name.c_str(), value != nullptr ? value : "");  // "" removes it
#else
        if (value != nullptr) {
            setenv(name.c_str(), value, 1);
        } else {
            unsetenv(name.c_str());
        }
#endif
    }
};

}  // namespace

TEST(StartProgram, APlayerThatDoesNotExistIsAFailure)
{
    ScratchDir dir;
    // Four ways to name nothing that can run: a path that does not exist, a bare name found
    // nowhere, an empty name and a directory. Each must come back as false from the call itself,
    // since the caller has no later moment to learn of it.
    EXPECT_FALSE(OsStartProgram({(dir / "no-such-player").c_str(), "song.mid"}));
    EXPECT_FALSE(OsStartProgram({"velkor-no-such-player-anywhere", "song.mid"}));
    EXPECT_FALSE(OsStartProgram({"", "song.mid"}));
    EXPECT_FALSE(OsStartProgram({dir.str().c_str(), "song.mid"}));
}

TEST(StartProgram, TheArgumentArrivesVerbatimAndNoShellSeesIt)
{
    ScratchDir dir;
    const std::string pwned = dir / "pwned";
    // The first argument mixes quotation marks, command substitution in both spellings,
    // redirection, a variable and a wildcard. If a shell saw it, one of the touch commands could
    // create the file pwned, which is looked for at the end.
    const std::string arguments[] = {
        dir / "my songs/a \"quoted\" 'name' $(touch " + pwned + "); `touch " + pwned +
            "` & | > %PATH% *.mid",
        "C:\\music dir\\",        // backslashes before the closing quotation mark
        "C:\\a\\\"b\\\\\"c.mid",  // and before quotation marks inside
        "C:\\music\\\x83\x5C",    // in Shift-JIS the second byte of this character is 0x5C
        "",
    };
    int number = 0;
    for (const std::string& argument : arguments) {
        // Every argument gets a record of its own, record0, record1 and so on; with a shared name
        // AwaitFile could return the text left by the player before.
        const std::string record = dir / ("record" + std::to_string(number++));
        ScopedEnv recordTo("VELKOR_TEST_RECORD", record.c_str());
        ASSERT_TRUE(OsStartProgram({VELKOR_RECORDING_PLAYER, argument.c_str()}));
        // The record is the number of arguments, then one line for each, so the empty argument
        // gives "1\n" and a lost one would give "0".
        EXPECT_EQ(AwaitFile(record), "1\n" + argument);
    }
    EXPECT_FALSE(fs::exists(pwned));
}

TEST(StartProgram, EveryWordAfterTheProgramIsAnArgumentOfItsOwn)
{
    ScratchDir dir;
    const std::string record = dir / "record";
    ScopedEnv recordTo("VELKOR_TEST_RECORD", record.c_str());
    ASSERT_TRUE(OsStartProgram({VELKOR_RECORDING_PLAYER, "-Os", "two words", "", "C:\\a b\\"}));
    // Five words go in and four are counted, because the first is the program. The empty word must
    // survive as the empty line between "two words" and the path; a command line joined without
    // quoting would lose it.
    EXPECT_EQ(AwaitFile(record), "4\n-Os\ntwo words\n\nC:\\a b\\");
    EXPECT_FALSE(OsStartProgram({}));
}

TEST(StartProgram, ABareNameIsLookedUpOnThePath)
{
    ScratchDir dir;
    // On Windows the copy is called velkor-test-player.exe while the test asks for the name
    // without the extension, so there the search also has to supply it.
    fs::copy_file(VELKOR_RECORDING_PLAYER, dir / PlayerName);
    const char* path = std::getenv("PATH");
    // The scratch directory goes in front and the old PATH stays behind it. The joined string is
    // only a temporary, which is enough because setenv and _putenv_s copy the value.
    ScopedEnv searchPath("PATH",
                         (dir.str() + PathListSeparator + (path != nullptr ? path : "")).c_str());
    ScopedEnv recordTo("VELKOR_TEST_RECORD", (dir / "record").c_str());
    ASSERT_TRUE(OsStartProgram({"velkor-test-player", "/music/x.mid"}));
    EXPECT_EQ(AwaitFile(dir / "record"), "1\n/music/x.mid");
}

#ifdef _WIN32
namespace {

// A document type of the test's own, opened by the stand-in player, in the registry of the
// Wine prefix that exists only for this run.
struct ScopedDocumentType {
    static constexpr const char* Extension = ".velkor-test-song";
    static constexpr const char* Kind = "Velkor.TestSong";
    explicit ScopedDocumentType(const std::string& command)
    {
        // The extension's default value names the kind, and the kind's shell\open\command key
        // holds the command line; a lookup by file name goes through both, so both keys are
        // needed.
        Set(Extension, Kind);
        Set((std::string(Kind) + "\\shell\\open\\command").c_str(), command.c_str());
    }
    ~ScopedDocumentType()
    {
        // RegDeleteTreeA takes the subkeys along, which matters for Kind, whose command sits three
        // levels down.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, Kind);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, Extension);
    }
    static void Set(const char* key, const char* value)
    {
        HKEY opened;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &opened, nullptr),
                  ERROR_SUCCESS);
        // A null value name writes the key's default value, and the size of a REG_SZ value counts
        // the terminating null, hence the + 1.
        RegSetValueExA(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
        RegCloseKey(opened);
    }
};

}  // namespace

TEST(AssociatedProgram, IsTheProgramThatOpensTheDocumentsType)
{
    ScratchDir dir;
    std::string player = VELKOR_RECORDING_PLAYER;
    // Backslashes are put in before the path is registered, because the same string is the
    // expected answer further down.
    std::replace(player.begin(), player.end(), '/', '\\');
    // The registered command is the quoted program followed by "%1", the place of the document.
    // What must come back is the bare path, without the quotation marks or the argument.
    ScopedDocumentType type("\"" + player + "\" \"%1\"");
    const std::string song = dir / (std::string("x") + ScopedDocumentType::Extension);
    WriteBytes(song, "MThd");
    WriteBytes(dir / "x.velkor-unknown", "a type no program is registered for");

    char program[PathBufferSize];
    ASSERT_TRUE(OsFindAssociatedProgram(song.c_str(), program, sizeof program));
    EXPECT_STREQ(program, player.c_str());
    EXPECT_FALSE(
        OsFindAssociatedProgram((dir / "x.velkor-unknown").c_str(), program, sizeof program));
    // Too small a buffer must end in failure, not in a cut path that would name some other file.
    char tiny[8];
    EXPECT_FALSE(OsFindAssociatedProgram(song.c_str(), tiny, sizeof tiny));
}
#else
TEST(StartProgram, AFileThatIsNotExecutableIsAFailure)
{
    ScratchDir dir;
    WriteBytes(dir / "player", "#!/bin/sh\ntouch '" + (dir / "ran") + "'\n");
    // With no execute bit for anyone, even root is refused, so the result does not depend on who
    // runs the tests.
    fs::permissions(dir / "player", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(OsStartProgram({(dir / "player").c_str(), "song.mid"}));
    EXPECT_FALSE(OsStartProgram({dir.str().c_str(), "song.mid"}));
    // A script started by mistake would run on its own after the call returned; the pause gives it
    // time to leave its trace before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(StartProgram, AProgramThatCannotBeExecutedIsAFailure)
{
    ScratchDir dir;
    // The kernel refuses a text file without an interpreter line, but execvp would then hand it to
    // sh. The expected failure means that no such fallback may take place.
    WriteBytes(dir / "player", "no interpreter line, so the system cannot run this\n");
    fs::permissions(dir / "player", fs::perms::owner_all);
    // Here the file exists and is executable, and only its interpreter is missing. The failure
    // appears at the exec itself, so checking the file beforehand would not be enough to report
    // it.
    WriteBytes(dir / "broken", "#!" + (dir / "missing-interpreter") + "\n");
    fs::permissions(dir / "broken", fs::perms::owner_all);
    EXPECT_FALSE(OsStartProgram({(dir / "player").c_str(), "song.mid"}));
    EXPECT_FALSE(OsStartProgram({(dir / "broken").c_str(), "song.mid"}));
}

TEST(StartProgram, LeavesNoChildProcessBehind)
{
    ScratchDir dir;
    // The player sleeps for a second so that it is still running when the children are counted.
    WriteScript(dir / "player", "sleep 1\n");
    ASSERT_TRUE(OsStartProgram({(dir / "player").c_str(), "song.mid"}));
    errno = 0;
    // waitpid would return 0 for a child still running and its pid for one that has ended. Only -1
    // with ECHILD means there is no child at all, and so nothing that could turn into a zombie
    // later.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(AssociatedProgram, TheDesktopDefaultForMidiIsTaken)
{
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "data/applications");
    WriteScript(dir / "bin/xdg-mime",
                "[ \"$1 $2 $3\" = 'query default audio/midi' ] && echo fake-player.desktop\n");
    WriteScript(dir / "bin/fakeplayer", "exit 0\n");
    // Timidity is there as well, so finding fakeplayer shows that the desktop's choice comes
    // before the fallback.
    WriteScript(dir / "bin/timidity", "exit 0\n");
    WriteBytes(dir / "data/applications/fake-player.desktop",
               "[Desktop Entry]\nName=Fake\nExec=fakeplayer --play %f\nType=Application\n");
    // PATH holds nothing but the scripts, which hides the tools and players of the machine the
    // test runs on. The scripts can still run, as they name /bin/sh in full and use only what the
    // shell has built in.
    ScopedEnv path("PATH", (dir / "bin").c_str());
    // The directory named here is never made, so no desktop entry of the user's own can take part
    // and the entry must be found through XDG_DATA_DIRS.
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "empty").c_str());
    ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "data").c_str());

    char program[PathBufferSize];
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    // The answer is the first word of the Exec line, looked up on PATH to a full path; --play and
    // %f are left out.
    EXPECT_EQ(std::string(program), dir / "bin/fakeplayer");
}

TEST(AssociatedProgram, WithoutADesktopDefaultTimidityOrFluidsynthIsTaken)
{
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    WriteScript(dir / "bin/fluidsynth", "exit 0\n");
    // There is no xdg-mime in this directory, so the desktop cannot be asked and the known players
    // are tried.
    ScopedEnv path("PATH", (dir / "bin").c_str());
    char program[PathBufferSize];
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    EXPECT_EQ(std::string(program), dir / "bin/fluidsynth");

    // Fluidsynth stays in place, so the second answer shows the order of preference: timidity wins
    // when both are there.
    WriteScript(dir / "bin/timidity", "exit 0\n");
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    EXPECT_EQ(std::string(program), dir / "bin/timidity");
}

TEST(AssociatedProgram, NoPlayerAtAllIsAFailure)
{
    ScratchDir dir;
    ScopedEnv path("PATH", dir.str().c_str());
    char program[PathBufferSize];
    EXPECT_FALSE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
}
#endif
