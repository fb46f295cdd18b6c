// The names of the partial files that results are written under beside their destination:
// processes that share a folder (the workers of one run, runs with temporary directories of
// their own) never pick the same name, and a name that a file of somebody else's already has
// is passed over without that file ever being cleaned up as the run's own.
#include "job.h"
#include "job_state.h"
#include "job_test_support.h"
#include "platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

class PartialNames : public JobTest {
protected:
    std::string Create(const char* setAside = nullptr)
    {
        char name[PathBufferSize];
        EXPECT_TRUE(CreatePartialFile(music.string().c_str(), name, sizeof name, setAside));
        return name;
    }
};

// The name after a partial name, as the same process gives it next.
std::string NextName(const std::string& name, int after)
{
    const size_t dash = name.rfind('-');
    return name.substr(0, dash + 1) + std::to_string(std::stoi(name.substr(dash + 1)) + after);
}

}  // namespace

TEST_F(PartialNames, ProcessesSharingAFolderNeverPickTheSameName)
{
    // A worker starts with its parent's count of names; two runs that each have a work
    // directory of the same number (velkortmp0 under two temporary directories) do too.
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    const pid_t worker = fork();
    if (worker == 0) {
        const std::string name = Create();
        ssize_t written = write(names[1], name.data(), name.size());
        _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
    }
    ASSERT_GT(worker, 0);
    close(names[1]);
    const std::string mine = Create();
    char theirs[PathBufferSize] = {};
    const ssize_t got = read(names[0], theirs, sizeof theirs - 1);
    close(names[0]);
    int status = 0;
    waitpid(worker, &status, 0);
    ASSERT_GT(got, 0);
    EXPECT_NE(mine, std::string(theirs));
    EXPECT_NE(mine.find(".velkor-part-" + std::to_string(getpid()) + "-"), std::string::npos)
        << mine;
    EXPECT_NE(std::string(theirs).find(".velkor-part-" + std::to_string(worker) + "-"),
              std::string::npos)
        << theirs;
    EXPECT_TRUE(fs::is_regular_file(mine));
    EXPECT_TRUE(fs::is_regular_file(theirs));
}

TEST_F(PartialNames, ANameTakenIsPassedOverAndItsFileNeverCleanedUp)
{
    const fs::path temporary = root / "tmp";
    fs::create_directories(temporary);
    {
        TemporaryDirectoryAt pointed(temporary);
        ASSERT_TRUE(ClaimWorkDirectory());
    }
    // Files left under the next names by somebody else: a process that once had this one's
    // identifier, or a run on another machine that shares the folder.
    const std::string first = Create();
    WriteText(NextName(first, 1), "another's result");
    WriteText(NextName(first, 2), "another's backup");
    const std::string second = Create();
    EXPECT_EQ(second, NextName(first, 3));
    // An earlier backup set aside passes over a name taken too.
    WriteText(NextName(first, 4), "another's too");
    WriteText(music / "song.mi_", "earlier backup");
    const std::string aside = Create((music / "song.mi_").string().c_str());
    EXPECT_EQ(aside, NextName(first, 5));
    EXPECT_EQ(ReadText(aside), "earlier backup");
    EXPECT_EQ(ReadText(NextName(first, 1)), "another's result");

    // The clean-up removes the run's own partial files, puts the backup back, and leaves
    // every file it did not make.
    ReleaseWorkDirectory();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(ReadText(music / "song.mi_"), "earlier backup");
    EXPECT_EQ(ReadText(NextName(first, 1)), "another's result");
    EXPECT_EQ(ReadText(NextName(first, 2)), "another's backup");
    EXPECT_EQ(ReadText(NextName(first, 4)), "another's too");
}

TEST_F(PartialNames, AFolderNameWithALineBreakOrATabIsListedWhole)
{
    const fs::path temporary = root / "tmp";
    fs::create_directories(temporary);
    {
        TemporaryDirectoryAt pointed(temporary);
        ASSERT_TRUE(ClaimWorkDirectory());
    }
    // Split at its line break, the first folder's line would name "name/.velkor-part-…" in the
    // current directory (music); split at its tab, the second's would name neither.
    std::vector<std::string> made, decoys;
    for (const char* folder : {"odd\nname", "odd\tname%41"}) {
        fs::create_directories(music / folder);
        char name[PathBufferSize];
        ASSERT_TRUE(CreatePartialFile((music / folder).string().c_str(), name, sizeof name));
        made.push_back(name);
        const fs::path decoy = music / "name" / fs::path(name).filename();
        fs::create_directories(decoy.parent_path());
        WriteText(decoy, "another run's");
        decoys.push_back(decoy.string());
    }
    ReleaseWorkDirectory();
    for (const std::string& name : made) EXPECT_FALSE(fs::exists(name)) << name;
    for (const std::string& decoy : decoys) EXPECT_EQ(ReadText(decoy), "another run's") << decoy;
}
