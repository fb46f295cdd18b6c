// The player setting as the words of a command, and paths anchored where the user was.
#include "setting_paths.h"
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

TEST(PlayerCommand, SplitsAtBlanksAndKeepsQuotedWordsWhole)
{
    // Quotes may open in the middle of a word and adjoining pieces join: it, "s one" and ' word'
    // give the single word "its one word". Each kind of quote is an ordinary character inside the
    // other, and an empty pair still makes an empty word.
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"timidity", {"timidity"}},
        {"  timidity \t -Os  ", {"timidity", "-Os"}},
        {"\"/opt/my player/play\" -x 'a b'", {"/opt/my player/play", "-x", "a b"}},
        {"it\"s one\"' word'", {"its one word"}},
        {"say '\"' \"'\"", {"say", "\"", "'"}},
        {"p \"\" ''", {"p", "", ""}},
        {"p $(touch x); `y` | z", {"p", "$(touch", "x);", "`y`", "|", "z"}},  // no shell
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        // The leftover word shows that the result replaces the vector's contents and is not added
        // to them.
        Words words = {"left over"};
        EXPECT_TRUE(SplitPlayerCommand(c.text, &words)) << c.text;
        EXPECT_EQ(words, c.words) << c.text;
    }
    // An unclosed quote fails the whole split, and the words before it are not handed back: "p"
    // and "a" are missing from the third result.
    for (const char* open : {"\"player", "player 'a", "p \"a\" 'b"}) {
        Words words;
        EXPECT_FALSE(SplitPlayerCommand(open, &words)) << open;
        EXPECT_TRUE(words.empty());
    }
}

// The whole text is tried as a file name before it is split, so an unquoted path with blanks works
// as long as that file exists.
TEST(PlayerCommand, AnExistingFileNamedByTheWholeTextIsOneWord)
{
    ScratchDir dir;
    const std::string player = dir / "My Player 2.exe";
    WriteBytes(player, "a player");
    Words words;
    ASSERT_TRUE(SplitPlayerCommand(player.c_str(), &words));
    EXPECT_EQ(words, Words{player});
    ASSERT_TRUE(SplitPlayerCommand((player + " -x").c_str(), &words));
    // With " -x" added, the blanks in the file name separate again: the path up to "My", then
    // "Player", "2.exe" and "-x".
    EXPECT_EQ(words.size(), 4u);  // not a file: split as usual
    fs::create_directory(dir / "a dir");
    ASSERT_TRUE(SplitPlayerCommand((dir / "a dir").c_str(), &words));
    EXPECT_EQ(words.size(), 2u);  // a directory is not a player
}

// The words hold a blank, a double quote and a single quote, so the anchored text must quote each
// one in a way that the splitter undoes.
TEST(PlayerCommand, AnAnchoredCommandSplitsBackIntoTheSameArguments)
{
    ScratchDir dir;
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path);
    const std::string current = fs::current_path().string() + OsPathSeparator;
    std::string anchored;
    const bool ok = AnchorPlayerCommand("'my bin/pl\"ay' \"it's\" x", &anchored);
    // The directory is restored before the assertion, because a failed ASSERT returns at once and
    // would leave later tests running in the scratch directory.
    fs::current_path(saved);
    ASSERT_TRUE(ok);
    Words words;
    ASSERT_TRUE(SplitPlayerCommand(anchored.c_str(), &words));
    EXPECT_EQ(words, (Words{current + "my bin/pl\"ay", "it's", "x"}));
    EXPECT_FALSE(AnchorPlayerCommand("'open", &anchored));
}

TEST(SettingPaths, RelativePathsJoinTheCurrentDirectoryAndTooLongOnesFail)
{
    std::string out;
    const std::string rooted = std::string(1, OsPathSeparator) + "music";
    ASSERT_TRUE(AbsoluteSettingPath(rooted.c_str(), &out));
    EXPECT_EQ(out, rooted);
    // The expected path is built with the platform functions, separator included, to compare with
    // the joined result.
    char current[PathBufferSize];
    ASSERT_TRUE(OsGetCurrentDirectory(current, sizeof current));
    ASSERT_TRUE(OsAppendSeparator(current, sizeof current));
    ASSERT_TRUE(AbsoluteSettingPath("a.mid", &out));
    EXPECT_EQ(out, std::string(current) + "a.mid");
    // This name alone fills the buffer size with no room for the terminating NUL. The next check
    // shows that the limit also holds for a path that needs no joining.
    EXPECT_FALSE(AbsoluteSettingPath(std::string(PathBufferSize, 'a').c_str(), &out));
    EXPECT_FALSE(AbsoluteSettingPath((rooted + std::string(PathBufferSize, 'a')).c_str(), &out));
}
