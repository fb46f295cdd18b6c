// unlha32.dll, the LZH library shipped with the Windows programs, called as the conversion job
// calls it: on an archive that jlha made of the sample file, on archive bombs, and on member
// names that would reach outside the destination or name no plain file on Windows.
#include "lzh_members.h"
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the library's Unlha with the command line the conversion job gives it.
int Extract(const std::string& archive, const std::string& destination, const char* pattern,
            std::string* report = nullptr)
{
    // The quotes let the paths contain spaces. The destination ends in a backslash right before
    // its closing quote, so the library must not take that pair for an escaped quote.
    const std::string command = "e \"" + archive + "\" \"" + destination + "\\\" " + pattern;
    char output[256] = "";
    // No test expects -999, so a call that fails to set the result shows up in the caller's check
    // too; the EXPECT below records the failure but lets the helper return.
    int result = -999;
    EXPECT_TRUE(
        OsCallUnlha(VELKOR_UNLHA_PATH, nullptr, command.c_str(), output, sizeof output, &result))
        << "unlha32.dll could not be loaded from " << VELKOR_UNLHA_PATH;
    if (report != nullptr) *report = output;
    return result;
}

// The names in a folder as Windows holds them, in UTF-16, sorted.
std::vector<std::wstring> Entries(const std::string& dir)
{
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Taken as UTF-16, the names do not pass through the ANSI code page, where a wrongly
        // converted character could be lost or changed.
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Fixture(const char* name)
{
    return std::string(VELKOR_ARCHIVE_FIXTURES) + "/" + name;
}

class UnlhaDll : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing library or a
        // wrong code page is reported once, here. Code page 932 is Shift-JIS, the encoding of the
        // Japanese member names below.
        ASSERT_TRUE(fs::exists(VELKOR_UNLHA_PATH)) << VELKOR_UNLHA_PATH;
        ASSERT_EQ(GetACP(), 932u) << "the tests run as on a Japanese Windows: LANG=ja_JP.UTF-8";
        fs::create_directories(dest);
    }

    // Must stay declared before dest, whose initializer uses it. The destination lies three
    // folders deep, so a name that climbs two levels would land in dir\a, still inside the scratch
    // directory, where the test can see it.
    ScratchDir dir;
    std::string dest = dir / "a\\b\\dest";
};

}  // namespace

TEST_F(UnlhaDll, ACompressedArchiveUnpacksToTheBytesThatWentIn)
{
    std::string report;
    EXPECT_EQ(Extract(VELKOR_SAMPLE_ARCHIVE, dest, "*.MID", &report), 0);
    EXPECT_EQ(Entries(dest), (std::vector<std::wstring>{L"sample.mid"}));
    EXPECT_EQ(ReadBytes(dest + "\\sample.mid"), ReadBytes(VELKOR_SAMPLE_MIDI));
    EXPECT_EQ(report, "unlha: 1 extracted, 0 failed, 0 not MIDI, 0 over the limit\n");
}

TEST_F(UnlhaDll, ADamagedArchiveIsAnErrorAndLeavesNoPartialMember)
{
    std::string bytes = ReadBytes(VELKOR_SAMPLE_ARCHIVE);
    ASSERT_GT(bytes.size(), 100u);
    // The XOR with a nonzero value changes the byte whatever it held, and the size check above
    // keeps the index in range.
    bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x5A);
    WriteBytes(dir / "damaged.lzh", bytes);
    // The result tells the failures apart: 3 when a member could not be unpacked, 2 when the
    // archive is missing or is no archive, 4 when the destination folder does not exist.
    EXPECT_EQ(Extract(dir / "damaged.lzh", dest, "*.MID"), 3);
    EXPECT_TRUE(Entries(dest).empty());

    WriteBytes(dir / "text.lzh", "not an archive at all");
    EXPECT_EQ(Extract(dir / "text.lzh", dest, "*.MID"), 2);
    EXPECT_EQ(Extract(dir / "missing.lzh", dest, "*.MID"), 2);
    EXPECT_EQ(Extract(VELKOR_SAMPLE_ARCHIVE, dir / "no such folder", "*.MID"), 4);
    EXPECT_TRUE(Entries(dest).empty());
}

TEST_F(UnlhaDll, ArchiveBombsUnpackNothing)
{
    std::string report;
    // Members refused for their content or size are counted in the report but are no errors, so
    // the result stays 0 for both archives.
    EXPECT_EQ(Extract(Fixture("zero.lzh"), dest, "*.MID", &report), 0);
    EXPECT_EQ(report, "unlha: 0 extracted, 0 failed, 1 not MIDI, 0 over the limit\n");
    EXPECT_EQ(Extract(Fixture("loud.lzh"), dest, "*.MID", &report), 0);
    EXPECT_EQ(report, "unlha: 0 extracted, 0 failed, 0 not MIDI, 1 over the limit\n");
    EXPECT_TRUE(Entries(dest).empty());
}

TEST_F(UnlhaDll, MemberNamesBecomePlainFilesInsideTheDestination)
{
    struct Case {
        std::string stored;
        std::wstring created;  // empty: no file
    };
    // The part after the last separator is kept, and characters Windows forbids become
    // underscores. Trailing dots and spaces go, and a name with nothing left is unusable. Device
    // names get a leading underscore, whatever their case and even with an extension or a space
    // before it; COM10 is no device name and stays.
    const Case cases[] = {
        {"..\\..\\up1.mid", L"up1.mid"},
        {"../../up2.mid", L"up2.mid"},
        {"C:\\Windows\\drive1.mid", L"drive1.mid"},
        {"C:drive2.mid", L"C_drive2.mid"},
        {"\\\\server\\share\\share.mid", L"share.mid"},
        {"\\\\?\\C:\\long.mid", L"long.mid"},
        {"song.mid:stream", L"song.mid_stream"},
        {"a<b>c|d\"e*f?g\x01.mid", L"a_b_c_d_e_f_g_.mid"},
        {"NUL.mid", L"_NUL.mid"},
        {"con", L"_con"},
        {"Com1.take2.mid", L"_Com1.take2.mid"},
        {"lpt9 .mid", L"_lpt9 .mid"},
        {"CONOUT$.mid", L"_CONOUT$.mid"},
        {"COM10.mid", L"COM10.mid"},
        {"trail.mid. . ", L"trail.mid"},
        {"...", L""},
        {" ", L""},
        // Shift-JIS: the second byte of 表 and of ソ is 0x5C, no separator.
        {"\x95\x5C\x2E\x6D\x69\x64", L"\u8868.mid"},
        {"dir\\\x83\x5C\x83\x8D.mid", L"\u30BD\u30ED.mid"},
    };
    std::string archive;
    std::vector<std::wstring> expected;
    int unusable = 0;
    for (const Case& c : cases) {
        // Each member holds its own stored name as data, so the contents of a created file tell
        // which member it came from.
        archive += Level0Member(c.stored, Smf(c.stored));
        if (c.created.empty()) {
            ++unusable;
        } else {
            expected.push_back(c.created);
        }
    }
    // A zero where the next header size would stand marks the end of the archive.
    archive += '\0';
    WriteBytes(dir / "hostile.lzh", archive);

    std::string report;
    // Two names are unusable, which makes the result 3, yet the other members are still unpacked.
    // The pattern is * because names such as con have no extension to match.
    EXPECT_EQ(Extract(dir / "hostile.lzh", dest, "*", &report), 3);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dest), expected);
    // Reading these back shows that the data went into real files and not to a device or a folder
    // further up.
    EXPECT_EQ(ReadBytes(dest + "\\_NUL.mid"), Smf("NUL.mid"));
    EXPECT_EQ(ReadBytes(dest + "\\up1.mid"), Smf("..\\..\\up1.mid"));
    EXPECT_EQ(report, "unlha: " + std::to_string(expected.size()) + " extracted, " +
                          std::to_string(unusable) + " failed, 0 not MIDI, 0 over the limit\n");
    // Nothing beside the destination or above it.
    EXPECT_EQ(Entries(dir / "a\\b"), (std::vector<std::wstring>{L"dest"}));
    EXPECT_EQ(Entries(dir / "a"), (std::vector<std::wstring>{L"b"}));
    // The archive written above is the one file expected at this level.
    EXPECT_EQ(Entries(dir.str()), (std::vector<std::wstring>{L"a", L"hostile.lzh"}));
}

TEST_F(UnlhaDll, AFileAlreadyThereIsKeptAndMembersOfOneNameAllGetOneOfTheirOwn)
{
    WriteBytes(dest + "\\song.mid", "already here");
    std::string archive = Level0Member("one/song.mid", Smf("1")) +
                          Level0Member("two/SONG.MID", Smf("2")) + Level0Member("nul", Smf("3")) +
                          Level0Member("NUL", Smf("4"));
    archive += '\0';
    WriteBytes(dir / "same.lzh", archive);
    // Name clashes are resolved by numbering and are no errors, so the result is 0.
    EXPECT_EQ(Extract(dir / "same.lzh", dest, "*"), 0);
    // Windows names are the same whatever their case.
    EXPECT_EQ(ReadBytes(dest + "\\song.mid"), "already here");
    EXPECT_EQ(ReadBytes(dest + "\\song-2.mid"), Smf("1"));
    // song.mid and song-2.mid are both taken when case is ignored, so the second member gets
    // number 3 and keeps its own capitals.
    EXPECT_EQ(ReadBytes(dest + "\\SONG-3.MID"), Smf("2"));
    EXPECT_EQ(ReadBytes(dest + "\\_nul"), Smf("3"));
    // The first nul took _nul, which equals _NUL on Windows. The number is added to the stored
    // name, and NUL-2 is no device name, so it needs no underscore.
    EXPECT_EQ(ReadBytes(dest + "\\NUL-2"), Smf("4"));
}
