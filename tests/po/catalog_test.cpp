// The Japanese catalog of the POSIX command line against the Windows programs' string table:
// each of the program's numbered texts, looked up in the compiled catalog through gettext as
// the command line looks it up, must be the string table's text to the byte.
#include "message_texts.h"
#include "resource_script.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <libintl.h>

#include <clocale>
#include <map>
#include <string>

namespace {

// The STRINGTABLE of shell/velkor.rc, by number.
std::map<int, std::string> StringTable()
{
    ResourceNames names;
    AddResourceNames(names, VELKOR_RESOURCE_IDS);
    AddResourceNames(names, VELKOR_VERSION_HEADER);
    return RcStringTable(ReadBytes(VELKOR_STRING_TABLE), names);
}

class JapaneseCatalog : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr)
            << "the ja_JP.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
        ASSERT_NE(bindtextdomain("velkor", VELKOR_CATALOG_DIR), nullptr);
        bind_textdomain_codeset("velkor", "UTF-8");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static std::string Japanese(const char* english) { return dgettext("velkor", english); }
};

}  // namespace

TEST_F(JapaneseCatalog, HoldsEveryNumberedTextExactlyAsTheStringTableHasIt)
{
    const std::map<int, std::string> table = StringTable();
    ASSERT_GE(table.size(), 23u);
    for (const auto& [id, text] : table) {
        const char* english = MessageText(id);
        ASSERT_STRNE(english, "") << "text " << id << " has no English message";
        EXPECT_EQ(Japanese(english), text) << "text " << id << ": " << english;
    }
}

TEST_F(JapaneseCatalog, TranslatesTheTextsThatOnlyThePosixProgramHas)
{
    const std::map<int, std::string> table = StringTable();
    int ownTexts = 0;
    for (int id = 0; id < 1000; ++id) {
        const char* english = MessageText(id);
        if (english[0] == '\0' || table.count(id) != 0) continue;
        ++ownTexts;
        EXPECT_GE(id, 100) << "text " << id << " is missing from the string table";
        EXPECT_NE(Japanese(english), english) << "text " << id << " is not translated";
    }
    EXPECT_GE(ownTexts, 1);
}

// The library, which has no catalog, tells a difference in the catalog's own Japanese.
TEST_F(JapaneseCatalog, HoldsTheChecksTextsAsTheLibraryHasThem)
{
    ASSERT_GT(CheckJapaneseCount, 0u);
    for (size_t i = 0; i < CheckJapaneseCount; ++i) {
        const CheckTranslation& text = CheckJapanese[i];
        EXPECT_EQ(Japanese(text.english), text.japanese) << text.english;
    }
}
