// Two runs on one file at once, through the built program: the file another run holds (the
// test holds its lock, as a first run would from its first read to its placement) is
// reported busy by name and left as it is, backup and all; once it is let go, it converts.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>

#include "run_velkor.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A run of the program in dir on the sample as song.mid, with a scratch folder of its own.
VelkorRun RunOnSong(const ScratchDir& dir, const std::string& sample)
{
    fs::create_directories(dir.path / "tmp");
    WriteBytes(dir / "song.mid", sample);
    VelkorRun run;
    run.program = VELKOR_BINARY;
    run.directory = dir.str();
    run.environment = {"TMPDIR=" + (dir.path / "tmp").string(), "HOME=" + dir.str(),
                       "XDG_CONFIG_HOME=" + dir.str(), "PATH=/usr/bin:/bin", "LANG=C"};
    return run;
}

}  // namespace

TEST(HeldFile, ASecondRunOnAFileAnotherRunHoldsReportsItBusyAndTouchesNothing)
{
    ScratchDir dir;
    const std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);
    VelkorRun run = RunOnSong(dir, sample);
    WriteBytes(dir / "song.mi_", "earlier backup");
    run.args = {"-y", "--all", "song.mid"};

    const int held = open((dir / "song.mid").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    VelkorOutcome busy = RunVelkor(run);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find((dir.path / "song.mid").string()), std::string::npos) << busy.err;
    EXPECT_EQ(ReadBytes(dir / "song.mid"), sample);
    EXPECT_EQ(ReadBytes(dir / "song.mi_"), "earlier backup");
    close(held);

    VelkorOutcome converted = RunVelkor(run);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(ReadBytes(dir / "song.mi_"), sample);
    EXPECT_LT(ReadBytes(dir / "song.mid").size(), sample.size());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"song.mi_", "song.mid", "tmp"}));
    EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}

TEST(HeldFile, RunsThatOnlyReadAFileShareItAndOnlyARunInPlaceIsTurnedAway)
{
    ScratchDir dir;
    const std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);
    VelkorRun run = RunOnSong(dir, sample);

    // The lock another run takes while it reads the file for -c or -o.
    const int reader = open((dir / "song.mid").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    run.args = {"--all", "-c", "song.mid"};
    VelkorOutcome toStdout = RunVelkor(run);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out.compare(0, 4, "MThd"), 0);
    run.args = {"--all", "-o", "out.mid", "song.mid"};
    VelkorOutcome toFile = RunVelkor(run);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(ReadBytes(dir / "out.mid"), toStdout.out);

    run.args = {"-y", "--all", "song.mid"};
    VelkorOutcome inPlace = RunVelkor(run);
    EXPECT_EQ(inPlace.status, 1);
    EXPECT_NE(inPlace.err.find("in use by another conversion"), std::string::npos) << inPlace.err;
    EXPECT_EQ(ReadBytes(dir / "song.mid"), sample);
    EXPECT_FALSE(fs::exists(dir / "song.mi_"));
    close(reader);
    EXPECT_TRUE(fs::is_empty(dir.path / "tmp"));
}
