/*
 * Checks the path helpers on Shift-JIS text, where the second byte of a character can have the
 * value of a backslash and must not be taken for a separator. ToForwardSlashes and
 * StripTrailingSeparator change a buffer in place, so Forward and Stripped hand them a copy and
 * return the text up to its first NUL. IsConvertibleFileName and FileNameExtension only read, and
 * are called directly.
 */
#include "path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shift-JIS bytes of characters whose second byte is a backslash (0x5C).
const std::string Hyo = "\x95\x5C";  // 表
const std::string So = "\x83\x5C";   // ソ

std::string Forward(std::string text)
{
    ToForwardSlashes(text.data());
    return text.c_str();
}

std::string Stripped(std::string path)
{
    // Gives the function a buffer of the full path size; returning through c_str() drops the zeros
    // added here.
    path.resize(PathBufferSize);
    StripTrailingSeparator(path.data());
    return path.c_str();
}

TEST(ToForwardSlashes, TurnsOnlySingleByteBackslashes)
{
    EXPECT_EQ(Forward("C:\\Music\\a.mid"), "C:/Music/a.mid");
    EXPECT_EQ(Forward("C:\\" + Hyo + "\\" + So + ".mid"), "C:/" + Hyo + "/" + So + ".mid");
    EXPECT_EQ(Forward(Hyo + Hyo), Hyo + Hyo);
    // Half-width katakana (0xA1-0xDF) are single bytes: the backslash after one is its own.
    EXPECT_EQ(Forward("\xB1\\x"), "\xB1/x");
}

TEST(ToForwardSlashes, StopsAtTheNulAfterALoneLeadByte)
{
    // A step of two bytes over the lead byte 0x95 would jump the NUL at index 2 and go on to
    // change the backslash at index 3.
    char text[4] = {'\\', '\x95', '\0', '\\'};
    ToForwardSlashes(text);
    EXPECT_EQ(text[0], '/');
    EXPECT_EQ(text[3], '\\') << "walked past the terminating NUL";
}

TEST(StripTrailingSeparator, RemovesAFinalBackslashOfItsOwnOnly)
{
    // The third path ends in the second byte of 表, so nothing may be removed. A lone backslash
    // becomes empty, and an empty path stays so.
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"C:\\TEMP\\velkortmp0\\", "C:\\TEMP\\velkortmp0"},
        {"C:\\" + Hyo + "\\velkortmp2\\", "C:\\" + Hyo + "\\velkortmp2"},
        {"C:\\" + Hyo, "C:\\" + Hyo},
        {"C:\\TEMP", "C:\\TEMP"},
        {"\\", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Stripped(c.path), c.expected) << c.path;
}

TEST(IsConvertibleFileName, AcceptsMidAndLzhInAnyCase)
{
    // Only the last extension of the last component counts: x.lzh.mid is accepted, a.mid.txt is
    // not, and the dot in the directory dir.mid lends nothing to the name after it.
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {
        {"C:\\music\\A.MID", true},
        {"C:\\music\\b.Lzh", true},
        {"song.mid", true},
        {"C:\\music\\c.midi", false},
        {"C:\\music\\d.txt", false},
        {"C:\\music\\noextension", false},
        {"C:\\dir.mid\\noextension", false},
        {"C:\\music\\a.mid.txt", false},
        {"C:\\music\\x.lzh.mid", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsConvertibleFileName(c.path), c.accepted) << c.path;
}

TEST(IsConvertibleFileName, LooksAtTheNameAfterATwoByteCharacterEndingIn5C)
{
    // ソ ends in 0x5C; the name is ソ.mid, not ".mid" after a directory called "ソ".
    std::string path = "C:\\" + So + ".MID";
    EXPECT_TRUE(IsConvertibleFileName(path.c_str()));
    EXPECT_STREQ(FileNameExtension(path.c_str()), ".MID");
}

}  // namespace
