/*
 * Checks two helpers for file dialogs: one splits a start path into an opening directory and a
 * file name, the other turns a separated filter text into the NUL-separated form a Windows dialog
 * reads. The tests reach them through SplitOf and FilterOf, which supply the fixed-size buffers
 * and return the results as strings that can be compared. The paths include Shift-JIS names, where
 * a byte equal to a backslash can be the second half of a character.
 */
#include "file_dialog_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Split {
    std::string initialDirectory, file;
};

Split SplitOf(const std::string& path)
{
    // Both buffers start with text, so a result of "" shows that the function wrote the terminator
    // itself.
    char initialDirectory[PathBufferSize] = "leftover";
    char file[PathBufferSize] = "leftover";
    SplitDialogStartPath(path.c_str(), initialDirectory, file);
    return {initialDirectory, file};
}

TEST(SplitDialogStartPath, OpensInTheDirectoryOfThePathWithThePathAsName)
{
    struct Case {
        std::string path, initialDirectory, file;
    } cases[] = {
        {"C:\\Music\\a.mid", "C:\\Music", "C:\\Music\\a.mid"},
        {"C:\\a.mid", "C:", "C:\\a.mid"},
        {"C:\\Music\\", "C:\\Music", "C:\\Music\\"},
        // No backslash, or only a leading one: the root, and no name.
        {"a.mid", "\\", ""},
        {"\\a.mid", "\\", ""},
        {"\\", "\\", ""},
        {"", "\\", ""},
    };
    for (const Case& c : cases) {
        Split split = SplitOf(c.path);
        EXPECT_EQ(split.initialDirectory, c.initialDirectory) << c.path;
        EXPECT_EQ(split.file, c.file) << c.path;
    }
}

TEST(SplitDialogStartPath, StepsOverTwoByteCharactersEndingInABackslashByte)
{
    // ソナタ.mid: ソ is 0x83 0x5C. The dialog must open in C:\Music, not in "C:\Music\<0x83>".
    const std::string name = "\x83\x5C\x83\x69\x83\x5E.mid";
    Split split = SplitOf("C:\\Music\\" + name);
    EXPECT_EQ(split.initialDirectory, "C:\\Music");
    EXPECT_EQ(split.file, "C:\\Music\\" + name);

    // A directory named 表 (0x95 0x5C).
    split = SplitOf("C:\\\x95\x5C\\a.mid");
    // The directory's last byte is 0x5C but belongs to the character, so it has to stay in the
    // result.
    EXPECT_EQ(split.initialDirectory, "C:\\\x95\x5C");
}

TEST(SplitDialogStartPath, CutsAPathLongerThanTheBuffers)
{
    // The path has 3 + 300 + 6 = 309 characters. Its second backslash, at index 303, falls in the
    // part that is cut off, so the one after the drive decides the directory.
    std::string path = "C:\\" + std::string(300, 'x') + "\\a.mid";
    Split split = SplitOf(path);
    EXPECT_EQ(split.file.size(), PathBufferSize - 1);
    EXPECT_EQ(split.initialDirectory, "C:");
}

std::string FilterOf(const std::string& text)
{
    // string::copy writes no terminator; the zeroed buffer provides it.
    char filter[DialogFilterSize] = {};
    text.copy(filter, text.size());
    ToDialogFilter(filter);
    // Built with an explicit length, because the NULs inside the filter would otherwise end the
    // string at the first description.
    return std::string(filter, DialogFilterSize);
}

TEST(ToDialogFilter, SeparatesDescriptionsAndPatternsByNuls)
{
    std::string filter = FilterOf("SMF(*.MID)|*.MID|Archive(*.LZH)|*.LZH|");
    // The length is given for the same reason: 10+1 and 5+1 for the first pair, 14+1 and 5+1 for
    // the second, and one closing NUL make 39.
    std::string expected("SMF(*.MID)\0*.MID\0Archive(*.LZH)\0*.LZH\0\0", 39);
    EXPECT_EQ(filter.substr(0, expected.size()), expected);
}

TEST(ToDialogFilter, TakesTheLastCharacterAsTheSeparator)
{
    std::string filter = FilterOf("Program(*.EXE)#*.EXE#");
    std::string expected("Program(*.EXE)\0*.EXE\0\0", 23);
    EXPECT_EQ(filter.substr(0, expected.size()), expected);
}

TEST(ToDialogFilter, LeavesAnEmptyTextEmpty)
{
    EXPECT_EQ(FilterOf("")[0], '\0');
}

}  // namespace
