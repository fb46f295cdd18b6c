// The names of the partial files that results are written under beside their destination:
// the workers of one run (processes that start with the run's count of names) never pick
// the same name in a folder they share.
#include "job.h"
#include "job_state.h"
#include "job_test_support.h"
#include "platform.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

class PartialNames : public JobTest {
protected:
    std::string Reserve(const fs::path& workDirectory)
    {
        snprintf(WorkDirectory, sizeof WorkDirectory, "%s%c", workDirectory.string().c_str(),
                 OsPathSeparator);
        char name[PathBufferSize];
        EXPECT_TRUE(ReservePartialName(music.string().c_str(), name, sizeof name));
        return name;
    }
};

}  // namespace

TEST_F(PartialNames, TwoWorkersOfOneRunNeverPickTheSameName)
{
    const fs::path run = work / "velkortmp7";
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    const pid_t worker = fork();
    if (worker == 0) {
        const std::string name = Reserve(run / "job1");
        ssize_t written = write(names[1], name.data(), name.size());
        _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
    }
    ASSERT_GT(worker, 0);
    close(names[1]);
    const std::string mine = Reserve(run / "job0");
    char theirs[PathBufferSize] = {};
    const ssize_t got = read(names[0], theirs, sizeof theirs - 1);
    close(names[0]);
    int status = 0;
    waitpid(worker, &status, 0);
    ASSERT_GT(got, 0);
    EXPECT_NE(mine, std::string(theirs));
    EXPECT_NE(mine.find(".velkor-part-7-job0-"), std::string::npos) << mine;
    EXPECT_NE(std::string(theirs).find(".velkor-part-7-job1-"), std::string::npos) << theirs;
    // The run itself keeps its own number alone.
    EXPECT_NE(Reserve(run).find(".velkor-part-7-"), std::string::npos);
}
