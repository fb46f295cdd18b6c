// Profile (INI) files: the Windows profile semantics on real files.
#include "platform.h"
#include "profile_text.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// One key for each reading rule. The decoy delcp=111 comes before the wanted section, so a reader
// that ignores sections returns 111 instead of 5, and the two velkor sections differ only in case.
const char* const Mixed = "; written by hand\n"
                          "[other]\n"
                          "delcp=111\n"
                          "\n"
                          "[VelKor]\n"
                          "DelCP=5\n"
                          "letters=abc\n"
                          "big=65535\n"
                          "minus=-5\n"
                          "spaced=  12  \n"
                          "empty=\n"
                          "trailing=12abc\n"
                          "plus=+7\n"
                          "quoted=\"C:\\Program Files\\player.exe\"\n"
                          "unknown=kept\n"
                          "\n"
                          "[velkor]\n"
                          "late=second section of the same name\n";

std::string ReadText(const std::string& file, const char* key, const char* fallback = "default",
                     size_t size = 260)
{
    // The filler is not zero, so a missing terminator cannot pass unnoticed: the length returned
    // has to match the place where the text really ends.
    std::string buffer(size, '\x55');
    const size_t length =
        OsReadProfileText("velkor", key, fallback, buffer.data(), size, file.c_str());
    EXPECT_EQ(length, std::strlen(buffer.c_str()));
    // Going through c_str() drops the filler behind the terminator; returning the buffer itself
    // would give a string of the full size.
    return buffer.c_str();
}

// The default of 99 occurs nowhere in Mixed as a value, so a fallback cannot be mistaken for a
// number that was read.
int32_t ReadInt(const std::string& file, const char* key, int32_t fallback = 99)
{
    return OsReadProfileInt("velkor", key, fallback, file.c_str());
}

}  // namespace

TEST(ProfileRead, SectionAndKeyNamesIgnoreCase)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", Mixed);
    EXPECT_EQ(ReadInt(dir / "v.ini", "delcp"), 5);
    EXPECT_EQ(ReadInt(dir / "v.ini", "DELCP"), 5);
    EXPECT_EQ(OsReadProfileInt("OTHER", "DelCp", 0, (dir / "v.ini").c_str()), 111);
}

TEST(ProfileRead, IntegersAreADecimalPrefix)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", Mixed);
    const std::string file = dir / "v.ini";
    // A value without leading digits counts as 0, not as missing: the fallback here would have
    // been 99.
    EXPECT_EQ(ReadInt(file, "letters"), 0);
    EXPECT_EQ(ReadInt(file, "big"), 65535);
    EXPECT_EQ(ReadInt(file, "minus"), -5);
    EXPECT_EQ(ReadInt(file, "spaced"), 12);
    EXPECT_EQ(ReadInt(file, "trailing"), 12);
    EXPECT_EQ(ReadInt(file, "plus"), 7);
    // An empty value does give the fallback when read as a number, although the same key read as
    // text gives the empty text.
    EXPECT_EQ(ReadInt(file, "empty", 42), 42);
    EXPECT_EQ(ReadInt(file, "missing", -1), -1);
}

TEST(ProfileRead, AMissingFileGivesTheDefaults)
{
    ScratchDir dir;
    EXPECT_EQ(ReadInt(dir / "none.ini", "delcp", -1), -1);
    EXPECT_EQ(ReadText(dir / "none.ini", "smffile", "\\"), "\\");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST(ProfileRead, TextsAreTrimmedAndLoseOnePairOfQuotes)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", Mixed);
    const std::string file = dir / "v.ini";
    EXPECT_EQ(ReadText(file, "spaced"), "12");
    EXPECT_EQ(ReadText(file, "empty"), "");
    // The inner space and the backslashes survive; just the enclosing quotes go. The doubled
    // backslashes are C++ escapes, single ones in the file.
    EXPECT_EQ(ReadText(file, "quoted"), "C:\\Program Files\\player.exe");
    // The fallback is trimmed like a value from the file: its two trailing spaces are gone.
    EXPECT_EQ(ReadText(file, "missing", "fallback  "), "fallback");
}

TEST(ProfileRead, OnlyTheFirstSectionOfANameCounts)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", Mixed);
    // The key stands in the second section alone, whose name equals the first one's when case is
    // ignored, so the search has to stop at the end of the first and give the fallback.
    EXPECT_EQ(ReadText(dir / "v.ini", "late"), "default");
}

TEST(ProfileRead, ATextIsCutToTheBuffer)
{
    ScratchDir dir;
    const std::string longText(300, 'p');
    WriteBytes(dir / "v.ini", "[velkor]\nplayerfile=" + longText + "\n");
    // The size includes the terminator: of 300 characters a buffer of 240 holds 239. The fallback
    // is cut by the same rule, so size 4 leaves "abc" of "abcdef".
    const std::string text = ReadText(dir / "v.ini", "playerfile", "", 240);
    EXPECT_EQ(text, std::string(239, 'p'));
    EXPECT_EQ(ReadText(dir / "v.ini", "missing", "abcdef", 4), "abc");
}

TEST(ProfileRead, CarriageReturnLineEndsAreRead)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", "[velkor]\r\nsmffile=C:\\music\\a.mid\r\nn=0\r\n");
    // A carriage return left on the value would become part of the file name.
    EXPECT_EQ(ReadText(dir / "v.ini", "smffile"), "C:\\music\\a.mid");
    EXPECT_EQ(ReadInt(dir / "v.ini", "n"), 0);
}

TEST(ProfileWrite, ReplacesAValueWhereItStands)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", Mixed);
    // The key is given in capitals, yet the line keeps its own spelling and place: minus=-5
    // becomes minus=-1. The 8 in the replace below is the length of "minus=-5".
    ASSERT_TRUE(OsWriteProfileText("velkor", "MINUS", "-1", (dir / "v.ini").c_str()));
    std::string expected = Mixed;
    expected.replace(expected.find("minus=-5"), 8, "minus=-1");
    EXPECT_EQ(ComparableProfileText(ReadBytes(dir / "v.ini")), ComparableProfileText(expected));
}

TEST(ProfileWrite, AppendsANewKeyAtTheEndOfItsSection)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", "[velkor]\na=1\nb=2\n\n[next]\nc=3\n");
    // The end of a section is its last key line, not the blank line that sets it apart from the
    // next one, so new=x goes directly below b=2.
    ASSERT_TRUE(OsWriteProfileText("velkor", "new", "x", (dir / "v.ini").c_str()));
    EXPECT_EQ(ComparableProfileText(ReadBytes(dir / "v.ini")),
              ComparableProfileText("[velkor]\na=1\nb=2\nnew=x\n\n[next]\nc=3\n"));
}

#ifndef _WIN32
// Wine's profile functions count such a comment as the end of the section before it.
TEST(ProfileWrite, ACommentAboveTheNextSectionStaysWithIt)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", "[velkor]\n"
                              "a=1\n"
                              "\n"
                              "; about the next section\n"
                              "[next]\n"
                              "c=3\n");
    ASSERT_TRUE(OsWriteProfileText("velkor", "new", "x", (dir / "v.ini").c_str()));
    // Compared byte for byte: the new key goes above both the blank line and the comment, which
    // keep their places before [next].
    EXPECT_EQ(ReadBytes(dir / "v.ini"), "[velkor]\n"
                                        "a=1\n"
                                        "new=x\n"
                                        "\n"
                                        "; about the next section\n"
                                        "[next]\n"
                                        "c=3\n");
}
#endif

TEST(ProfileWrite, CreatesTheSectionAndKeepsEverythingElse)
{
    ScratchDir dir;
    // The last line has no line end and is no key line. It has to be kept and ended before the
    // section is added, or [velkor] would be joined to it.
    WriteBytes(dir / "v.ini", "; comment\n[other]\nkey=value\nnot a key line");
    ASSERT_TRUE(OsWriteProfileText("velkor", "n", "0", (dir / "v.ini").c_str()));
    EXPECT_EQ(
        ComparableProfileText(ReadBytes(dir / "v.ini")),
        ComparableProfileText("; comment\n[other]\nkey=value\nnot a key line\n\n[velkor]\nn=0\n"));
}

TEST(ProfileWrite, CreatesTheFile)
{
    ScratchDir dir;
    // The first call creates the file and the section, and an empty value still leaves its key
    // line; the second call adds to what the first one wrote.
    ASSERT_TRUE(OsWriteProfileText("velkor", "smffile", "", (dir / "v.ini").c_str()));
    ASSERT_TRUE(OsWriteProfileText("velkor", "mac", "0", (dir / "v.ini").c_str()));
    EXPECT_EQ(ComparableProfileText(ReadBytes(dir / "v.ini")),
              ComparableProfileText("[velkor]\nsmffile=\nmac=0\n"));
}

// The system's profile functions would look for a bare file name in the Windows directory.
TEST(ProfileWrite, AFileNamedWithoutADirectoryIsInTheCurrentDirectory)
{
    ScratchDir dir;
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path);
    // Both results are held until the current directory is restored, so a failed check cannot
    // leave later tests in the scratch directory. The read falls back to 0, so -1 can come from
    // the file alone.
    const bool written = OsWriteProfileText("velkor", "mac", "-1", "v.ini");
    const int32_t read = OsReadProfileInt("velkor", "mac", 0, "v.ini");
    fs::current_path(saved);
    EXPECT_TRUE(written);
    EXPECT_EQ(read, -1);
    EXPECT_EQ(ComparableProfileText(ReadBytes(dir / "v.ini")),
              ComparableProfileText("[velkor]\nmac=-1\n"));
}

TEST(ProfileWrite, KeepsCarriageReturnLineEnds)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", "[velkor]\r\na=1\r\n");
    ASSERT_TRUE(OsWriteProfileText("velkor", "a", "2", (dir / "v.ini").c_str()));
    // The first write changes a line and this one adds one; the added line takes the line end the
    // file already uses.
    ASSERT_TRUE(OsWriteProfileText("velkor", "b", "3", (dir / "v.ini").c_str()));
    EXPECT_EQ(ReadBytes(dir / "v.ini"), "[velkor]\r\na=2\r\nb=3\r\n");
}

TEST(ProfileWrite, RefusesLineBreaksThatWouldMakeLinesOfTheirOwn)
{
    ScratchDir dir;
    WriteBytes(dir / "v.ini", "[velkor]\na=1\n");
    // Written as it is, this value would end its line early and add a section [evil] with a key b.
    EXPECT_FALSE(OsWriteProfileText("velkor", "a", "x\n[evil]\nb=2", (dir / "v.ini").c_str()));
    // An equals sign in the key would read back wrongly: the line a=b=x means key a with the value
    // b=x. The file must be unchanged after both refusals.
    EXPECT_FALSE(OsWriteProfileText("velkor", "a=b", "x", (dir / "v.ini").c_str()));
    EXPECT_EQ(ReadBytes(dir / "v.ini"), "[velkor]\na=1\n");
}

TEST(ProfileWrite, AValueWrittenReadsBack)
{
    ScratchDir dir;
    const std::string file = dir / "v.ini";
    ASSERT_TRUE(OsWriteProfileText("velkor", "xpos", "-120", file.c_str()));
    ASSERT_TRUE(OsWriteProfileText("velkor", "playerfile", "/usr/bin/timidity", file.c_str()));
    // The sign survives the round trip through text, as a value such as a window position left of
    // zero needs.
    EXPECT_EQ(ReadInt(file, "xpos"), -120);
    EXPECT_EQ(ReadText(file, "playerfile"), "/usr/bin/timidity");
}

TEST(ProfileWrite, AFileThatCannotBeReadIsNotReplaced)
{
    ScratchDir dir;
    // A directory under the file's name makes the read fail although the name exists. Taking that
    // for an empty file would lose the contents of a file that merely could not be read.
    fs::create_directory(dir / "v.ini");
    EXPECT_FALSE(OsWriteProfileText("velkor", "a", "1", (dir / "v.ini").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "v.ini"));
}

#ifndef _WIN32
TEST(ProfileWrite, ASettingsFileKeptAsASymbolicLinkStaysOne)
{
    ScratchDir dir;
    WriteBytes(dir / "real.ini", "[velkor]\na=1\n");
    fs::create_symlink(dir / "real.ini", dir / "v.ini");
    // Replacing the file by renaming a new one over the link would leave a plain file there and
    // the old values in real.ini, so both the link and its target are checked.
    ASSERT_TRUE(OsWriteProfileText("velkor", "a", "2", (dir / "v.ini").c_str()));
    EXPECT_TRUE(fs::is_symlink(dir / "v.ini"));
    EXPECT_EQ(ReadBytes(dir / "real.ini"), "[velkor]\na=2\n");
}
#endif
