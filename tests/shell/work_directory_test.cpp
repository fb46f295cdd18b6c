// The program's own directory and the per-instance work directory, on a real file system.
#include "job.h"
#include "shell.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Points the temporary directory of this process at base for one test.
class TemporaryDirectoryAt {
public:
    // The variables are changed for the whole process, so an object should live only around the
    // call under test. GetTempPathA looks at TMP before TEMP, and both are set so that no old
    // value is used.
    explicit TemporaryDirectoryAt(const std::string& base)
    {
        GetEnvironmentVariableA("TMP", savedTmp, sizeof savedTmp);
        GetEnvironmentVariableA("TEMP", savedTemp, sizeof savedTemp);
        SetEnvironmentVariableA("TMP", base.c_str());
        SetEnvironmentVariableA("TEMP", base.c_str());
    }
    ~TemporaryDirectoryAt()
    {
        SetEnvironmentVariableA("TMP", savedTmp);
        SetEnvironmentVariableA("TEMP", savedTemp);
    }

private:
    char savedTmp[MAX_PATH] = {};
    char savedTemp[MAX_PATH] = {};
};

TEST(ProgramDirectory, IsTheDirectoryOfTheProgramFileWithItsBackslash)
{
    FindProgramDirectory();
    std::string directory = ProgramDirectory;
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '\\');
    char module[MAX_PATH];
    GetModuleFileNameA(nullptr, module, sizeof module);
    // rfind gives the place of the last backslash, so one more is the length of the directory with
    // it.
    EXPECT_EQ(std::string(module).rfind('\\') + 1, directory.size());
    EXPECT_EQ(std::string(module).compare(0, directory.size(), directory), 0);
}

TEST(WorkDirectory, TakesTheFirstFreeNumberAndIsRemovedWithItsContents)
{
    // 表 ends in the byte 0x5C: the removal must not take it for the final backslash.
    std::string base = FreshDirectory(ShiftJis("一覧表"));
    // With numbers 0 and 1 taken, the claim has to settle on 2.
    CreateDirectoryA((base + "velkortmp0").c_str(), nullptr);
    CreateDirectoryA((base + "velkortmp1").c_str(), nullptr);
    // The flag is global and may still be set by an earlier claim, so it is cleared to show what
    // this call does.
    WorkDirectoryClaimed = false;
    {
        TemporaryDirectoryAt temporary(base);
        ClaimWorkDirectory();
    }
    ASSERT_TRUE(WorkDirectoryClaimed);
    EXPECT_EQ(std::string(WorkDirectory), base + "velkortmp2\\");
    EXPECT_TRUE(Exists(WorkDirectory));

    // A directory with a file in it, and a file beside it, make the removal go down a level.
    CreateDirectoryA((std::string(WorkDirectory) + "inner").c_str(), nullptr);
    WriteTextFile(std::string(WorkDirectory) + "inner\\member.mid", "MThd");
    WriteTextFile(std::string(WorkDirectory) + "velkor1.tmp", "scratch");
    EXPECT_EQ(RemoveWorkDirectory(WorkDirectory), 1);
    EXPECT_FALSE(Exists(base + "velkortmp2"));
    // The neighbours were not claimed by this call and must survive the removal.
    EXPECT_TRUE(Exists(base + "velkortmp0"));
    EXPECT_TRUE(Exists(base + "velkortmp1"));
}

TEST(WorkDirectory, FallsBackToTheTemporaryDirectoryWhenEveryNameIsTaken)
{
    std::string base = FreshDirectory("velkor-all-taken");
    // Takes the numbers 0 to 999, after which the claim must give up.
    for (int number = 0; number < 1000; ++number)
        CreateDirectoryA((base + "velkortmp" + std::to_string(number)).c_str(), nullptr);
    WorkDirectoryClaimed = false;
    {
        TemporaryDirectoryAt temporary(base);
        ClaimWorkDirectory();
    }
    EXPECT_FALSE(WorkDirectoryClaimed);
    // The directory is then the shared temporary one itself, and the cleared flag is what tells a
    // caller that it is not its own to remove.
    EXPECT_EQ(std::string(WorkDirectory), base);
}

}  // namespace
