// "velkor config" as a user runs it: the built program, a settings file of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_velkor.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program's config command and checks three things: what it prints, what it leaves
// in the settings file, and what later conversions and playback do with it. Each test goes through
// Velkor(), which starts a new process, so the only state carried from one run to the next is on
// disk in the scratch directory. Tests steer a run by changing the fixture's ini or lang
// beforehand, or by writing the settings file themselves.
class Config : public testing::Test {
protected:
    // Must stay declared before ini, whose initializer uses it.
    ScratchDir dir;
    std::string ini = dir / "velkor.ini";
    std::string sample = ReadBytes(VELKOR_SAMPLE_MIDI);
    std::string lang = "C";

    // Runs velkor in the scratch directory with --ini, the given PATH and the locale lang;
    // standard input is /dev/null, standard output a pipe or the file given.
    VelkorOutcome Velkor(std::vector<std::string> args, const std::string& path = "/usr/bin:/bin",
                         const std::string& stdoutFile = "")
    {
        VelkorRun run;
        run.program = VELKOR_BINARY;
        // Placed ahead of the caller's arguments, so the option precedes the command word in every
        // run.
        args.insert(args.begin(), {"--ini", ini});
        run.args = args;
        run.directory = dir.str();
        run.environment = {"PATH=" + path, "TMPDIR=" + dir.str(), "HOME=" + dir.str(),
                           "LANG=" + lang};
        run.stdoutFile = stdoutFile;
        return RunVelkor(run);
    }

    // The value "velkor config KEY" prints.
    std::string Value(const std::string& key)
    {
        VelkorOutcome run = Velkor({"config", key});
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and so work only
        // in void functions. The result keeps its trailing newline.
        EXPECT_EQ(run.status, 0) << key << ": " << run.err;
        return run.out;
    }
};

std::string AwaitFile(const std::string& path)
{
    // Polls for up to 400 x 25 ms, about 10 seconds, since the file may appear after velkor has
    // exited.
    for (int i = 0; i < 400 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return ReadBytes(path);
}

}  // namespace

TEST_F(Config, ListsConversionSettingsApartFromTheWindowsOwn)
{
    VelkorOutcome run = Velkor({"config"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& list = run.out;
    const size_t conversions = list.find("\nConversions:");
    const size_t window = list.find("\nThe Windows program's window");
    ASSERT_NE(conversions, std::string::npos) << list;
    ASSERT_NE(window, std::string::npos) << list;
    // The trailing space keeps "p" from matching "play" or "playerfile". A missing key gives npos,
    // the largest size_t, so the EXPECT_LT checks fail for it.
    auto at = [&](const char* key) { return list.find(std::string("\n  ") + key + " "); };
    for (const char* rule :
         {"delcp", "delkp", "p", "delmulti", "innoteoff", "delnoteoff", "deltext", "useuex", "mac"})
        EXPECT_LT(at(rule), conversions) << rule;
    for (const char* key : {"n", "newmiddir", "playerfile", "play", "comp", "verify"}) {
        EXPECT_GT(at(key), conversions) << key;
        EXPECT_LT(at(key), window) << key;
    }
    for (const char* key : {"smffile", "xpos", "ypos", "rsflg"}) EXPECT_GT(at(key), window) << key;
    // The match begins on the newline before the entry, so the search for the line's end starts
    // one character later.
    const std::string rsflg =
        list.substr(at("rsflg"), list.find('\n', at("rsflg") + 1) - at("rsflg"));
    EXPECT_NE(rsflg.find("changes nothing"), std::string::npos) << rsflg;
    // Measures each line in bytes without its newline: 80 passes, 81 fails.
    for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << list.substr(start, end - start);
}

TEST_F(Config, ListsAndRefusesInTheUsersLanguage)
{
    lang = "ja_JP.UTF-8";
    VelkorOutcome list = Velkor({"config"});
    EXPECT_EQ(list.status, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(list.out.rfind("音を変えないルール (", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("この設定は何も変えません"), std::string::npos) << list.out;
    VelkorOutcome refused = Velkor({"config", "delcp", "maybe"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("delcp には on か off を指定してください"), std::string::npos)
        << refused.err;
}

TEST_F(Config, StoresValuesAsUsersMeanThemAndPrintsOne)
{
    // On and off have no single stored form: on is 0 for delmulti and verify but -1 for mac, while
    // off is -1 for delmulti but 0 for mac and comp. The rows share one settings file and run in
    // order.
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
        VelkorOutcome run = Velkor({"config", c.key, c.given});
        EXPECT_EQ(run.status, 0) << c.key << " " << c.given << ": " << run.err;
        // The newlines on both sides demand a whole line, so xpos=-1 would not be satisfied by
        // xpos=-10.
        EXPECT_NE(ReadBytes(ini).find(std::string("\n") + c.inFile + "\n"), std::string::npos)
            << c.key << " " << c.given << "\n"
            << ReadBytes(ini);
        EXPECT_EQ(Value(c.key), std::string(c.printed) + "\n");
    }
    // The second row left delmulti=-1 and later rows set other keys, hence off.
    EXPECT_EQ(Value("DelMulti"), "off\n");  // names as the file has them: any case
}

TEST_F(Config, RefusesWhatItCannotStoreAndLeavesTheFileAlone)
{
    WriteBytes(ini, "[velkor]\ndelcp=0\n");
    // -1 is refused for an on/off key such as delcp, although xpos accepts it.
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
        VelkorOutcome run = Velkor(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.err.rfind("velkor: ", 0), 0u) << run.err;
        EXPECT_EQ(ReadBytes(ini), "[velkor]\ndelcp=0\n");
    }
    // The parent directory does not exist, so a valid setting fails on writing: status 1, where
    // refused arguments give 2.
    ini = dir / "no-such-dir/velkor.ini";
    VelkorOutcome unwritable = Velkor({"config", "delcp", "on"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find(ini), std::string::npos) << unwritable.err;
    // Every write to /dev/full fails for lack of space, so a listing that cannot be printed must
    // not report success.
    EXPECT_EQ(Velkor({"config"}, "/usr/bin:/bin", "/dev/full").status, 2);
}

TEST_F(Config, AStoredRuleIsWhatTheNextConversionApplies)
{
    WriteBytes(dir / "song.mid", sample);
    ASSERT_EQ(Velkor({"config", "delnoteoff", "1"}).status, 0);
    // Both conversions read the same untouched song.mid and write to separate outputs, so the
    // stored rule is the only difference between them.
    ASSERT_EQ(Velkor({"-o", "on.mid", "song.mid"}).status, 0);
    ASSERT_EQ(Velkor({"config", "delnoteoff", "off"}).status, 0);
    ASSERT_EQ(Velkor({"-o", "off.mid", "song.mid"}).status, 0);
    EXPECT_LT(ReadBytes(dir / "on.mid").size(), ReadBytes(dir / "off.mid").size());
}

TEST_F(Config, APlayerIsAProgramOnThePathWithArgumentsAndTheResultLast)
{
    fs::create_directory(dir / "bin");
    const std::string record = dir / "played";
    // Records each argument in brackets, which shows where one ends and the next begins. The
    // record is written under another name and then renamed, so AwaitFile never reads it
    // half-written.
    WriteBytes(dir / "bin/velkor-test-player",
               "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record +
                   ".part'\nmv '" + record + ".part' '" + record + "'\n");
    fs::permissions(dir / "bin/velkor-test-player", fs::perms::owner_all);
    WriteBytes(dir / "song.mid", sample);

    ASSERT_EQ(Velkor({"config", "playerfile", "velkor-test-player -x 'two words'"}).status, 0);
    // The quotes are stored as typed; the command is split into arguments only when the player is
    // started.
    EXPECT_NE(ReadBytes(ini).find("\nplayerfile=velkor-test-player -x 'two words'\n"),
              std::string::npos)
        << ReadBytes(ini);
    // The usual directories stay on the path because the script itself needs mv.
    VelkorOutcome run =
        Velkor({"--play", "-o", "out.mid", "song.mid"}, dir / "bin" + ":/usr/bin:/bin");
    EXPECT_EQ(run.status, 0) << run.err;
    // The quoted words arrive as one argument, and the result is named by its path in the scratch
    // directory although -o was given a bare name.
    EXPECT_EQ(AwaitFile(record), "[-x][two words][" + (dir / "out.mid") + "]");
}
