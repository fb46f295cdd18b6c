// The built velkor killed and signalled while it converts a large file in place, at many
// moments from its start to its end. Whenever it is stopped, the source's bytes stand whole
// under its own name or its backup's; when it is asked to stop, it puts back what it was
// placing, removes its scratch files and its work directory and says which signal it was;
// what a killed run leaves behind, the next run removes.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A track of two million note pairs, each with a controller event that repeats the last one:
// a file of 24 MB that every rule has work in.
std::string LargeMidiFile()
{
    std::string track;
    const unsigned char group[] = {0x00, 0xB0, 0x07, 0x64, 0x10, 0x90,
                                   0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40};
    for (int i = 0; i < 2000000; ++i)
        track.append(reinterpret_cast<const char*>(group), sizeof group);
    track.append("\x00\xFF\x2F\x00", 4);
    std::string file("MThd\0\0\0\6\0\1\0\1\1\xE0MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>((track.size() >> shift) & 0xFF);
    return file + track;
}

class StoppedConversion : public ::testing::Test {
protected:
    ScratchDir dir;
    fs::path music = dir.path / "music";
    fs::path temporary = dir.path / "tmp";
    fs::path pristine = dir.path / "pristine.mid";
    fs::path source = music / "big.mid";
    fs::path backup = music / "big.mi_";
    std::string original = LargeMidiFile();
    std::string converted;

    void SetUp() override
    {
        fs::create_directories(music);
        fs::create_directories(temporary);
        fs::create_directories(dir.path / "config");
        WriteBytes(pristine.string(), original);
    }

    // The source as a new name of the pristine file: no copy to make for each run, and a run
    // that wrote into its source would show in the pristine file too.
    void PutSourceInPlace()
    {
        for (const fs::path& p : {source, backup}) fs::remove(p);
        fs::create_hard_link(pristine, source);
    }

    pid_t Start(std::vector<std::string> args = {VELKOR_BINARY, "-y", "--all", "--no-stats",
                                                 "big.mid"})
    {
        std::vector<std::string> env = {"TMPDIR=" + temporary.string(),
                                        "XDG_CONFIG_HOME=" + (dir.path / "config").string(),
                                        "HOME=" + dir.str(), "PATH=/usr/bin:/bin", "LANG=C"};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, music.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // -1 for a program that never started (its failure is reported where it was started).
    static int Wait(pid_t pid)
    {
        if (pid <= 0) return -1;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // Runs one conversion to its end and keeps its result; gives how long it took.
    Clock::duration ConvertOnce()
    {
        PutSourceInPlace();
        Clock::time_point start = Clock::now();
        int status = Wait(Start());
        Clock::duration took = Clock::now() - start;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        converted = ReadBytes(source.string());
        EXPECT_LT(converted.size(), original.size());
        return took;
    }

    // The moments to stop a run at: every millisecond of the first ten, then spread over the
    // whole of a run, and one past its end.
    static std::vector<Clock::duration> Moments(Clock::duration run, int spread)
    {
        std::vector<Clock::duration> moments;
        for (int ms = 0; ms < 10; ++ms) moments.push_back(std::chrono::milliseconds(ms));
        for (int i = 1; i <= spread; ++i) moments.push_back(run * i / spread);
        moments.push_back(run * 2);
        return moments;
    }

    std::vector<std::string> Entries(const fs::path& where) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The source unconverted under its name, or converted with the original as its backup.
    // A run killed after it gave the original its backup name and before the result took the
    // source's name leaves the original under both names. Every one of these is the pristine
    // file itself, whose bytes TearDown checks.
    void ExpectSourceWhole(const std::string& when)
    {
        ASSERT_TRUE(fs::exists(source)) << when;
        if (fs::equivalent(source, pristine)) return;
        EXPECT_TRUE(fs::exists(backup) && fs::equivalent(backup, pristine)) << when;
        EXPECT_EQ(ReadBytes(source.string()), converted) << when;
    }

    // Starts a run on a fresh source, sends it the signal after the moment, and gives how it
    // ended.
    int StopAfter(Clock::duration moment, int signalNumber)
    {
        PutSourceInPlace();
        pid_t pid = Start();
        // Never kill(-1, ...): that would signal every process the user may signal.
        if (pid <= 0) return -1;
        std::this_thread::sleep_for(moment);
        kill(pid, signalNumber);
        return Wait(pid);
    }

    void TearDown() override { EXPECT_EQ(ReadBytes(pristine.string()), original); }
};

TEST_F(StoppedConversion, KilledAtAnyMomentTheSourceStandsWholeAndTheNextRunCleansUp)
{
    Clock::duration run = ConvertOnce();
    int interrupted = 0;
    for (Clock::duration moment : Moments(run, 30)) {
        if (WIFSIGNALED(StopAfter(moment, SIGKILL))) ++interrupted;
        ExpectSourceWhole("killed after " + std::to_string(moment.count()) + " ns");
        if (HasFailure()) return;
    }
    // The last run ends normally, and removes every leftover of the runs before it.
    ConvertOnce();
    std::vector<std::string> left = Entries(music);
    EXPECT_EQ(left, (std::vector<std::string>{"big.mi_", "big.mid"}));
    EXPECT_TRUE(Entries(temporary).empty());
    std::cout << interrupted << " runs killed before they ended\n";
}

TEST_F(StoppedConversion, AskedToStopItPutsEverythingBackAndExitsWithTheSignalsStatus)
{
    Clock::duration run = ConvertOnce();
    int stopped = 0;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        for (Clock::duration moment : Moments(run, 8)) {
            int status = StopAfter(moment, signalNumber);
            std::string when = std::string(strsignal(signalNumber)) + " after " +
                               std::to_string(moment.count()) + " ns";
            // A signal that comes before the program is ready for it ends it as a kill would.
            bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            bool stoppedByUs = WIFEXITED(status) && WEXITSTATUS(status) == 128 + signalNumber;
            EXPECT_TRUE(finished || stoppedByUs ||
                        (WIFSIGNALED(status) && WTERMSIG(status) == signalNumber))
                << when << ": status " << status;
            ExpectSourceWhole(when);
            if (stoppedByUs) {
                // Nothing half-done: the file as it was, or (when the signal came after the
                // result took the source's name) converted with its backup.
                ++stopped;
                std::vector<std::string> left = Entries(music);
                EXPECT_TRUE(left == std::vector<std::string>{"big.mid"} ||
                            left == (std::vector<std::string>{"big.mi_", "big.mid"}))
                    << when;
                EXPECT_TRUE(Entries(temporary).empty()) << when;
            }
            if (HasFailure()) return;
        }
    }
    std::cout << stopped << " runs stopped by a signal before they ended\n";
}

}  // namespace
