// The LZH library of the POSIX build, on real archives made at test time by Debian's jlha
// (package jlha-utils) and on archives with hostile member names crafted byte by byte.
#include "lzh_members.h"
#include "platform.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

#ifndef VELKOR_UNLHA_PATH
// Lets the file compile when the build gives no path; SetUp checks what UnlhaPath returns before a
// test body runs.
#define VELKOR_UNLHA_PATH ""
#endif

namespace {

const char* UnlhaPath()
{
    return VELKOR_UNLHA_PATH;
}

// Looks along PATH for an executable jlha, much as execvp will do in MakeArchive. SetUp can then
// name the missing tool; otherwise the child's exit code 127 would be the only sign.
bool HaveJlha()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is <= because start may equal the size after a trailing colon: "/bin:" has its
    // colon at 4, so start becomes 5, the size. substr accepts that position and returns an empty
    // piece.
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        // Without a further colon, colon is npos, and npos - start is still at least as long as
        // what remains, so substr takes the last entry whole.
        const std::string dir = dirs.substr(start, colon - start);
        if (access((dir + "/jlha").c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return false;
}

// jlha a ARCHIVE FILES... run inside dir, its chatter thrown away.
void MakeArchive(const std::string& dir, const std::string& archive,
                 const std::vector<std::string>& files)
{
    std::vector<std::string> words{"jlha", "a", archive};
    words.insert(words.end(), files.begin(), files.end());
    std::vector<char*> argv;
    // argv borrows the buffers of words, so words must not grow or go away between here and
    // execvp. The strings are writable because execvp takes char* and not const char*.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        if (chdir(dir.c_str()) == 0) {
            execvp("jlha", argv.data());
        }
        // Reached when chdir or execvp failed. _exit leaves the child without running the exit
        // handlers and stdio flushing it inherited from the test process, and 127 makes the
        // parent's status check fail.
        _exit(127);
    }
    // A failed fork gives -1 and stops here, before waitpid could take -1 as "any child". The
    // ASSERT macros need a function returning void, and they leave this function only, so the
    // calling test goes on after a failure.
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "jlha a " << archive << " failed";
    ASSERT_TRUE(fs::exists(fs::path(dir) / archive));
}

// Runs the library's Unlha with the command line the conversion job gives it; its report
// goes into *report when asked for.
int Extract(const std::string& archive, const std::string& destination,
            const char* pattern = "*.MID", const std::string& switches = "",
            std::string* report = nullptr)
{
    // Gives, for example, e -m1000 "ARCHIVE" "DEST/" *.MID. The switches bring their own trailing
    // blank, the destination gets its closing slash here, and the pattern goes in without
    // quotation marks.
    const std::string command =
        "e " + switches + "\"" + archive + "\" \"" + destination + "/\" " + pattern;
    char output[256] = "";
    // If the call leaves result unset, -999 is returned, which fails the tests that expect 0.
    int result = -999;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(OsCallUnlha(UnlhaPath(), nullptr, command.c_str(), output, sizeof output, &result))
        << "libvelkor-unlha.so could not be loaded from " << UnlhaPath();
    if (report != nullptr) *report = output;
    return result;
}

// Archives kept beside the tests: zero.lzh holds zero.mid, 512 MiB of zeros in 3,352 bytes;
// loud.lzh holds loud.mid, an SMF header and then 512 MiB of zeros.
std::string Fixture(const char* name)
{
    return std::string(VELKOR_ARCHIVE_FIXTURES) + "/" + name;
}

// Lists one level of dir, subdirectories and links included, so a stray folder shows up as well as
// a stray file. The iterator's order is unspecified; sorting by bytes lets tests compare with a
// fixed list, in which capitals come before small letters.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes that look like a small SMF and compress well, so that jlha really compresses them.
std::string MidiLikeBytes(int seed, size_t length)
{
    std::string bytes = "MThd";
    // The explicit length of 10 keeps the NUL bytes; built from the pointer alone, the string
    // would end before the first of them.
    bytes += std::string("\0\0\0\x06\0\x01\0\x02\x01\xe0", 10);
    bytes += "MTrk";
    // Four bytes go on per round after 18 bytes of headers, so the result may pass length by up to
    // three: for 3000 it takes 746 rounds and gives 3002 bytes.
    while (bytes.size() < length) {
        bytes += static_cast<char>(0x90 + seed % 16);
        // The size is read after the byte above went on: 19, 23, 27 and so on. Modulo 24 that runs
        // through 19, 23, 3, 7, 11, 15 and starts again, so the data repeats every 24 bytes and
        // compresses well.
        bytes += static_cast<char>(0x30 + bytes.size() % 24);
        bytes += "\x64\x60";
    }
    return bytes;
}

// GoogleTest builds a new fixture object for each test, with its own dir and dest. The fatal
// assertions in SetUp keep the test body from running, so a missing library or tool counts as a
// failure, not as a skipped test.
class UnlhaLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_STRNE(UnlhaPath(), "")
            << "libvelkor-unlha.so was not built: install liblhasa-dev (pkg-config liblhasa)";
        ASSERT_TRUE(fs::exists(UnlhaPath())) << UnlhaPath();
        ASSERT_TRUE(HaveJlha())
            << "jlha is not installed: the LZH tests need Debian's jlha-utils to make archives";
        // dest lies inside dir, so a test that lists dir itself has to expect "dest" among the
        // names.
        fs::create_directory(dir / "dest");
        dest = dir / "dest";
    }

    ScratchDir dir;
    std::string dest;
};

}  // namespace

TEST_F(UnlhaLibrary, AMemberInASubdirectoryLandsDirectlyInTheDestination)
{
    fs::create_directories(dir / "in/sub/deeper");
    const std::string song = MidiLikeBytes(1, 3000);
    WriteBytes(dir / "in/sub/deeper/SONG.MID", song);
    MakeArchive(dir / "in", "set.lzh", {"sub/deeper/SONG.MID"});

    EXPECT_EQ(Extract(dir / "in/set.lzh", dest), 0);
    // The stored path is sub/deeper/SONG.MID. Finding the bare name alone shows that the folders
    // were dropped and not created beside the file.
    EXPECT_EQ(Entries(dest), (std::vector<std::string>{"SONG.MID"}));
    EXPECT_EQ(ReadBytes(dest + "/SONG.MID"), song);
}

TEST_F(UnlhaLibrary, AnArchiveOfTextFilesExtractsNothing)
{
    fs::create_directories(dir / "in");
    WriteBytes(dir / "in/readme.txt", "read me\n");
    WriteBytes(dir / "in/notes.doc", "notes\n");
    MakeArchive(dir / "in", "text.lzh", {"readme.txt", "notes.doc"});

    // An archive in which no member matches the pattern is a success with nothing to do, not an
    // error.
    EXPECT_EQ(Extract(dir / "in/text.lzh", dest), 0);
    EXPECT_TRUE(Entries(dest).empty());
}

TEST_F(UnlhaLibrary, TwoMidiMembersAreBothExtractedWhole)
{
    fs::create_directories(dir / "in");
    const std::string one = MidiLikeBytes(2, 40000);
    const std::string two = MidiLikeBytes(3, 25000);
    WriteBytes(dir / "in/one.mid", one);
    WriteBytes(dir / "in/two.mid", two);
    MakeArchive(dir / "in", "pair.lzh", {"one.mid", "two.mid"});
    // The two files hold 40,002 and 25,002 bytes, and the archive must stay under 20,001. Members
    // stored as they are would fail here, so the comparisons below really test decompression.
    ASSERT_LT(fs::file_size(dir / "in/pair.lzh"), one.size() / 2) << "members not compressed";

    EXPECT_EQ(Extract(dir / "in/pair.lzh", dest), 0);
    EXPECT_EQ(Entries(dest), (std::vector<std::string>{"one.mid", "two.mid"}));
    EXPECT_EQ(ReadBytes(dest + "/one.mid"), one);
    EXPECT_EQ(ReadBytes(dest + "/two.mid"), two);
}

TEST_F(UnlhaLibrary, EverySpellingOfTheExtensionMatches)
{
    fs::create_directories(dir / "in");
    // All five files get the same MIDI-like bytes, so longer.midi and other.txt can be left out
    // for their names alone. The first also shows that *.MID has to match up to the end of the
    // name.
    for (const char* name : {"Upper.MID", "lower.mid", "Mixed.MiD", "longer.midi", "other.txt"}) {
        WriteBytes(dir / "in" + "/" + name, MidiLikeBytes(4, 500));
    }
    MakeArchive(dir / "in", "case.lzh",
                {"Upper.MID", "lower.mid", "Mixed.MiD", "longer.midi", "other.txt"});

    EXPECT_EQ(Extract(dir / "in/case.lzh", dest), 0);
    EXPECT_EQ(Entries(dest), (std::vector<std::string>{"Mixed.MiD", "Upper.MID", "lower.mid"}));
}

TEST_F(UnlhaLibrary, ArchivePathsWithBlanksAndQuotationMarksAreUnderstood)
{
    fs::create_directories(dir / "my music");
    WriteBytes(dir / "my music/tune.mid", MidiLikeBytes(5, 800));
    MakeArchive(dir / "my music", "the \"best\" set.lzh", {"tune.mid"});
    fs::create_directories(dir / "dest with blanks");

    // The inner quotation marks go into the command unescaped, as in "…/the "best" set.lzh"
    // "…/dest with blanks/". A parser that ended the archive name at the next quotation mark would
    // cut it off after the word the.
    EXPECT_EQ(Extract(dir / "my music/the \"best\" set.lzh", dir / "dest with blanks"), 0);
    EXPECT_EQ(Entries(dir / "dest with blanks"), (std::vector<std::string>{"tune.mid"}));
}

TEST_F(UnlhaLibrary, AFileThatIsNoArchiveIsAnError)
{
    WriteBytes(dir / "fake.lzh", "This is a text file with an .lzh name, not an archive.\n");
    WriteBytes(dir / "empty.lzh", "");
    // Three different failures: a file with other contents, a file of no bytes, and a path where
    // no file exists. None may pass as an archive without members.
    EXPECT_NE(Extract(dir / "fake.lzh", dest), 0);
    EXPECT_NE(Extract(dir / "empty.lzh", dest), 0);
    EXPECT_NE(Extract(dir / "missing.lzh", dest), 0);
    EXPECT_TRUE(Entries(dest).empty());
}

TEST_F(UnlhaLibrary, ADamagedArchiveIsAnErrorAndLeavesNoPartialMember)
{
    fs::create_directories(dir / "in");
    WriteBytes(dir / "in/big.mid", MidiLikeBytes(6, 60000));
    MakeArchive(dir / "in", "big.lzh", {"big.mid"});
    const std::string archive = ReadBytes(dir / "in/big.lzh");

    WriteBytes(dir / "cut.lzh", archive.substr(0, archive.size() / 2));
    // With half the bytes gone the only member cannot be complete. Besides the error, whatever was
    // already unpacked must be gone from the destination.
    EXPECT_NE(Extract(dir / "cut.lzh", dest), 0);
    EXPECT_TRUE(Entries(dest).empty());

    // Unlike the cut, this damage keeps the archive's length, so it has to be noticed from the
    // contents. XOR with a nonzero value is certain to change a byte, whatever it held.
    std::string flipped = archive;
    flipped[archive.size() / 2] = static_cast<char>(flipped[archive.size() / 2] ^ 0x5A);
    flipped[archive.size() / 2 + 7] = static_cast<char>(flipped[archive.size() / 2 + 7] ^ 0x33);
    WriteBytes(dir / "flipped.lzh", flipped);
    EXPECT_NE(Extract(dir / "flipped.lzh", dest), 0);
    EXPECT_TRUE(Entries(dest).empty());
}

TEST_F(UnlhaLibrary, AnUnknownCommandLineIsAnError)
{
    char output[256];
    int result = 0;
    // These go to OsCallUnlha directly because Extract can only build well-formed commands. Among
    // them are another command letter, paths without quotation marks, a missing destination, an
    // unknown switch, and -m with no number or with a letter after it.
    for (const char* command :
         {"", "x \"a.lzh\" \"dest/\" *.MID", "e a.lzh dest/ *.MID", "e \"a.lzh\" *.MID",
          "e \"\" \"\" *.MID", "e -q \"a.lzh\" \"dest/\" *.MID", "e -m \"a.lzh\" \"dest/\" *.MID",
          "e -m12x \"a.lzh\" \"dest/\" *.MID"}) {
        // Two answers are kept apart: the call itself must succeed, and the refusal must come back
        // in result.
        ASSERT_TRUE(OsCallUnlha(UnlhaPath(), nullptr, command, output, sizeof output, &result));
        EXPECT_NE(result, 0) << command;
    }
}

TEST_F(UnlhaLibrary, AMemberStoredWithDotDotStaysInTheDestination)
{
    fs::create_directories(dir / "in/work");
    WriteBytes(dir / "in/x.mid", Smf("escaped"));
    MakeArchive(dir / "in/work", "up.lzh", {"../x.mid"});
    // With the source file gone, an x.mid found later can only have come from the archive.
    fs::remove(dir / "in/x.mid");
    // The destination sits two folders deep so that a file climbing out with ../ would land in
    // a/b, which is listed below.
    fs::create_directories(dir / "a/b/dest");

    EXPECT_EQ(Extract(dir / "in/work/up.lzh", dir / "a/b/dest"), 0);
    EXPECT_EQ(Entries(dir / "a/b/dest"), (std::vector<std::string>{"x.mid"}));
    EXPECT_EQ(ReadBytes(dir / "a/b/dest/x.mid"), Smf("escaped"));
    EXPECT_EQ(Entries(dir / "a/b"), (std::vector<std::string>{"dest"}));
    EXPECT_EQ(Entries(dir / "a"), (std::vector<std::string>{"b"}));
}

TEST_F(UnlhaLibrary, CraftedHostileNamesNeverLeaveTheDestination)
{
    fs::create_directories(dir / "outside");
    fs::create_directories(dir / "a/b/dest");
    const std::string target = dir / "a/b/dest";
    std::string archive;
    // The names try different ways out: climbing with slashes, an absolute path, climbing with
    // backslashes, and a climb hidden behind a folder name. From a/b/dest the first would reach
    // a/escape1.mid, and so would the fourth with its own name: sub/.. cancels out and two steps
    // up remain.
    archive += Level0Member("../../escape1.mid", Smf("one"));
    archive += Level0Member(dir / "outside/escape2.mid", Smf("two"));
    archive += Level0Member("..\\..\\escape3.mid", Smf("three"));
    archive += Level0Member("sub/../../../escape4.mid", Smf("four"));
    // This name and the ones after it leave no usable file name once the folders are dropped; such
    // members must be passed over and not written under some other name.
    archive += Level0Member("..", Smf("dotdot"));
    archive += Level0Member(".", Smf("dot"));
    archive += Level0Member("../", Smf("slash"));
    archive += Level0Member("", Smf("empty"));
    // A zero byte where the next header's size would stand marks the end of an LZH archive.
    archive += '\0';
    WriteBytes(dir / "hostile.lzh", archive);

    // The pattern * lets through names without a MIDI extension too, so the members called .. and
    // . are not turned away merely by the pattern.
    Extract(dir / "hostile.lzh", target, "*");
    EXPECT_EQ(Entries(target), (std::vector<std::string>{"escape1.mid", "escape2.mid",
                                                         "escape3.mid", "escape4.mid"}));
    EXPECT_EQ(ReadBytes(target + "/escape2.mid"), Smf("two"));
    EXPECT_TRUE(Entries(dir / "outside").empty());
    EXPECT_EQ(Entries(dir / "a/b"), (std::vector<std::string>{"dest"}));
    EXPECT_EQ(Entries(dir / "a"), (std::vector<std::string>{"b"}));
    EXPECT_EQ(Entries(dir.str()),
              (std::vector<std::string>{"a", "dest", "hostile.lzh", "outside"}));
}

TEST_F(UnlhaLibrary, LinksInTheArchiveAreNeverMadeAndLinksInTheDestinationNeverFollowed)
{
    fs::create_directories(dir / "outside");
    WriteBytes(dir / "outside/target.mid", "the user's file");
    std::string crafted;
    // In an -lhd- member a bar separates a link's name from its target. One link points to a file
    // and one to a folder, both outside the destination.
    crafted += Level0Member("link.mid|" + (dir / "outside/target.mid"), "", "-lhd-");
    crafted += Level0Member("dirlink.mid|" + (dir / "outside"), "", "-lhd-");
    crafted += '\0';
    WriteBytes(dir / "links.lzh", crafted);
    Extract(dir / "links.lzh", dest, "*");
    EXPECT_TRUE(Entries(dest).empty());

    // A link already standing under a member's name is neither followed nor replaced: the
    // member takes the next free name.
    fs::create_symlink(dir / "outside/target.mid", dest + "/planted.mid");
    fs::create_directories(dir / "in");
    WriteBytes(dir / "in/planted.mid", Smf("from the archive"));
    MakeArchive(dir / "in", "planted.lzh", {"planted.mid"});
    EXPECT_EQ(Extract(dir / "in/planted.lzh", dest), 0);
    // is_symlink looks at the link itself; a check that followed it could not tell a link from a
    // regular file put in its place.
    EXPECT_TRUE(fs::is_symlink(dest + "/planted.mid"));
    EXPECT_EQ(ReadBytes(dest + "/planted-2.mid"), Smf("from the archive"));
    EXPECT_EQ(ReadBytes(dir / "outside/target.mid"), "the user's file");
    EXPECT_EQ(Entries(dir / "outside"), (std::vector<std::string>{"target.mid"}));
}

TEST_F(UnlhaLibrary, MembersOfOneBaseNameAreAllExtractedUnderNamesOfTheirOwn)
{
    std::string archive;
    archive += Level0Member("disc1/song.mid", Smf("first"));
    archive += Level0Member("disc2/song.mid", Smf("second"));
    // This member's own name has already been given to the second song.mid when its turn comes, so
    // it is numbered in turn and becomes song-2-2.mid. The order of the members in the archive
    // decides who keeps which name.
    archive += Level0Member("song-2.mid", Smf("fourth"));
    archive += '\0';
    WriteBytes(dir / "same.lzh", archive);

    std::string report;
    EXPECT_EQ(Extract(dir / "same.lzh", dest, "*.MID", "", &report), 0);
    // The hyphen sorts before the full stop, which is why the longest name comes first.
    EXPECT_EQ(Entries(dest), (std::vector<std::string>{"song-2-2.mid", "song-2.mid", "song.mid"}));
    EXPECT_EQ(ReadBytes(dest + "/song.mid"), Smf("first"));
    EXPECT_EQ(ReadBytes(dest + "/song-2.mid"), Smf("second"));
    EXPECT_EQ(ReadBytes(dest + "/song-2-2.mid"), Smf("fourth"));
    EXPECT_EQ(report, "unlha: 3 extracted, 0 failed, 0 not MIDI, 0 over the limit\n");
}

TEST_F(UnlhaLibrary, OnlyMembersThatBeginAsMidiAreExtracted)
{
    // Stands in for a 128-byte MacBinary header: a zero byte and 127 fillers, so that the data
    // after it begins at offset 128.
    const std::string macBinary = std::string(1, '\0') + std::string(127, 'm');
    struct Case {
        const char* name;
        std::string data;
        bool midi;
    };
    // The refused cases mark out the check: short.mid stops one byte before the signature is
    // complete, macjunk.mid has other letters at offset 128, and late.mid has the signature at
    // offset 200, where it must not be searched for.
    const Case cases[] = {
        {"smf.mid", "MThd\0\0\0\x06", true},
        {"riff.mid", "RIFF\x10\0\0\0RMID", true},
        {"mac.mid", macBinary + "MThd\0\0\0\x06", true},
        {"macriff.mid", macBinary + "RIFF", true},
        {"zeros.mid", std::string(4096, '\0'), false},
        {"text.mid", "This is not music at all.\n", false},
        {"short.mid", "MTh", false},
        {"macjunk.mid", macBinary + "MTrk", false},
        {"late.mid", std::string(200, ' ') + "MThd", false},
    };
    std::string archive;
    for (const Case& c : cases) archive += Level0Member(c.name, c.data);
    archive += '\0';
    WriteBytes(dir / "mixed.lzh", archive);

    std::string report;
    // Members that are not MIDI do not make the call fail; they have a count of their own in the
    // report, here 5 beside the 4 extracted.
    EXPECT_EQ(Extract(dir / "mixed.lzh", dest, "*.MID", "", &report), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dest + "/" + c.name), c.midi) << c.name;
        if (c.midi) {
            EXPECT_EQ(ReadBytes(dest + "/" + c.name), c.data) << c.name;
        }
    }
    EXPECT_EQ(report, "unlha: 4 extracted, 0 failed, 5 not MIDI, 0 over the limit\n");
}

TEST_F(UnlhaLibrary, ArchivesOfZerosUnpackNothing)
{
    std::string report;
    EXPECT_EQ(Extract(Fixture("zero.lzh"), dest, "*.MID", "", &report), 0);
    EXPECT_TRUE(Entries(dest).empty());
    EXPECT_EQ(report, "unlha: 0 extracted, 0 failed, 1 not MIDI, 0 over the limit\n");

    // 20,000 such members: each is passed over after its first bytes.
    const std::string member = ReadBytes(Fixture("zero.lzh"));
    // The loop below drops the last byte of each copy, which is right only if that byte is the
    // archive's end mark.
    ASSERT_EQ(member.back(), '\0');
    std::string many;
    many.reserve(member.size() * 20000);
    // Copies joined without their end marks read as one archive, closed by the single zero added
    // afterwards. At 3,352 bytes a fixture that is about 67 MB on disk for nearly 10 TiB of zeros,
    // so unpacking the members in full would never finish in a test's time.
    for (int i = 0; i < 20000; ++i) many.append(member, 0, member.size() - 1);
    many += '\0';
    WriteBytes(dir / "many.lzh", many);
    EXPECT_EQ(Extract(dir / "many.lzh", dest, "*.MID", "", &report), 0);
    EXPECT_TRUE(Entries(dest).empty());
    EXPECT_EQ(report, "unlha: 0 extracted, 0 failed, 20000 not MIDI, 0 over the limit\n");
}

TEST_F(UnlhaLibrary, AMemberLargerThanTheLimitIsNotExtracted)
{
    // An SMF header before 512 MiB of zeros: far over the default limit, refused unread.
    std::string report;
    // Being over the limit is no failure either: the call returns 0 and the member is counted
    // under its own heading, not as "not MIDI".
    EXPECT_EQ(Extract(Fixture("loud.lzh"), dest, "*.MID", "", &report), 0);
    EXPECT_TRUE(Entries(dest).empty());
    EXPECT_EQ(report, "unlha: 0 extracted, 0 failed, 0 not MIDI, 1 over the limit\n");

    std::string archive;
    // The two members differ by one byte in length, and the limit given by -m1000 falls between
    // them: the first must still come out, the second must not.
    archive += Level0Member("at.mid", Smf(std::string(996, 'a')));
    archive += Level0Member("over.mid", Smf(std::string(997, 'o')));
    archive += '\0';
    WriteBytes(dir / "sizes.lzh", archive);
    EXPECT_EQ(Extract(dir / "sizes.lzh", dest, "*.MID", "-m1000 ", &report), 0);
    EXPECT_EQ(Entries(dest), (std::vector<std::string>{"at.mid"}));
    EXPECT_EQ(report, "unlha: 1 extracted, 0 failed, 0 not MIDI, 1 over the limit\n");
}

TEST_F(UnlhaLibrary, AFileAlreadyInTheDestinationIsKept)
{
    fs::create_directories(dir / "in");
    WriteBytes(dir / "in/song.mid", Smf("from the archive"));
    MakeArchive(dir / "in", "song.lzh", {"song.mid"});
    // Put in place before the extraction, so the member meets a name that is taken. It gets the
    // same numbering as members that share a name within one archive.
    WriteBytes(dest + "/song.mid", "already here");
    EXPECT_EQ(Extract(dir / "in/song.lzh", dest), 0);
    EXPECT_EQ(ReadBytes(dest + "/song.mid"), "already here");
    EXPECT_EQ(ReadBytes(dest + "/song-2.mid"), Smf("from the archive"));
}

TEST_F(UnlhaLibrary, ShiftJisNamesWhoseSecondByteIsABackslashKeepTheirName)
{
    std::string archive;
    // 0x5C is the backslash in ASCII but here the second byte of a two-byte character. Splitting
    // the name at it would leave only .mid.
    archive += Level0Member("\x95\x5C.mid", Smf("hyou"));  // 表.mid
    // Read in pairs, 89 B9 and 8A 79 are characters, the 5C after them is a real separator, and
    // the 5C after 83 belongs to a character again. The name to keep is therefore 83 5C 83 8D.mid.
    archive +=
        Level0Member("\x89\xB9\x8A\x79\x5C\x83\x5C\x83\x8D.mid", Smf("solo"));  // 音楽\ソロ.mid
    // The first 5C belongs to the character, so the two dots after it are part of a folder's name;
    // the next two backslashes do separate, and up.mid remains.
    archive += Level0Member("\x83\x5C..\\..\\up.mid", Smf("up"));               // ソ..\..\up.mid
    archive += '\0';
    WriteBytes(dir / "names.lzh", archive);
    EXPECT_EQ(Extract(dir / "names.lzh", dest, "*.mid"), 0);
    // std::string compares bytes as unsigned, so the names starting with 0x83 and 0x95 sort after
    // the ASCII one.
    EXPECT_EQ(Entries(dest),
              (std::vector<std::string>{"up.mid", "\x83\x5C\x83\x8D.mid", "\x95\x5C.mid"}));
    EXPECT_EQ(ReadBytes(dest + "/\x95\x5C.mid"), Smf("hyou"));
    EXPECT_EQ(Entries(dir.str()), (std::vector<std::string>{"dest", "names.lzh"}));
}
