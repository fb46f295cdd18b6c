// velkor-cli.exe, the Windows console program, as a user runs it: started with its own
// command line on real files, its output read through pipes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "velkor_version.h"

namespace {

namespace fs = std::filesystem;

// Files of any name, given in UTF-16.
void WriteBytesTo(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the Windows program as a child process and collects its exit code and both output
// streams. Velkor makes the pipes, starts the process, closes its own write ends, drains both
// streams at once and only then waits for the exit. That order matters, because Drain returns only
// when no write end is open any more. The settings file, working directory and temporary directory
// of each run lie under the fixture's root.
struct Outcome {
    // Keeps this value when the process could not be started, so a check for 0 fails as well.
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

// Takes over the handle and closes it. The normal end is a failing ReadFile, once the last write
// end of the pipe is closed.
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
    fs::path temp = root.path / "temp";
    std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);

    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectoryA(music.c_str(), nullptr));
        ASSERT_TRUE(fs::create_directory(temp));
    }

    // The program's scratch files go to a temporary directory of the test's own.
    std::wstring TempEnvironment()
    {
        std::wstring block;
        wchar_t* const inherited = GetEnvironmentStringsW();
        for (const wchar_t* p = inherited; *p != L'\0'; p += std::wcslen(p) + 1) {
            if (_wcsnicmp(p, L"TMP=", 4) != 0 && _wcsnicmp(p, L"TEMP=", 5) != 0) {
                block.append(p, std::wcslen(p) + 1);
            }
        }
        FreeEnvironmentStringsW(inherited);
        return block + L"TMP=" + temp.wstring() + L'\0' + L"TEMP=" + temp.wstring() + L'\0';
    }

    // Runs the program in the music directory with the settings of a file of the test's own
    // and standard input from NUL; arguments in the system code page.
    Outcome Velkor(const std::string& arguments)
    {
        std::wstring wide(arguments.size() + 1, L'\0');
        wide.resize(
            static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, arguments.c_str(), -1, wide.data(),
                                                    static_cast<int>(wide.size())) -
                                1));
        return Velkor(wide);
    }

    // The same with arguments in UTF-16, which can name any file.
    Outcome Velkor(const std::wstring& arguments)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE outRead, outWrite, errRead, errWrite;
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
        EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 0));
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr);

        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        std::wstring commandLine =
            L"velkor-cli --ini \"" + (root.path / "velkor.ini").wstring() + L"\" " + arguments;
        std::wstring environment = TempEnvironment();
        PROCESS_INFORMATION process = {};
        const BOOL started =
            CreateProcessW(fs::path(VELKOR_BINARY).wstring().c_str(), commandLine.data(), nullptr,
                           nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                           fs::path(music).wstring().c_str(), &startup, &process);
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

// A text written in UTF-8 here, in the system code page of a Japanese Windows.
std::string ShiftJis(const std::string& utf8)
{
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(),
                                                        static_cast<int>(wide.size())) -
                                    1));
    std::string text(wide.size() * 2 + 1, '\0');
    text.resize(
        static_cast<size_t>(WideCharToMultiByte(932, 0, wide.c_str(), -1, text.data(),
                                                static_cast<int>(text.size()), nullptr, nullptr) -
                            1));
    return text;
}

// Run under Wine in a Japanese locale (code page 932).
TEST_F(Console, SpeaksJapaneseFromTheCatalogAndKeepsJapaneseNames)
{
    ASSERT_EQ(GetACP(), 932u) << "run in a Japanese locale (LANG=ja_JP.UTF-8)";
    const std::string name = ShiftJis("曲.mid");
    WriteBytes(music + "\\" + name, sample);
    ASSERT_TRUE(CreateDirectoryA((music + "\\" + ShiftJis("フォルダ")).c_str(), nullptr));

    // --json is UTF-8 whatever the code page: the name comes out whole.
    Outcome run = Velkor("--json --all " + name);
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("{\"path\":\"\xE6\x9B\xB2.mid\",", 0), 0u) << run.out;

    // The messages are the catalog's, with the name as it was given.
    const std::string song = ShiftJis("歌.mid");
    WriteBytes(music + "\\" + song, sample);
    run = Velkor("--all " + song + " " + ShiftJis("フォルダ"));
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.out.rfind(song + ": " + std::to_string(sample.size()) + " -> ", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find(ShiftJis(" バイト (-51.9%)")), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "velkor-cli: " +
                           ShiftJis("フォルダ: ディレクトリです (-r を付けるとその中の "
                                    "MIDI ファイルと書庫を変換します)") +
                           "\r\n");

    run = Velkor("--help");
    EXPECT_EQ(run.out.substr(0, run.out.find('\r')),
              ShiftJis("使い方: velkor-cli [OPTION]... PATH..."));
}

// Names with characters that code page 932 has no place for: Hangul, and an emoji outside
// the Basic Multilingual Plane (a surrogate pair in UTF-16).
TEST_F(Console, NamesOutsideTheCodePageAreFoundConvertedAndToldWhole)
{
    const fs::path folder = fs::path(music);
    const std::wstring names[] = {L"\u66F2.mid", L"\uB178\uB798.mid", L"\U0001F3B5.mid"};
    const std::string utf8Names[] = {"\xE6\x9B\xB2.mid", "\xEB\x85\xB8\xEB\x9E\x98.mid",
                                     "\xF0\x9F\x8E\xB5.mid"};
    for (const std::wstring& name : names) WriteBytesTo(folder / name, sample);
    fs::create_directory(folder / L"\uC74C\uC545");
    WriteBytesTo(folder / L"\uC74C\uC545" / L"\uAC00.mid", sample);

    // Found by the wildcard, converted in place with a backup, and named whole in UTF-8.
    Outcome run = Velkor(std::wstring(L"--json --all *.mid"));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        const std::string line = "{\"path\":\"" + utf8Names[i] + "\",\"output\":";
        at = run.out.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in " << run.out;
        EXPECT_LT(fs::file_size(folder / names[i]), sample.size());
        const std::wstring backup = names[i].substr(0, names[i].size() - 1) + L"_";
        EXPECT_EQ(ReadBytesOf(folder / backup), sample);
    }

    // compare opens them too: both results are the same music.
    run = Velkor(std::wstring(L"compare --json \uB178\uB798.mid \U0001F3B5.mid"));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("\"same\":true"), std::string::npos) << run.out;

    // Found in a folder of such a name by -r; on a pipe the names are in the console's code
    // page, where a Hangul syllable has no place.
    run = Velkor(std::wstring(L"--all -r \uC74C\uC545"));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("??\\?.mid: " + std::to_string(sample.size()) + " -> ", 0), 0u)
        << run.out;
    EXPECT_LT(fs::file_size(folder / L"\uC74C\uC545" / L"\uAC00.mid"), sample.size());
}

#ifdef VELKOR_SAMPLE_ARCHIVE
// The archive library takes paths in the system code page: an archive it could not be named
// to is given by its short name, and its result is written beside it under its own name.
TEST_F(Console, AnArchiveOfANameOutsideTheCodePageIsConverted)
{
    const fs::path archive = fs::path(music) / L"\uB178\uB798.lzh";
    WriteBytesTo(archive, ReadBytes(VELKOR_SAMPLE_ARCHIVE));
    const Outcome run = Velkor(std::wstring(L"--json --all \uB178\uB798.lzh"));
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("{\"path\":\"\xEB\x85\xB8\xEB\x9E\x98.lzh/sample.mid\",", 0), 0u)
        << run.out;
    const std::string result = ReadBytesOf(fs::path(music) / L"\uB178\uB798.mid");
    EXPECT_EQ(result.substr(0, 4), "MThd");
    EXPECT_LT(result.size(), sample.size());
}

// Every MIDI file of an archive is converted, each beside it under a name of its own, with a
// line of its own.
TEST_F(Console, EveryMidiFileOfAnArchiveIsConverted)
{
    WriteBytesTo(fs::path(music) / "songs.lzh", ReadBytes(VELKOR_TWO_MEMBER_ARCHIVE));
    const Outcome run = Velkor("--all songs.lzh");
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    size_t at = 0;
    for (const char* member : {"first", "second"}) {
        at = run.out.find("songs.lzh/" + std::string(member) + ".mid: ", at);
        EXPECT_NE(at, std::string::npos) << member << " in " << run.out;
        const std::string result =
            ReadBytesOf(fs::path(music) / ("songs." + std::string(member) + ".mid"));
        EXPECT_EQ(result.substr(0, 4), "MThd") << member;
        EXPECT_LT(result.size(), sample.size()) << member;
    }
    EXPECT_FALSE(fs::exists(fs::path(music) / "songs.mid"));
}

// A user whose name the system code page cannot hold has a temporary folder of that name, in
// which the archive is unpacked: the library is given the folder by its short name.
TEST_F(Console, AnArchiveIsUnpackedInATemporaryFolderOutsideTheCodePage)
{
    temp = root.path / L"\uC784\uC2DC";
    ASSERT_TRUE(fs::create_directory(temp));
    WriteBytesTo(fs::path(music) / "song.lzh", ReadBytes(VELKOR_SAMPLE_ARCHIVE));
    const Outcome run = Velkor("--all song.lzh");
    EXPECT_EQ(run.status, 0u) << run.out << run.err;
    const std::string result = ReadBytesOf(fs::path(music) / "song.mid");
    EXPECT_EQ(result.substr(0, 4), "MThd");
    EXPECT_LT(result.size(), sample.size());
    EXPECT_TRUE(fs::is_empty(temp));
}
#endif

TEST_F(Console, PrintsItsVersion)
{
    const Outcome run = Velkor("--version");
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out.substr(0, run.out.find('\r')), "velkor-cli (Velkor) " VELKOR_VERSION);
    EXPECT_EQ(run.err, "");
}

TEST_F(Console, ItsHelpNamesTheSettingsFileBesideTheProgram)
{
    const Outcome run = Velkor("--help");
    EXPECT_EQ(run.status, 0u);
    EXPECT_NE(run.out.find("velkor.ini beside the program"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("XDG_CONFIG_HOME"), std::string::npos) << run.out;
}

// Run in a locale that is not Japanese (code page 1252).
TEST_F(Console, InEnglishSpeaksEnglishThroughout)
{
    ASSERT_NE(GetACP(), 932u) << "run in an English locale (LANG=C.UTF-8)";
    ASSERT_TRUE(CreateDirectoryA((music + "\\songs").c_str(), nullptr));
    Outcome run = Velkor("songs");
    EXPECT_EQ(
        run.err,
        "velkor-cli: songs: is a directory (-r converts the MIDI files and archives in it)\r\n");
    run = Velkor("--help");
    EXPECT_EQ(run.out.substr(0, run.out.find('\r')), "Usage: velkor-cli [OPTION]... PATH...");
    WriteBytes(music + "\\song.mid", "not a MIDI file");
    run = Velkor("song.mid");
    EXPECT_NE(
        run.err.find("The MIDI file " + music + "\\song.mid is not valid. The conversion failed."),
        std::string::npos)
        << run.err;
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
    // The Japanese of "bytes": the tests run in a Japanese locale.
    EXPECT_EQ(run.out, "song.mid: " + std::to_string(sample.size()) + " -> " +
                           std::to_string(small.size()) + ShiftJis(" バイト (-51.9%)") + "\r\n");
    EXPECT_EQ(ReadBytes(music + "\\song.mid"), sample);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(Console, SeveralJobsOnThreadsDoWhatOneJobDoes)
{
    namespace fs = std::filesystem;
    // Files converted, one that is no MIDI and one cut short, in place with their backups and
    // into a folder.
    for (const char* output : {"", "-o out "}) {
        std::vector<Outcome> runs;
        std::vector<std::vector<std::pair<std::string, std::string>>> folders;
        for (const char* jobs : {"-j 1 ", "-j 4 "}) {
            fs::remove_all(music);
            fs::create_directories(fs::path(music) / "out");
            for (int i = 0; i < 16; ++i) {
                WriteBytes(music + "\\f" + std::to_string(i) + ".mid",
                           i == 5    ? std::string("not MIDI")
                           : i == 11 ? sample.substr(0, sample.size() / 2)
                                     : sample);
            }
            runs.push_back(Velkor(std::string(jobs) + output + "--all --json *.mid"));
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto& entry : fs::recursive_directory_iterator(music)) {
                if (entry.is_regular_file())
                    files.emplace_back(entry.path().string(), ReadBytes(entry.path().string()));
            }
            std::sort(files.begin(), files.end());
            folders.push_back(files);
            EXPECT_TRUE(fs::is_empty(temp)) << jobs << output;
        }
        EXPECT_EQ(runs[0].status, 1u) << runs[0].out << runs[0].err;
        EXPECT_EQ(runs[1].status, runs[0].status) << output;
        EXPECT_EQ(runs[1].out, runs[0].out) << output;
        EXPECT_EQ(runs[1].err, runs[0].err) << output;
        EXPECT_TRUE(folders[1] == folders[0]) << output;
        // Sixteen files and the total.
        EXPECT_EQ(std::count(runs[0].out.begin(), runs[0].out.end(), '\n'), 17) << runs[0].out;
    }
}

}  // namespace
