// The velkor program as a user runs it: real files, real exit codes, real output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    return ReadBytes(path.string());
}
void WriteText(const fs::path& path, const std::string& bytes)
{
    WriteBytes(path.string(), bytes);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

class Cli : public ::testing::Test {
protected:
    fs::path root, music, temp, config;
    std::string program = VELKOR_BINARY;
    std::string sample = ReadText(VELKOR_SAMPLE_MIDI);

    void SetUp() override
    {
        root = fs::temp_directory_path() /
               ("velkor-cli-test-" + std::to_string(std::random_device{}()));
        music = root / "music";
        temp = root / "tmp";
        config = root / "config";
        for (const fs::path& dir : {music, temp, config}) fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs the program in the music directory with stdin from /dev/null, a private temporary
    // directory and a private settings directory.
    Outcome Velkor(std::vector<std::string> args, const std::string& binary = "")
    {
        std::vector<std::string> env = {"TMPDIR=" + temp.string(),
                                        "XDG_CONFIG_HOME=" + config.string(),
                                        "HOME=" + root.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), binary.empty() ? program : binary);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::string cwd = fs::current_path();
        fs::current_path(music);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        fs::current_path(cwd);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        Outcome run;
        run.out = Drain(out[0]);
        run.err = Drain(err[0]);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    bool TempIsEmpty() const { return fs::is_empty(temp); }
};

TEST_F(Cli, HelpAndVersion)
{
    Outcome help = Velkor({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: velkor [OPTIONS] PATH..."), std::string::npos);
    for (const char* rule :
         {"delcp", "delkp", "delmulti", "innoteoff", "delnoteoff", "deltext", "useuex", "mac"})
        EXPECT_NE(help.out.find(rule), std::string::npos) << rule;
    Outcome version = Velkor({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Velkor v1.10\n");
}

TEST_F(Cli, UsageErrorsExitWith2)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", sample);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.mid"},
        {"--on", "delcp,nonsense", "a.mid"},
        {"-o"},
        {"-o", "single.mid", "*.mid"},
        {"-o", "no/such/dir/x.mid", "a.mid"},
        {"config", "nosuchkey", "1"},
        {"config", "delcp", "maybe"},
    };
    for (const auto& args : cases) {
        Outcome run = Velkor(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("velkor: "), std::string::npos) << testing::PrintToString(args);
    }
    EXPECT_EQ(ReadText(music / "a.mid"), sample);
}

TEST_F(Cli, ConvertsToAnOutputAndPrintsTheSizes)
{
    WriteText(music / "song.mid", sample);
    Outcome run = Velkor({"-o", "small.mid", "--all", "song.mid"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string small = ReadText(music / "small.mid");
    ASSERT_FALSE(small.empty());
    EXPECT_LT(small.size(), sample.size());
    EXPECT_EQ(small.substr(0, 4), "MThd");
    EXPECT_NE(run.out.find("変換が正常に終了しました。"), std::string::npos);
    EXPECT_NE(run.out.find("/" + std::to_string(sample.size()) + "Bytes="), std::string::npos);
    EXPECT_EQ(ReadText(music / "song.mid"), sample);
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, OverwritesEveryMatchKeepingBackupsAndAsksOnlyWhereItCan)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", sample);
    WriteText(music / "c.txt", "not matched");
    Outcome first = Velkor({"--on", "delmulti,delnoteoff", "--no-stats", "*.mid"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.out.empty());
    std::string converted = ReadText(music / "a.mid");
    EXPECT_LT(converted.size(), sample.size());
    EXPECT_EQ(ReadText(music / "a.mi_"), sample);
    EXPECT_EQ(ReadText(music / "b.mi_"), sample);

    // The backups are in the way; with no terminal the answer is No.
    Outcome second = Velkor({"--on", "delmulti,delnoteoff", "*.mid"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("は存在します。上書きしますか？"), std::string::npos);
    EXPECT_EQ(ReadText(music / "a.mi_"), sample);

    Outcome third = Velkor({"-y", "--on", "delmulti,delnoteoff", "*.mid"});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(ReadText(music / "a.mi_"), converted);
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, AFailureIsReportedAndTheOtherMatchesStillConvert)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", "this is text, not MIDI");
    WriteText(music / "c.mid", sample);
    fs::create_directories(music / "out");
    Outcome run = Velkor({"-o", "out", "--all", "*.mid", "missing*.mid"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("MIDファイル " + (music / "b.mid").string() +
                           " が正しくありません。変換に失敗しました"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("missing*.mid: MIDファイルが見つかりません"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(music / "out" / "a.mid"));
    EXPECT_FALSE(fs::exists(music / "out" / "b.mid"));
    EXPECT_TRUE(fs::exists(music / "out" / "c.mid"));
    EXPECT_EQ(ReadText(music / "b.mid"), "this is text, not MIDI");
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, StartsThePlayerWithTheOutputAsItsOnlyArgument)
{
    fs::path player = root / "player";
    fs::path record = root / "player-args";
    WriteText(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                          record.string() + "'\n");
    fs::permissions(player, fs::perms::owner_all);
    std::string odd = "it's $(echo x); \"odd\".mid";
    WriteText(music / odd, sample);
    Outcome run = Velkor({"--play=" + player.string(), "--no-stats", "-o", "result.mid", odd});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 100 && !fs::exists(record); ++i) usleep(20000);
    EXPECT_EQ(ReadText(record), (music / "result.mid").string() + "\n");

    Outcome missing = Velkor(
        {"--play=" + (root / "no-player").string(), "--no-stats", "-y", "-o", "result.mid", odd});
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.err.find("プレイヤーが見つかりません。設定を確認してください。"),
              std::string::npos);
}

TEST_F(Cli, WithoutTheArchiveLibraryArchivesAreReportedAndMidiStillConverts)
{
    // A copy of the program in a directory of its own finds no archive library beside it.
    fs::path alone = root / "alone";
    fs::create_directories(alone);
    fs::copy_file(program, alone / "velkor");
    WriteText(music / "x.lzh", "-lh5- not really an archive");
    WriteText(music / "a.mid", sample);
    fs::create_directories(music / "out");
    Outcome run =
        Velkor({"-o", "out", "--no-stats", "x.lzh", "a.mid"}, (alone / "velkor").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("unlha32.dllが見つかりません"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(music / "out" / "a.mid"));
}

TEST_F(Cli, AFullDiskLeavesNoHalfWrittenFile)
{
    fs::path small = root / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    WriteText(small / "filler", std::string(3000, 'x'));
    std::string big = sample;
    while (big.size() < 20000) big += sample.substr(22);
    WriteText(music / "big.mid", big);
    Outcome run = Velkor({"--fixed", (small / "out.mid").string(), "big.mid"});
    bool leftOver = fs::exists(small / "out.mid");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(small))
        names.push_back(entry.path().filename());
    umount(small.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("ファイルエラー " + (small / "out.mid").string() + " 変換に失敗しました"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(leftOver);
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
    EXPECT_EQ(ReadText(music / "big.mid"), big);
    EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
