// Starting a player and finding the desktop's MIDI player, with small scripts standing in
// for the programs.
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

void WriteScript(const std::string& path, const std::string& body)
{
    WriteBytes(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// A player that writes how many arguments it got and the first one to `record`.
void WriteRecordingPlayer(const std::string& path, const std::string& record)
{
    WriteScript(path, "printf '%s\\n' \"$#\" > '" + record + ".part'\n"
                      "printf '%s' \"$1\" >> '" + record + ".part'\n"
                      "mv '" + record + ".part' '" + record + "'\n");
}

std::string AwaitFile(const std::string& path)
{
    for (int i = 0; i < 200 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return ReadBytes(path);
}

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    bool had;
    std::string old;
    ScopedEnv(const char* variable, const char* value) : name(variable)
    {
        const char* current = std::getenv(variable);
        had = current != nullptr;
        old = had ? current : "";
        if (value != nullptr) {
            setenv(variable, value, 1);
        } else {
            unsetenv(variable);
        }
    }
    ~ScopedEnv()
    {
        if (had) {
            setenv(name.c_str(), old.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

}  // namespace

TEST(StartProgram, APlayerThatDoesNotExistIsAFailure)
{
    ScratchDir dir;
    EXPECT_FALSE(OsStartProgram((dir / "no-such-player").c_str(), "song.mid"));
    EXPECT_FALSE(OsStartProgram("velkor-no-such-player-anywhere", "song.mid"));
    EXPECT_FALSE(OsStartProgram("", "song.mid"));
}

TEST(StartProgram, AFileThatIsNotExecutableIsAFailure)
{
    ScratchDir dir;
    WriteBytes(dir / "player", "#!/bin/sh\ntouch '" + (dir / "ran") + "'\n");
    fs::permissions(dir / "player", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(OsStartProgram((dir / "player").c_str(), "song.mid"));
    EXPECT_FALSE(OsStartProgram(dir.str().c_str(), "song.mid"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(StartProgram, AProgramThatCannotBeExecutedIsAFailure)
{
    ScratchDir dir;
    WriteBytes(dir / "player", "no interpreter line, so the system cannot run this\n");
    fs::permissions(dir / "player", fs::perms::owner_all);
    WriteBytes(dir / "broken", "#!" + (dir / "missing-interpreter") + "\n");
    fs::permissions(dir / "broken", fs::perms::owner_all);
    EXPECT_FALSE(OsStartProgram((dir / "player").c_str(), "song.mid"));
    EXPECT_FALSE(OsStartProgram((dir / "broken").c_str(), "song.mid"));
}

TEST(StartProgram, TheArgumentArrivesVerbatimAndNoShellSeesIt)
{
    ScratchDir dir;
    const std::string record = dir / "record";
    WriteRecordingPlayer(dir / "player", record);
    const std::string argument =
        dir / "my songs/a \"quoted\" 'name' $(touch " + (dir / "pwned") + "); `touch x` & | > *.mid";
    ASSERT_TRUE(OsStartProgram((dir / "player").c_str(), argument.c_str()));
    EXPECT_EQ(AwaitFile(record), "1\n" + argument);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(StartProgram, LeavesNoChildProcessBehind)
{
    ScratchDir dir;
    WriteScript(dir / "player", "sleep 1\n");
    ASSERT_TRUE(OsStartProgram((dir / "player").c_str(), "song.mid"));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartProgram, ABareNameIsLookedUpOnThePath)
{
    ScratchDir dir;
    const std::string record = dir / "record";
    WriteRecordingPlayer(dir / "velkor-test-player", record);
    ScopedEnv path("PATH", (dir.str() + ":/usr/bin:/bin").c_str());
    ASSERT_TRUE(OsStartProgram("velkor-test-player", "/music/x.mid"));
    EXPECT_EQ(AwaitFile(record), "1\n/music/x.mid");
}

TEST(AssociatedProgram, TheDesktopDefaultForMidiIsTaken)
{
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "data/applications");
    WriteScript(dir / "bin/xdg-mime",
                "[ \"$1 $2 $3\" = 'query default audio/midi' ] && echo fake-player.desktop\n");
    WriteScript(dir / "bin/fakeplayer", "exit 0\n");
    WriteScript(dir / "bin/timidity", "exit 0\n");
    WriteBytes(dir / "data/applications/fake-player.desktop",
               "[Desktop Entry]\nName=Fake\nExec=fakeplayer --play %f\nType=Application\n");
    ScopedEnv path("PATH", (dir / "bin").c_str());
    ScopedEnv dataHome("XDG_DATA_HOME", (dir / "empty").c_str());
    ScopedEnv dataDirs("XDG_DATA_DIRS", (dir / "data").c_str());

    char program[OsPathBufferSize];
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    EXPECT_EQ(std::string(program), dir / "bin/fakeplayer");
}

TEST(AssociatedProgram, WithoutADesktopDefaultTimidityOrFluidsynthIsTaken)
{
    ScratchDir dir;
    fs::create_directories(dir / "bin");
    WriteScript(dir / "bin/fluidsynth", "exit 0\n");
    ScopedEnv path("PATH", (dir / "bin").c_str());
    char program[OsPathBufferSize];
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    EXPECT_EQ(std::string(program), dir / "bin/fluidsynth");

    WriteScript(dir / "bin/timidity", "exit 0\n");
    ASSERT_TRUE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
    EXPECT_EQ(std::string(program), dir / "bin/timidity");
}

TEST(AssociatedProgram, NoPlayerAtAllIsAFailure)
{
    ScratchDir dir;
    ScopedEnv path("PATH", dir.str().c_str());
    char program[OsPathBufferSize];
    EXPECT_FALSE(OsFindAssociatedProgram("/music/x.mid", program, sizeof program));
}
