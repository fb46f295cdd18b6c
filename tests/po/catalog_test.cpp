// The Japanese catalog of the POSIX command line against the Windows programs' string table:
// each of the program's numbered texts, looked up in the compiled catalog through gettext as
// the command line looks it up, must be the string table's text to the byte.
#include "message_texts.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <libintl.h>

#include <clocale>
#include <map>
#include <regex>
#include <string>

namespace {

// The numbers of the resource script's string names (#define IDS_... N).
std::map<std::string, int> StringIds()
{
    std::map<std::string, int> ids;
    const std::string header = ReadBytes(VELKOR_RESOURCE_IDS);
    const std::regex define(R"(#define\s+(IDS_\w+)\s+(\d+))");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it)
        ids[(*it)[1]] = std::stoi((*it)[2]);
    return ids;
}

// A string of the resource script as the resource compiler reads it: "" is a quotation mark,
// \n and \r the two halves of a line break, \t a tab, \\ a backslash.
std::string RcString(const std::string& quoted)
{
    std::string text;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') {
            text += '"';
            ++i;
        } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[++i];
            text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            text += quoted[i];
        }
    }
    return text;
}

// The STRINGTABLE of shell/velkor.rc, by number.
std::map<int, std::string> StringTable()
{
    const std::string script = ReadBytes(VELKOR_STRING_TABLE);
    const size_t start = script.find("\nSTRINGTABLE");
    const size_t begin = script.find("\nBEGIN", start);
    const size_t end = script.find("\nEND", begin);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    const std::string table = script.substr(begin, end - begin);
    const std::map<std::string, int> ids = StringIds();
    std::map<int, std::string> texts;
    const std::regex entry(R"re(\n\s*(IDS_\w+)\s+"((?:[^"]|"")*)")re");
    for (std::sregex_iterator it(table.begin(), table.end(), entry), stop; it != stop; ++it) {
        const auto id = ids.find((*it)[1]);
        EXPECT_NE(id, ids.end()) << (*it)[1] << " has no number in resource.h";
        if (id != ids.end()) texts[id->second] = RcString((*it)[2]);
    }
    return texts;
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
