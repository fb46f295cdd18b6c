// The program's own directory and the per-instance work directory, on a real file system.
#include "job.h"
#include "shell.h"
#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring WideOfAnsi(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
    return wide;
}

// Points the temporary directory of this process at base for one test.
class TemporaryDirectoryAt {
public:
    explicit TemporaryDirectoryAt(const std::string& base) : TemporaryDirectoryAt(WideOfAnsi(base))
    {
    }
    explicit TemporaryDirectoryAt(const std::wstring& base)
    {
        GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", base.c_str());
        SetEnvironmentVariableW(L"TEMP", base.c_str());
    }
    ~TemporaryDirectoryAt()
    {
        SetEnvironmentVariableW(L"TMP", savedTmp);
        SetEnvironmentVariableW(L"TEMP", savedTemp);
    }

private:
    wchar_t savedTmp[MAX_PATH] = {};
    wchar_t savedTemp[MAX_PATH] = {};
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

// A user whose name the system code page cannot hold (노래 on a Japanese Windows) has a
// temporary folder of that name: the program works in it by its short name.
TEST(WorkDirectory, IsMadeInATemporaryFolderOutsideTheCodePageByItsShortName)
{
    const std::wstring base = WideOfAnsi(FreshDirectory("velkor-user")) + Wide("노래");
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    WorkDirectoryClaimed = false;
    {
        TemporaryDirectoryAt temporary(base + L"\\");
        ClaimWorkDirectory();
    }
    ASSERT_TRUE(WorkDirectoryClaimed);
    EXPECT_EQ(std::string(WorkDirectory).find('?'), std::string::npos) << WorkDirectory;
    // The folder made is in the user's temporary folder, and usable by its name.
    wchar_t longPath[MAX_PATH] = {};
    ASSERT_GT(GetLongPathNameW(WideOfAnsi(WorkDirectory).c_str(), longPath, MAX_PATH), 0u)
        << WorkDirectory;
    EXPECT_EQ(std::wstring(longPath).rfind(base + L"\\velkortmp", 0), 0u);
    const std::string scratch = std::string(WorkDirectory) + "velkor1.tmp";
    WriteTextFile(scratch, "scratch");
    EXPECT_TRUE(Exists(scratch));
    ReleaseWorkDirectory();
    EXPECT_FALSE(Exists(WorkDirectory));
}

}  // namespace
