// "velkor config" as a user runs it: the built program, a settings file of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Config : public testing::Test {
protected:
    ScratchDir dir;
    std::string ini = dir / "velkor.ini";
    std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);

    // Runs velkor in the scratch directory with --ini and the given PATH; standard output and
    // standard error go to files (or stdout to /dev/full), standard input is /dev/null.
    Outcome Velkor(std::vector<std::string> args, const std::string& path = "/usr/bin:/bin",
                   const char* stdoutTo = nullptr)
    {
        args.insert(args.begin(), {VELKOR_BINARY, "--ini", ini});
        std::vector<std::string> env = {"PATH=" + path, "TMPDIR=" + dir.str(), "HOME=" + dir.str(),
                                        "LANG=C"};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const std::string out = dir / "stdout", err = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutTo ? stdoutTo : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const fs::path before = fs::current_path();
        fs::current_path(dir.path);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        fs::current_path(before);
        posix_spawn_file_actions_destroy(&actions);
        Outcome run;
        EXPECT_EQ(spawned, 0);
        int status = 0;
        if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        return run;
    }

    // The value "velkor config KEY" prints.
    std::string Value(const std::string& key)
    {
        Outcome run = Velkor({"config", key});
        EXPECT_EQ(run.status, 0) << key << ": " << run.err;
        return run.out;
    }
};

std::string AwaitFile(const std::string& path)
{
    for (int i = 0; i < 400 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return ReadBytes(path);
}

}  // namespace

TEST_F(Config, ListsConversionSettingsApartFromTheWindowsOwn)
{
    Outcome run = Velkor({"config"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& list = run.out;
    const size_t conversions = list.find("\nConversions:");
    const size_t window = list.find("\nThe Windows program's window");
    ASSERT_NE(conversions, std::string::npos) << list;
    ASSERT_NE(window, std::string::npos) << list;
    auto at = [&](const char* key) { return list.find(std::string("\n  ") + key + " "); };
    for (const char* rule :
         {"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext", "useuex", "mac"})
        EXPECT_LT(at(rule), conversions) << rule;
    for (const char* key : {"n", "newmiddir", "playerfile", "play", "comp", "verify"}) {
        EXPECT_GT(at(key), conversions) << key;
        EXPECT_LT(at(key), window) << key;
    }
    for (const char* key : {"smffile", "xpos", "ypos", "rsflg"}) EXPECT_GT(at(key), window) << key;
    const std::string rsflg =
        list.substr(at("rsflg"), list.find('\n', at("rsflg") + 1) - at("rsflg"));
    EXPECT_NE(rsflg.find("changes nothing"), std::string::npos) << rsflg;
    for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << list.substr(start, end - start);
}

TEST_F(Config, StoresValuesAsUsersMeanThemAndPrintsOne)
{
    const struct {
        const char* key;
        const char* given;
        const char* inFile;  // the program's own value
        const char* printed;
    } cases[] = {
        {"delmulti", "1", "delmulti=0", "on"},
        {"delmulti", "no", "delmulti=-1", "off"},
        {"mac", "yes", "mac=-1", "on"},
        {"mac", "0", "mac=0", "off"},
        {"comp", "false", "comp=0", "off"},
        {"verify", "on", "verify=0", "on"},
        {"xpos", "-1", "xpos=-1", "-1"},
        {"ypos", "-250", "ypos=-250", "-250"},
        {"playerfile", "timidity -Os", "playerfile=timidity -Os", "timidity -Os"},
    };
    for (const auto& c : cases) {
        Outcome run = Velkor({"config", c.key, c.given});
        EXPECT_EQ(run.status, 0) << c.key << " " << c.given << ": " << run.err;
        EXPECT_NE(ReadBytes(ini).find(std::string("\n") + c.inFile + "\n"), std::string::npos)
            << c.key << " " << c.given << "\n"
            << ReadBytes(ini);
        EXPECT_EQ(Value(c.key), std::string(c.printed) + "\n");
    }
    EXPECT_EQ(Value("DelMulti"), "off\n");  // names as the file has them: any case
}

TEST_F(Config, RefusesWhatItCannotStoreAndLeavesTheFileAlone)
{
    WriteBytes(ini, "[velkor]\ndelcp=0\n");
    const std::vector<std::vector<std::string>> cases = {
        {"config", "nosuchkey", "1"},
        {"config", "delcp", "maybe"},
        {"config", "delcp", "-1"},
        {"config", "xpos", "left"},
        {"config", "delcp", "on", "extra"},
        {"config", "playerfile", "\"unclosed"},
        {"config", "nosuchkey"},
    };
    for (const auto& args : cases) {
        Outcome run = Velkor(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.err.rfind("velkor: ", 0), 0u) << run.err;
        EXPECT_EQ(ReadBytes(ini), "[velkor]\ndelcp=0\n");
    }
    ini = dir / "no-such-dir/velkor.ini";
    Outcome unwritable = Velkor({"config", "delcp", "on"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find(ini), std::string::npos) << unwritable.err;
    EXPECT_EQ(Velkor({"config"}, "/usr/bin:/bin", "/dev/full").status, 2);
}

TEST_F(Config, AStoredRuleIsWhatTheNextConversionApplies)
{
    WriteBytes(dir / "song.mid", sample);
    ASSERT_EQ(Velkor({"config", "delnoteoff", "1"}).status, 0);
    ASSERT_EQ(Velkor({"-o", "on.mid", "song.mid"}).status, 0);
    ASSERT_EQ(Velkor({"config", "delnoteoff", "off"}).status, 0);
    ASSERT_EQ(Velkor({"-o", "off.mid", "song.mid"}).status, 0);
    EXPECT_LT(ReadBytes(dir / "on.mid").size(), ReadBytes(dir / "off.mid").size());
}

TEST_F(Config, APlayerIsAProgramOnThePathWithArgumentsAndTheResultLast)
{
    fs::create_directory(dir / "bin");
    const std::string record = dir / "played";
    WriteBytes(dir / "bin/velkor-test-player",
               "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record +
                   ".part'\nmv '" + record + ".part' '" + record + "'\n");
    fs::permissions(dir / "bin/velkor-test-player", fs::perms::owner_all);
    WriteBytes(dir / "song.mid", sample);

    ASSERT_EQ(Velkor({"config", "playerfile", "velkor-test-player -x 'two words'"}).status, 0);
    EXPECT_NE(ReadBytes(ini).find("\nplayerfile=velkor-test-player -x 'two words'\n"),
              std::string::npos)
        << ReadBytes(ini);
    Outcome run = Velkor({"--play", "-o", "out.mid", "song.mid"}, dir / "bin" + ":/usr/bin:/bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(AwaitFile(record), "[-x][two words][" + (dir / "out.mid") + "]");
}
