// velkor-cli.exe, the Windows console program, as a user runs it: started with its own
// command line on real files, its output read through pipes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "scratch_dir.h"

namespace {

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

std::string Drain(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(pipe);
    return text;
}

class Console : public testing::Test {
protected:
    ScratchDir root;
    std::string music = root / "music";
    std::string temp = root / "temp";
    std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);

    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectoryA(music.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    }

    // The program's scratch files go to a temporary directory of the test's own.
    std::string TempEnvironment()
    {
        std::string block;
        char* const inherited = GetEnvironmentStringsA();
        for (const char* p = inherited; *p != '\0'; p += std::strlen(p) + 1) {
            if (_strnicmp(p, "TMP=", 4) != 0 && _strnicmp(p, "TEMP=", 5) != 0) {
                block.append(p, std::strlen(p) + 1);
            }
        }
        FreeEnvironmentStringsA(inherited);
        return block + "TMP=" + temp + '\0' + "TEMP=" + temp + '\0';
    }

    // Runs the program in the music directory with the settings of a file of the test's own
    // and standard input from NUL.
    Outcome Velkor(const std::string& arguments)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE outRead, outWrite, errRead, errWrite;
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 0));
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr);

        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        std::string commandLine = "velkor-cli --ini \"" + (root / "velkor.ini") + "\" " + arguments;
        std::string environment = TempEnvironment();
        PROCESS_INFORMATION process = {};
        const BOOL started =
            CreateProcessA(VELKOR_BINARY, commandLine.data(), nullptr, nullptr, TRUE, 0,
                           environment.data(), music.c_str(), &startup, &process);
        const DWORD error = GetLastError();
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        CloseHandle(nul);
        Outcome run;
        std::thread errors([&] { run.err = Drain(errRead); });
        run.out = Drain(outRead);
        errors.join();
        EXPECT_TRUE(started) << VELKOR_BINARY << ": error " << error;
        if (started) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &run.status);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        return run;
    }
};

TEST_F(Console, PrintsItsVersion)
{
    const Outcome run = Velkor("--version");
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out.substr(0, run.out.find('\r')), "velkor-cli (Velkor) 1.10");
    EXPECT_EQ(run.err, "");
}

TEST_F(Console, ItsHelpNamesTheSettingsFileBesideTheProgram)
{
    const Outcome run = Velkor("--help");
    EXPECT_EQ(run.status, 0u);
    EXPECT_NE(run.out.find("velkor.ini beside the program"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("XDG_CONFIG_HOME"), std::string::npos) << run.out;
}

TEST_F(Console, ConvertsToAnOutputAndPrintsTheSizes)
{
    WriteBytes(music + "\\song.mid", sample);
    const Outcome run = Velkor("-o small.mid --all song.mid");
    EXPECT_EQ(run.status, 0u) << run.err;
    const std::string small = ReadBytes(music + "\\small.mid");
    ASSERT_FALSE(small.empty());
    EXPECT_LT(small.size(), sample.size());
    EXPECT_EQ(small.substr(0, 4), "MThd");
    EXPECT_EQ(run.out, "song.mid: " + std::to_string(sample.size()) + " -> " +
                           std::to_string(small.size()) + " bytes (-51.2%)\r\n");
    EXPECT_EQ(ReadBytes(music + "\\song.mid"), sample);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

}  // namespace
