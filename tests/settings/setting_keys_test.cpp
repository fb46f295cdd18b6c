// The table of settings keys: listing, on and off, validation of stored values.
#include "setting_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

SettingsRecord Defaults()
{
    SettingsRecord record;
    SetDefaultSettings(&record);
    return record;
}

std::string Format(const char* name, const SettingsRecord& record)
{
    const SettingKey* key = FindSettingKey(name);
    EXPECT_NE(key, nullptr) << name;
    char text[300];
    FormatSettingValue(*key, record, text, sizeof text);
    return text;
}

bool Store(const char* name, const char* value, SettingsRecord* record,
           const char** error = nullptr)
{
    const SettingKey* key = FindSettingKey(name);
    EXPECT_NE(key, nullptr) << name;
    return StoreSettingValue(*key, value, record, error);
}

}  // namespace

TEST(SettingKeys, NameEveryFieldOnce)
{
    EXPECT_EQ(SettingKeyCount, 18u);
    std::set<std::string> names;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        names.insert(SettingKeys[i].name);
        EXPECT_NE(SettingKeys[i].meaning, nullptr);
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"smffile", "newmiddir", "playerfile", "n", "mac", "rsflg",
                                     "delcp", "delkp", "innoteoff", "delmulti", "deltext", "useuex",
                                     "delnoteoff", "p", "play", "comp", "xpos", "ypos"}));
}

TEST(SettingKeys, AreFoundWithoutRegardToCaseAndUnknownNamesAreNot)
{
    EXPECT_EQ(FindSettingKey("DelCP"), FindSettingKey("delcp"));
    EXPECT_NE(FindSettingKey("delcp"), nullptr);
    EXPECT_EQ(FindSettingKey("delete"), nullptr);
    EXPECT_EQ(FindSettingKey(""), nullptr);
    EXPECT_EQ(FindSettingKey(nullptr), nullptr);
}

TEST(SettingKeys, DefaultsListAsTheUserSeesThem)
{
    const SettingsRecord record = Defaults();
    EXPECT_EQ(Format("delcp", record), "off");
    EXPECT_EQ(Format("mac", record), "off");
    EXPECT_EQ(Format("comp", record), "on");
    EXPECT_EQ(Format("xpos", record), "0");
    EXPECT_EQ(Format("newmiddir", record), "");
}

TEST(SettingKeys, OnAndOffStoreTheValuesTheOptionsWrite)
{
    SettingsRecord record = Defaults();
    ASSERT_TRUE(Store("delcp", "on", &record));
    EXPECT_EQ(record.delcp, 0);
    ASSERT_TRUE(Store("delcp", "OFF", &record));
    EXPECT_EQ(record.delcp, -1);
    ASSERT_TRUE(Store("mac", "on", &record));
    EXPECT_EQ(record.mac, -1);
    ASSERT_TRUE(Store("mac", "off", &record));
    EXPECT_EQ(record.mac, 0);
    ASSERT_TRUE(Store("comp", "off", &record));
    EXPECT_EQ(record.comp, 0);
    ASSERT_TRUE(Store("comp", "on", &record));
    EXPECT_EQ(record.comp, 1);
    EXPECT_TRUE(SettingIsOn(*FindSettingKey("comp"), record));
}

TEST(SettingKeys, NumbersAreStoredAsTheyStandAndListedWithTheirValue)
{
    SettingsRecord record = Defaults();
    ASSERT_TRUE(Store("delkp", "1", &record));
    EXPECT_EQ(record.delkp, 1);
    EXPECT_EQ(Format("delkp", record), "off (1)");
    EXPECT_FALSE(SettingIsOn(*FindSettingKey("delkp"), record));
    ASSERT_TRUE(Store("comp", "2", &record));
    EXPECT_EQ(Format("comp", record), "off (2)");
    ASSERT_TRUE(Store("xpos", "-40", &record));
    EXPECT_EQ(record.xpos, -40);
    EXPECT_EQ(Format("xpos", record), "-40");
}

TEST(SettingKeys, BadValuesAreRefusedAndChangeNothing)
{
    SettingsRecord record = Defaults();
    const char* error = nullptr;
    for (const char* bad : {"maybe", "", "1x", " 1", "40000", "-32769", "0x10"}) {
        error = nullptr;
        EXPECT_FALSE(Store("delcp", bad, &record, &error)) << bad;
        EXPECT_NE(error, nullptr);
    }
    EXPECT_EQ(record.delcp, -1);
    EXPECT_FALSE(Store("xpos", "on", &record, &error));
    EXPECT_FALSE(Store("xpos", "99999999999", &record, &error));
    EXPECT_EQ(record.xpos, 0);
    EXPECT_FALSE(Store("comp", "yes", &record, &error));
    EXPECT_EQ(record.comp, 1);
}

TEST(SettingKeys, PathsLongerThanTheFileGivesBackAreRefused)
{
    SettingsRecord record = Defaults();
    const char* error = nullptr;
    EXPECT_TRUE(Store("playerfile", std::string(239, 'a').c_str(), &record));
    EXPECT_EQ(std::string(record.playerfile), std::string(239, 'a'));
    EXPECT_FALSE(Store("playerfile", std::string(240, 'b').c_str(), &record, &error));
    EXPECT_FALSE(Store("playerfile", std::string(300, 'c').c_str(), &record, &error));
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(std::string(record.playerfile), std::string(239, 'a'));
    EXPECT_FALSE(Store("newmiddir", "a\nb", &record, &error));
    ASSERT_TRUE(Store("playerfile", "", &record));
    EXPECT_STREQ(record.playerfile, "");
}
