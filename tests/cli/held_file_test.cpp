// Two runs on one file at once, through the built program: the file another run holds (the
// test holds its lock, as a first run would from its first read to its placement) is
// reported busy by name and left as it is, backup and all; once it is let go, it converts.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>

#include "run_velkor.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

TEST(HeldFile, ASecondRunOnAFileAnotherRunHoldsReportsItBusyAndTouchesNothing)
{
    ScratchDir dir;
    fs::create_directories(dir.path / "tmp");
    const std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);
    WriteBytes(dir / "song.mid", sample);
    WriteBytes(dir / "song.mi_", "earlier backup");
    VelkorRun run;
    run.program = VELKOR_BINARY;
    run.args = {"-y", "--all", "song.mid"};
    run.directory = dir.str();
    run.environment = {"TMPDIR=" + (dir.path / "tmp").string(), "HOME=" + dir.str(),
                       "XDG_CONFIG_HOME=" + dir.str(), "PATH=/usr/bin:/bin", "LANG=C"};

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
