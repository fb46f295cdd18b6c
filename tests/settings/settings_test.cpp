// The settings store against real INI files: defaults, odd values, long texts, unknown keys.
#include "settings.h"
#include "setting_keys.h"
#include "platform.h"
#include "profile_text.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Every test works on a file of its own through the --ini override.
class SettingsStore : public testing::Test {
protected:
    // Only the path is set here and no file is created, so a test that does not call Load starts
    // without a settings file.
    void SetUp() override
    {
        file = dir / "velkor.ini";
        ASSERT_TRUE(SetSettingsFileOverride(file.c_str()));
    }
    // The override and the Settings record outlive the fixture. Both are put back here, which
    // SettingsDefaults at the end of this file relies on when it runs after other tests.
    void TearDown() override
    {
        SetSettingsFileOverride(nullptr);
        SetDefaultSettings(&Settings);
    }

    // The file is written first because LoadSettings reads it through the override set in SetUp
    // and leaves the result in the global Settings.
    void Load(const std::string& contents)
    {
        WriteBytes(file, contents);
        LoadSettings();
    }

    ScratchDir dir;
    std::string file;
};

const std::string Separator(1, OsPathSeparator);

// What a save of the defaults writes to a new file.
std::string EveryKeyWithItsDefault()
{
    // The order is the save order, and verify is absent because a full save does not add it. Flags
    // appear as their stored numbers, so the rules read -1 for off while comp reads 1 for on.
    return "[velkor]\n"
           "smffile=" +
           Separator +
           "\n"
           "mac=0\n"
           "n=-1\n"
           "rsflg=-1\n"
           "delcp=-1\n"
           "delkp=-1\n"
           "innoteoff=-1\n"
           "p=-1\n"
           "play=-1\n"
           "delmulti=-1\n"
           "deltext=-1\n"
           "useuex=-1\n"
           "delnoteoff=-1\n"
           "newmiddir=\n"
           "playerfile=\n"
           "xpos=0\n"
           "ypos=0\n"
           "comp=1\n";
}

}  // namespace

TEST_F(SettingsStore, WithoutAFileEveryRuleIsOffAndTheStatisticsAreShown)
{
    LoadSettings();
    EXPECT_EQ(std::string(Settings.smffile), Separator);
    EXPECT_STREQ(Settings.newmiddir, "");
    EXPECT_STREQ(Settings.playerfile, "");
    // These flags share -1 as their off value. The flags mac and comp use other numbers and are
    // checked on their own below.
    for (int16_t word : {Settings.n, Settings.rsflg, Settings.delcp, Settings.delkp,
                         Settings.innoteoff, Settings.delmulti, Settings.deltext, Settings.useuex,
                         Settings.delnoteoff, Settings.p, Settings.play}) {
        EXPECT_EQ(word, -1);
    }
    EXPECT_EQ(Settings.mac, 0);
    EXPECT_EQ(Settings.comp, 1);
    EXPECT_EQ(Settings.xpos, 0);
    EXPECT_EQ(Settings.ypos, 0);
    EXPECT_EQ(Settings.verify, -1);
    // Loading must not create the file; only a save does.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsStore, VerifyIsReadButOnlyWrittenByItself)
{
    Load("[velkor]\nverify=0\n");
    EXPECT_EQ(Settings.verify, 0);
    ASSERT_TRUE(SaveSettings());
    const std::string saved = ComparableProfileText(ReadBytes(file));
    // Equal first and last positions mean at most one verify line, but they would also be equal if
    // there were none. The next check proves that the line is there.
    EXPECT_EQ(saved.find("verify="), saved.rfind("verify="));  // kept once, never rewritten
    // The existing line keeps its place, and the keys that the file lacked follow it in save
    // order, beginning with smffile.
    EXPECT_NE(saved.find("[velkor]\nverify=0\nsmffile="), std::string::npos) << saved;

    // A file the Windows program writes afresh has no verify key at all.
    fs::remove(file);
    // The value differs from its default of -1, so the save has something to leave out, and the
    // new file must still show no verify line.
    Settings.verify = 0;
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ComparableProfileText(ReadBytes(file)),
              ComparableProfileText(EveryKeyWithItsDefault()));
}

// The file holds values that loading changes: delmulti=abc reads as 0 and the 300-byte smffile is
// cut to 239 bytes. Saving a single key must not write those altered values back over the original
// text.
TEST_F(SettingsStore, SavingOneKeyLeavesTheRestOfTheFileAsItWas)
{
    const std::string original =
        "; mine\n[velkor]\ndelmulti=abc\nsmffile=" + std::string(300, 'q') + "\ndelcp=-1\n";
    Load(original);
    Settings.delcp = 0;
    Settings.verify = 0;
    ASSERT_TRUE(SaveSetting(*FindSettingKey("delcp")));
    // Saved by itself, verify is written, and as a new key it goes to the end of its section.
    ASSERT_TRUE(SaveSetting(*FindSettingKey("verify")));
    EXPECT_EQ(ComparableProfileText(ReadBytes(file)),
              ComparableProfileText("; mine\n[velkor]\ndelmulti=abc\nsmffile=" +
                                    std::string(300, 'q') + "\ndelcp=0\nverify=0\n"));
}

TEST_F(SettingsStore, ANewFileListsAllEighteenKeysInSaveOrder)
{
    LoadSettings();
    ASSERT_TRUE(SaveSettings());
    EXPECT_EQ(ComparableProfileText(ReadBytes(file)),
              ComparableProfileText(EveryKeyWithItsDefault()));
}

// Numbers are loaded without being reduced to on or off, so an odd value such as 1 for innoteoff
// or 2 for comp stays visible to later code.
TEST_F(SettingsStore, FlagsReadAsTheyStand)
{
    Load("[velkor]\ndelcp=-1\ndelkp=0\ninnoteoff=1\ndelmulti=abc\nmac=1\ncomp=2\n");
    EXPECT_EQ(Settings.delcp, -1);
    EXPECT_EQ(Settings.delkp, 0);
    EXPECT_EQ(Settings.innoteoff, 1);
    EXPECT_EQ(Settings.delmulti, 0);  // not a number: 0, which is on
    EXPECT_EQ(Settings.mac, 1);
    EXPECT_EQ(Settings.comp, 2);
}

TEST_F(SettingsStore, SixteenBitFieldsKeepTheLowSixteenBits)
{
    // As 16 bits, 65535 is 0xFFFF and reads as -1, which is off. 65536 is 0x10000, whose low 16
    // bits are 0, which is on. The wider xpos keeps 65535 whole. The blank before 12 is skipped.
    Load("[velkor]\ndelcp=65535\ndelkp=65536\np=-5\nplay= 12\nn=\nxpos=65535\n");
    EXPECT_EQ(Settings.delcp, -1);
    EXPECT_EQ(Settings.delkp, 0);
    EXPECT_EQ(Settings.p, -5);
    EXPECT_EQ(Settings.play, 12);
    EXPECT_EQ(Settings.n, -1);  // an empty value gives the default
    EXPECT_EQ(Settings.xpos, 65535);
}

TEST_F(SettingsStore, NamesAreMatchedWithoutRegardToCase)
{
    // Both the section name and the key names differ in case from what a save writes.
    Load("[VELKOR]\nDelNoteOff=0\nSMFFILE=/music/a.mid\n");
    EXPECT_EQ(Settings.delnoteoff, 0);
    EXPECT_STREQ(Settings.smffile, "/music/a.mid");
}

// The 300 bytes are cut without an error. StoreSettingValue refuses anything longer than 239 bytes
// for this reason, so only a file edited by other means gets cut.
TEST_F(SettingsStore, ALongTextReadsBackAsItsFirst239Bytes)
{
    const std::string longPath(300, 'q');
    Load("[velkor]\nnewmiddir=" + longPath + "\nplayerfile=" + longPath + "\n");
    EXPECT_EQ(std::string(Settings.newmiddir), longPath.substr(0, 239));
    EXPECT_EQ(std::string(Settings.playerfile), longPath.substr(0, 239));
}

TEST_F(SettingsStore, NegativeWindowPositionsRoundTrip)
{
    LoadSettings();
    Settings.xpos = -1200;
    Settings.ypos = -3;
    ASSERT_TRUE(SaveSettings());
    EXPECT_NE(ComparableProfileText(ReadBytes(file)).find("\nxpos=-1200\nypos=-3\n"),
              std::string::npos);
    // Resetting the record first means that the values checked below can only have come from the
    // file.
    SetDefaultSettings(&Settings);
    LoadSettings();
    EXPECT_EQ(Settings.xpos, -1200);
    EXPECT_EQ(Settings.ypos, -3);
}

// A save edits the file in place: known keys are replaced where they stand, missing ones are added
// at the end of the section, and everything else is kept, comments and other sections included.
TEST_F(SettingsStore, UnknownKeysAndSectionsSurviveASave)
{
    Load("; my notes\n"
         "[window]\n"
         "left=10\n"
         "\n"
         "[velkor]\n"
         "delcp=0\n"
         "mystery=42\n"
         "\n"
         "[later]\n"
         "x=y\n");
    Settings.delcp = -1;
    ASSERT_TRUE(SaveSettings());
    const std::string saved = ComparableProfileText(ReadBytes(file));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with this text. The changed delcp still stands before mystery.
    EXPECT_EQ(saved.rfind(ComparableProfileText(
                              "; my notes\n[window]\nleft=10\n\n[velkor]\ndelcp=-1\nmystery=42\n"),
                          0),
              0u);
    EXPECT_NE(saved.find("mystery=42\nsmffile="), std::string::npos);
    // The added keys end before the blank line, so the gap between the two sections stays where it
    // was.
    EXPECT_NE(saved.find(ComparableProfileText("comp=1\n\n[later]\nx=y\n")), std::string::npos);
}

TEST_F(SettingsStore, EverySavedValueLoadsBack)
{
    LoadSettings();
    std::strcpy(Settings.smffile, "/music/songs/*.mid");
    std::strcpy(Settings.newmiddir, "/music/out.mid");
    std::strcpy(Settings.playerfile, "/usr/bin/timidity");
    // Each value set here differs from its default, so a key that is not saved or not loaded shows
    // up after the reset below. The last check, on delcp, covers a key left at its default.
    Settings.n = 0;
    Settings.mac = -1;
    Settings.delnoteoff = 0;
    Settings.comp = 0;
    ASSERT_TRUE(SaveSettings());
    SetDefaultSettings(&Settings);
    LoadSettings();
    EXPECT_STREQ(Settings.smffile, "/music/songs/*.mid");
    EXPECT_STREQ(Settings.newmiddir, "/music/out.mid");
    EXPECT_STREQ(Settings.playerfile, "/usr/bin/timidity");
    EXPECT_EQ(Settings.n, 0);
    EXPECT_EQ(Settings.mac, -1);
    EXPECT_EQ(Settings.delnoteoff, 0);
    EXPECT_EQ(Settings.comp, 0);
    EXPECT_EQ(Settings.delcp, -1);
}

// With no terminating NUL in the field, the writer must stop by the field's size and not run on
// into the members after it. The expected line holds exactly 259 letters.
TEST_F(SettingsStore, AFullTextBufferIsWrittenOnlyUpToItsSize)
{
    LoadSettings();
    std::memset(Settings.playerfile, 'z', sizeof Settings.playerfile);  // no NUL at all
    ASSERT_TRUE(SaveSettings());
    EXPECT_NE(
        ComparableProfileText(ReadBytes(file)).find("playerfile=" + std::string(259, 'z') + "\n"),
        std::string::npos);
}

TEST_F(SettingsStore, WriteIntKeyWritesDecimalText)
{
    ASSERT_TRUE(WriteIntKey("velkor", "comp", 1, file.c_str()));
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int, so its
    // negation would not be an int constant.
    ASSERT_TRUE(WriteIntKey("velkor", "xpos", -2147483647 - 1, file.c_str()));
    EXPECT_EQ(ComparableProfileText(ReadBytes(file)),
              ComparableProfileText("[velkor]\ncomp=1\nxpos=-2147483648\n"));
}

TEST_F(SettingsStore, TheOverridePathIsTheSettingsFile)
{
    char path[PathBufferSize];
    ASSERT_TRUE(GetSettingsFilePath(path, sizeof path));
    EXPECT_EQ(std::string(path), file);
    // A path of 400 characters is refused, and the refusal leaves the earlier override in force,
    // as the second lookup shows.
    EXPECT_FALSE(SetSettingsFileOverride(std::string(400, 'x').c_str()));
    ASSERT_TRUE(GetSettingsFilePath(path, sizeof path));
    EXPECT_EQ(std::string(path), file);
}

#ifdef _WIN32
TEST_F(SettingsStore, WithoutAnOverrideTheFileIsBesideTheProgram)
{
    SetSettingsFileOverride(nullptr);
    char directory[PathBufferSize];
    ASSERT_TRUE(OsGetProgramDirectory(directory, sizeof directory));
    // The name is appended directly, so the program directory must come back with its separator at
    // the end.
    const std::string beside = std::string(directory) + "velkor.ini";
    // A file left here would be loaded in place of the defaults and would spoil the comparison, so
    // the test stops before it writes anything.
    ASSERT_FALSE(OsFileExists(beside.c_str())) << beside << " is left from an earlier run";

    char path[PathBufferSize];
    ASSERT_TRUE(GetSettingsFilePath(path, sizeof path));
    EXPECT_EQ(std::string(path), beside);
    LoadSettings();
    // The result is kept and checked only after the file has been read and deleted, since this
    // file lies outside the scratch directory and would otherwise stay behind for the next run.
    const bool saved = SaveSettings();
    const std::string written = ReadBytes(beside);
    OsDeleteFile(beside.c_str());
    EXPECT_TRUE(saved);
    EXPECT_EQ(ComparableProfileText(written), ComparableProfileText(EveryKeyWithItsDefault()));
}
#else
TEST_F(SettingsStore, WithoutAnOverrideTheFileLivesUnderXdgConfigHome)
{
    SetSettingsFileOverride(nullptr);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string keep = saved != nullptr ? saved : "";
    const std::string config = dir / "config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    char path[PathBufferSize];
    ASSERT_TRUE(GetSettingsFilePath(path, sizeof path));
    EXPECT_EQ(std::string(path), config + "/velkor/velkor.ini");
    LoadSettings();
    // The test does not create the config directory or the velkor directory in it, so the save has
    // to make both.
    EXPECT_TRUE(SaveSettings());
    EXPECT_TRUE(fs::is_regular_file(config + "/velkor/velkor.ini"));

    // A variable that was not set is removed again, not set to empty, because programs can tell
    // the two apart.
    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}
#endif

TEST(SettingsDefaults, AreInForceBeforeTheFirstLoad)
{
    // Another test may have run first, but each of them puts the defaults back.
    EXPECT_EQ(Settings.comp, 1);
    // Both off values are checked, -1 for delcp here and 0 for mac below, so a record that was
    // merely zeroed would fail.
    EXPECT_EQ(Settings.delcp, -1);
    EXPECT_EQ(Settings.mac, 0);
}
