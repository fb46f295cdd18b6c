// The table of settings keys: the file's order, defaults, and values as users give them.
#include "setting_keys.h"
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

SettingsRecord Defaults()
{
    SettingsRecord record;
    SetDefaultSettings(&record);
    return record;
}

// ASSERT cannot be used in a function that returns a value, so an unknown name is reported and the
// first table entry stands in for it. The test fails without a null pointer being dereferenced.
const SettingKey& Key(const char* name)
{
    const SettingKey* key = FindSettingKey(name);
    EXPECT_NE(key, nullptr) << name;
    return key != nullptr ? *key : SettingKeys[0];
}

std::string Format(const char* name, const SettingsRecord& record)
{
    char text[300];
    FormatSettingValue(Key(name), record, text, sizeof text);
    return text;
}

bool Store(const char* name, const char* value, SettingsRecord* record,
           const char** error = nullptr)
{
    return StoreSettingValue(Key(name), value, record, error);
}

// Runs a test in a directory of its own, for paths given relative to it.
struct InDirectory {
    // This initializer runs before the constructor's body changes the directory, so it holds the
    // old one.
    fs::path saved = fs::current_path();
    explicit InDirectory(const fs::path& dir) { fs::current_path(dir); }
    // Tests declare the ScratchDir first and this object second. Destruction runs the other way
    // round, so the process has left the scratch directory before the ScratchDir object is
    // destroyed. The current directory belongs to the whole process, not to one thread.
    ~InDirectory() { fs::current_path(saved); }
};

}  // namespace

TEST(SettingKeys, ListTheWindowsProgramsEighteenKeysInItsOrderThenVerifyAndBest)
{
    std::vector<std::string> written, commandLineOnly, rules;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        // The conditional yields a reference to one of the two vectors, so the name is appended to
        // the vector itself, in table order.
        const SettingKey& key = SettingKeys[i];
        (key.commandLineOnly ? commandLineOnly : written).push_back(key.name);
        if (key.group == SettingGroup::Rule) rules.push_back(key.name);
        EXPECT_NE(key.meaning, nullptr) << key.name;
    }
    // Comparing whole vectors checks order as well as contents: a key added, dropped or moved in
    // the table must be changed here too.
    EXPECT_EQ(written, (std::vector<std::string>{"smffile", "mac", "n", "rsflg", "delcp", "delkp",
                                                 "innoteoff", "p", "play", "delmulti", "deltext",
                                                 "useuex", "delnoteoff", "newmiddir", "playerfile",
                                                 "xpos", "ypos", "comp"}));
    EXPECT_EQ(commandLineOnly,
              (std::vector<std::string>{"verify", "best", "unpacklimit", "dellyrics", "release",
                                        "workmemory", "rscc"}));
    // Rules occur in both lists above: dellyrics and rscc are rules although they belong to the
    // command line only.
    EXPECT_EQ(rules,
              (std::vector<std::string>{"mac", "delcp", "delkp", "innoteoff", "p", "delmulti",
                                        "deltext", "useuex", "delnoteoff", "dellyrics", "rscc"}));
    EXPECT_EQ(Key("rsflg").group, SettingGroup::Window);
    EXPECT_EQ(Key("xpos").group, SettingGroup::Window);
}

TEST(SettingKeys, AreFoundWithoutRegardToCaseRulesOnlyByTheirOwnName)
{
    // The pointers are compared, so both spellings must lead to the same table entry and not just
    // to equal ones.
    EXPECT_EQ(FindSettingKey("DelCP"), FindSettingKey("delcp"));
    EXPECT_EQ(FindSettingKey("delete"), nullptr);
    EXPECT_EQ(FindSettingKey(""), nullptr);
    EXPECT_EQ(FindSettingKey(nullptr), nullptr);
    EXPECT_EQ(FindRuleKey("delcp"), FindSettingKey("delcp"));
    // Rule names are matched exactly, unlike the setting names above, so the spelling just
    // accepted there is refused here.
    EXPECT_EQ(FindRuleKey("DelCP"), nullptr);
    EXPECT_EQ(FindRuleKey("comp"), nullptr);  // a setting, not a rule
    EXPECT_EQ(FindRuleKey(nullptr), nullptr);
}

TEST(SettingKeys, DefaultsComeFromTheTable)
{
    const SettingsRecord record = Defaults();
    EXPECT_EQ(std::string(record.smffile), std::string(1, OsPathSeparator));
    // Off is -1 for delcp and verify but 0 for mac, and comp is on at 1. The raw numbers must not
    // be read as true or false; Format turns them into the same words below.
    EXPECT_EQ(record.delcp, -1);
    EXPECT_EQ(record.verify, -1);
    EXPECT_EQ(record.mac, 0);
    EXPECT_EQ(record.comp, 1);
    EXPECT_EQ(Format("delcp", record), "off");
    EXPECT_EQ(Format("mac", record), "off");
    EXPECT_EQ(Format("verify", record), "off");
    EXPECT_EQ(Format("comp", record), "on");
    EXPECT_EQ(Format("xpos", record), "0");
    EXPECT_EQ(Format("newmiddir", record), "");
}

TEST(SettingKeys, FlagWordsHaveTheirOrdinaryMeaningAndStoreTheProgramsOwnValues)
{
    struct Case {
        const char* key;
        int32_t on, off;  // what the file must hold
    };
    const Case keys[] = {{"delcp", 0, -1}, {"verify", 0, -1}, {"mac", -1, 0}, {"comp", 1, 0}};
    const char* const onWords[] = {"on", "yes", "true", "1", "ON", "Yes", "TRUE"};
    const char* const offWords[] = {"off", "no", "false", "0", "Off", "NO", "False"};
    for (const Case& c : keys) {
        const SettingKey& key = Key(c.key);
        // A 16-bit flag is reached through the member pointer word, the others through number.
        // Reading the field directly shows the stored value without going through SettingIsOn.
        auto stored = [&](const SettingsRecord& r) {
            return key.kind == SettingKind::Flag16 ? r.*key.word : r.*key.number;
        };
        SettingsRecord record = Defaults();
        for (const char* word : onWords) {
            // The opposite is stored first, so the word under test has to change the field.
            // Without this, a word that was accepted but ignored could pass because the right
            // value was already there.
            ASSERT_TRUE(Store(c.key, "off", &record));
            ASSERT_TRUE(Store(c.key, word, &record)) << c.key << " " << word;
            EXPECT_EQ(stored(record), c.on) << c.key << " " << word;
            EXPECT_TRUE(SettingIsOn(key, record));
        }
        for (const char* word : offWords) {
            ASSERT_TRUE(Store(c.key, "on", &record));
            ASSERT_TRUE(Store(c.key, word, &record)) << c.key << " " << word;
            EXPECT_EQ(stored(record), c.off) << c.key << " " << word;
            EXPECT_FALSE(SettingIsOn(key, record));
        }
    }
}

TEST(SettingKeys, AFlagSetByItsFieldHoldsItsKeysOwnValues)
{
    // mac is on at -1, comp (a 32-bit word) at 1, the others at 0; a value typed by hand that
    // is neither is off.
    SettingsRecord record = Defaults();
    // Callers pass plain true or false with a member pointer, and the table supplies the number:
    // the same true becomes -1 in mac, 0 in delcp and 1 in comp.
    SetFlag(&record, &SettingsRecord::mac, true);
    SetFlag(&record, &SettingsRecord::delcp, true);
    SetFlag(&record, &SettingsRecord::comp, true);
    EXPECT_EQ(record.mac, -1);
    EXPECT_EQ(record.delcp, 0);
    EXPECT_EQ(record.comp, 1);
    EXPECT_TRUE(FlagIsOn(record, &SettingsRecord::mac));
    EXPECT_TRUE(FlagIsOn(record, &SettingsRecord::comp));
    SetFlag(&record, &SettingsRecord::mac, false);
    SetFlag(&record, &SettingsRecord::comp, false);
    EXPECT_EQ(record.mac, 0);
    EXPECT_EQ(record.comp, 0);
    EXPECT_FALSE(FlagIsOn(record, &SettingsRecord::mac));
    record.comp = 2;
    EXPECT_FALSE(FlagIsOn(record, &SettingsRecord::comp));
}

TEST(SettingKeys, AFlagReadAsAnOddNumberIsListedWithIt)
{
    SettingsRecord record = Defaults();
    record.delkp = 1;  // as a file written by hand may hold it: off, since only 0 is on
    record.comp = 2;
    // The number appears in brackets only when it is neither of the flag's two regular values; a
    // regular -1 in delcp is listed as plain off.
    EXPECT_EQ(Format("delkp", record), "off (1)");
    EXPECT_EQ(Format("comp", record), "off (2)");
}

TEST(SettingKeys, BadValuesAreRefusedWithAReasonAndChangeNothing)
{
    // The user's words are not the stored numbers: -1 is what delcp holds when off, yet it is
    // refused as input. Blanks are not trimmed, and 99999999999 does not fit in 32 bits.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"delcp", "maybe"}, {"delcp", ""},    {"delcp", "-1"},         {"delcp", "2"},
        {"delcp", " on"},   {"delcp", "on "}, {"comp", "5"},           {"xpos", "on"},
        {"xpos", "1x"},     {"xpos", " 1"},   {"xpos", "99999999999"}, {"xpos", ""},
    };
    const SettingsRecord defaults = Defaults();
    for (const auto& c : cases) {
        SettingsRecord record = Defaults();
        const char* error = nullptr;
        EXPECT_FALSE(Store(c.key, c.value, &record, &error)) << c.key << " '" << c.value << "'";
        EXPECT_NE(error, nullptr);
        // Comparing the whole record also catches a refused value that was written to some other
        // field.
        EXPECT_EQ(std::memcmp(&record, &defaults, sizeof record), 0) << c.key;
    }
    // With a null value the call must refuse before it touches the record or the error pointer,
    // which are null here as well.
    EXPECT_FALSE(StoreSettingValue(Key("delcp"), nullptr, nullptr, nullptr));
}

TEST(SettingKeys, WindowPositionsTakeNegativeNumbers)
{
    SettingsRecord record = Defaults();
    ASSERT_TRUE(Store("xpos", "-40", &record));
    // The smallest 32-bit number, whose digits without the sign would overflow an int32_t, since
    // that ends at 2147483647.
    ASSERT_TRUE(Store("ypos", "-2147483648", &record));
    EXPECT_EQ(record.xpos, -40);
    EXPECT_EQ(record.ypos, INT32_MIN);
    EXPECT_EQ(Format("xpos", record), "-40");
}

TEST(SettingKeys, PathsAreMadeAbsoluteAndTheirLengthIsWhatTheFileGivesBack)
{
    ScratchDir dir;
    InDirectory here(dir.str());
    // Read back from the system, not taken from dir: if the scratch directory is reached through a
    // link, the current path is the resolved one, and stored paths are compared with that.
    const std::string current = fs::current_path().string() + OsPathSeparator;
    SettingsRecord record = Defaults();
    ASSERT_TRUE(Store("newmiddir", "out.mid", &record));
    EXPECT_EQ(std::string(record.newmiddir), current + "out.mid");
    const std::string absolute = current + "x.mid";
    ASSERT_TRUE(Store("newmiddir", absolute.c_str(), &record));
    EXPECT_EQ(std::string(record.newmiddir), absolute);
    ASSERT_TRUE(Store("newmiddir", "", &record));
    EXPECT_STREQ(record.newmiddir, "");

    // One separator and 238 letters make 239 characters, the longest path accepted; with the added
    // b it is 240 and must be refused.
    const std::string longest = std::string(1, OsPathSeparator) + std::string(238, 'a');
    ASSERT_TRUE(Store("smffile", longest.c_str(), &record));
    EXPECT_EQ(std::string(record.smffile), longest);
    const char* error = nullptr;
    EXPECT_FALSE(Store("smffile", (longest + "b").c_str(), &record, &error));
    EXPECT_NE(error, nullptr);
    // This path is relative, so the current directory would make it longer still.
    EXPECT_FALSE(Store("smffile", std::string(300, 'c').c_str(), &record, &error));
    EXPECT_FALSE(Store("newmiddir", "a\nb", &record, &error));
    // The refused values must leave the last accepted path in place, neither cut short nor
    // cleared.
    EXPECT_EQ(std::string(record.smffile), longest);
}

TEST(SettingKeys, APlayerIsACommandWhoseProgramIsAnchoredOnlyWhenItIsARelativePath)
{
    ScratchDir dir;
    InDirectory here(dir.str());
    const std::string current = fs::current_path().string() + OsPathSeparator;
    // Only the program, the first word, can change. A bare name stays for the PATH lookup, an
    // absolute path stays as typed with its single quotes, and bin/player gets the current
    // directory in front. A relative program with a blank in it is stored in double quotes so that
    // it remains one word; its arguments are kept as given.
    const struct {
        std::string given, stored;
    } cases[] = {
        {"timidity", "timidity"},  // a name is looked up on the PATH when the player starts
        {"timidity -Os --volume=80", "timidity -Os --volume=80"},
        {current + "player 'a b'", current + "player 'a b'"},
        {"bin/player -x", current + "bin/player -x"},
        {"'my players/play' \"two words\"", "\"" + current + "my players/play\" \"two words\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SettingsRecord record = Defaults();
        ASSERT_TRUE(Store("playerfile", c.given.c_str(), &record)) << c.given;
        EXPECT_EQ(std::string(record.playerfile), c.stored) << c.given;
    }
    SettingsRecord record = Defaults();
    const char* error = nullptr;
    // The quotation mark is never closed, so the words of the command cannot be told apart and the
    // field must keep its default.
    EXPECT_FALSE(Store("playerfile", "timidity \"-Os", &record, &error));
    EXPECT_NE(error, nullptr);
    EXPECT_STREQ(record.playerfile, "");
}

TEST(SettingKeys, TheBestPresetSwitchesOnEveryRuleThatKeepsTheSoundAndNoOther)
{
    SettingsRecord record;
    SetDefaultSettings(&record);
    ApplyBestPreset(&record);
    // p is off at -1, so with best off the preset must have changed nothing.
    EXPECT_EQ(record.p, -1);  // best is off by default
    // best is a flag that is on at 0, so this switches it on.
    record.best = 0;
    ApplyBestPreset(&record);
    std::vector<std::string> on, removing;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group != SettingGroup::Rule) continue;
        if (SettingIsOn(key, record)) on.push_back(key.name);
        // A rule that does not keep the sound must also carry a text saying what it removes.
        if (!KeepsSound(key)) {
            removing.push_back(key.name);
            EXPECT_NE(key.removes, nullptr) << key.name;
        }
    }
    // Seven rules switched on and the four removing ones below make up the eleven rules of the
    // table. A new rule has to be placed in one of these lists.
    EXPECT_EQ(on, (std::vector<std::string>{"mac", "innoteoff", "p", "delmulti", "useuex",
                                            "delnoteoff", "rscc"}));
    EXPECT_EQ(removing, (std::vector<std::string>{"delcp", "delkp", "deltext", "dellyrics"}));
}

TEST(SettingKeys, TheReleaseIsSecondsWithUpToThreeDecimals)
{
    SettingsRecord record;
    SetDefaultSettings(&record);
    EXPECT_EQ(record.release, DefaultReleaseMilliseconds);
    const SettingKey& release = Key("release");
    // Values are kept as whole thousandths: 2.5 becomes 2500 and 0.125 becomes 125. 600 is the
    // upper end, so 600.001 is refused, and 0.0001 is refused instead of rounded. Listing drops
    // trailing zeros, so 5.000 comes back as 5.
    struct Case {
        const char* text;
        int32_t milliseconds;  // -1: refused
        const char* shown;
    } cases[] = {
        {"2.5", 2500, "2.5"},    {"0", 0, "0"},        {"600", 600000, "600"},
        {"0.125", 125, "0.125"}, {"5.000", 5000, "5"}, {"600.001", -1, nullptr},
        {"0.0001", -1, nullptr}, {"-1", -1, nullptr},  {"1e3", -1, nullptr},
        {"", -1, nullptr},       {".5", -1, nullptr},  {"99999999999", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case stores 1234, so finding it afterwards shows that a refused text left the field
        // alone.
        record.release = 1234;
        const bool stored = StoreSettingValue(release, c.text, &record, nullptr);
        EXPECT_EQ(stored, c.milliseconds >= 0);
        EXPECT_EQ(record.release, stored ? c.milliseconds : 1234);
        // The refused cases have no shown text, only a null pointer, so they end here.
        if (!stored) continue;
        char shown[32];
        FormatSettingValue(release, record, shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown);
    }
}
