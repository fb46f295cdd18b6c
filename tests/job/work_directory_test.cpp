// The work directory of a run, and what the next run removes of one that was killed.
#include <gtest/gtest.h>

#include "job_test_support.h"
#include "platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

class WorkDirectoryClaim : public JobTest {};

TEST_F(WorkDirectoryClaim, RemovesWhatAKilledRunLeftAndNothingElse)
{
    const fs::path temporary = root / "tmp";
    // A run that was killed: its scratch files, a partial result beside a song, and an
    // earlier backup it had moved aside while making a new one.
    fs::create_directories(temporary / "velkortmp0" / "archive0");
    WriteText(temporary / "velkortmp0" / "velkorAb12Cd", "scratch");
    WriteText(music / ".velkor-part-0-1", "half a result");
    WriteText(music / ".velkor-part-0-2", "earlier backup");
    WriteText(music / "song.mid", "the user's own");
    WriteText(temporary / "velkortmp0.lock", (music / ".velkor-part-0-1").string() + "\n" +
                                                 (music / ".velkor-part-0-2").string() + "\t" +
                                                 (music / "song.mi_").string() + "\n" +
                                                 (music / "song.mid").string() + "\n");
    // A live run's directory, and one made by somebody else.
    fs::create_directories(temporary / "velkortmp1");
    OsFile live = OsNoFile;
    ASSERT_EQ(OsOpenLockFile((temporary / "velkortmp1.lock").string().c_str(), &live), OsOpened);
    fs::create_directories(temporary / "velkortmp2");
#ifndef _WIN32
    // Another user's lock file, in a temporary directory that users share, is none of ours.
    WriteText(music / ".velkor-part-3-1", "another user's");
    WriteText(temporary / "velkortmp3.lock", (music / ".velkor-part-3-1").string() + "\n");
    const bool othersFile = chown((temporary / "velkortmp3.lock").c_str(), 65534, 65534) == 0;
#endif

    {
        TemporaryDirectoryAt pointed(temporary);
        ASSERT_TRUE(ClaimWorkDirectory());
    }
    EXPECT_EQ(fs::path(WorkDirectory), temporary / "velkortmp0" / "");
    EXPECT_TRUE(fs::is_empty(temporary / "velkortmp0"));
    EXPECT_FALSE(fs::exists(music / ".velkor-part-0-1"));
    EXPECT_FALSE(fs::exists(music / ".velkor-part-0-2"));
    EXPECT_EQ(ReadText(music / "song.mi_"), "earlier backup");
    EXPECT_EQ(ReadText(music / "song.mid"), "the user's own");
    EXPECT_TRUE(fs::exists(temporary / "velkortmp1"));
    EXPECT_TRUE(fs::exists(temporary / "velkortmp2"));
#ifndef _WIN32
    if (othersFile) {
        EXPECT_TRUE(fs::exists(temporary / "velkortmp3.lock"));
        EXPECT_EQ(ReadText(music / ".velkor-part-3-1"), "another user's");
    }
#endif

    // A second instance passes over the names in use.
    ReleaseWorkDirectory();
    EXPECT_FALSE(fs::exists(temporary / "velkortmp0"));
    EXPECT_FALSE(fs::exists(temporary / "velkortmp0.lock"));
    EXPECT_TRUE(OsCloseLockFile(live, (temporary / "velkortmp1.lock").string().c_str()));
}

}  // namespace
