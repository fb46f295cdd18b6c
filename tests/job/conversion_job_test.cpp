/*
 * Runs whole conversions on real files in a scratch folder and checks what the user would find
 * afterwards: the files' bytes, the questions and messages shown, and the reports. The fixture
 * works out the expected bytes from a sample first, then a test writes its source, starts a job
 * and reads the results back from disk and from Script, which both answers the job and records it.
 * Settings, Policy and the table of system calls are shared state, so a test that swaps calls puts
 * them back before its first check. Archive tests build on the same fixture.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "job_state.h"
#include "job_test_support.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

namespace {

// Holds one sample and the bytes it must become. The tests compare whole files with these two
// strings, so a file that is half written or swapped with another shows up as neither.
class ConversionJob : public JobTest {
protected:
    std::string original = SampleMidi();
    std::string converted;

    void SetUp() override
    {
        JobTest::SetUp();
        // The flags must be set before the expected bytes are worked out, because
        // ConvertedForComparison goes by the current Settings. A test that changes a conversion
        // rule later has to work them out again.
        SetFlag(&Settings, &SettingsRecord::delmulti, true);
        SetFlag(&Settings, &SettingsRecord::delnoteoff, true);
        SetFlag(&Settings, &SettingsRecord::delcp, true);
        converted = ConvertedForComparison(original);
        // Strictly smaller also means different. Were both strings equal, a test could not tell a
        // converted file from an untouched source.
        ASSERT_LT(converted.size(), original.size());
    }

    // After every job that got as far as its scratch files, the progress is back at 0 and the
    // work directory is empty.
    void ExpectCleanedUp()
    {
        // Calling back() on an empty vector is undefined, hence the ASSERT. It also means this
        // check fits just those jobs that reported progress; a job refused earlier needs its own
        // look at the work directory.
        ASSERT_FALSE(Script.progress.empty());
        EXPECT_EQ(Script.progress.back(), 0);
        EXPECT_TRUE(WorkDirectoryContents().empty());
    }

    bool StatisticsShown() const
    {
        for (const ShownMessage& m : Script.messages)
            if (m.textId == TextStatistics) return true;
        return false;
    }
};

TEST_F(ConversionJob, OverwriteKeepsTheSourceAsABackup)
{
    WriteText(music / "a.mid", original);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    // The backup's name is the source's with its last character replaced by an underscore, so
    // a.mid becomes a.mi_.
    EXPECT_EQ(ReadText(music / "a.mi_"), original);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
    // Nothing stood under the backup's name, so there was nothing to ask about.
    EXPECT_TRUE(Script.questions.empty());
    EXPECT_TRUE(StatisticsShown());
    ExpectCleanedUp();

    ASSERT_EQ(Script.reports.size(), 1u);
    const JobReport& report = Script.reports[0];
    EXPECT_EQ(report.outcome, JobConverted);
    EXPECT_EQ(report.sourcePath, (music / "a.mid").string());
    EXPECT_EQ(report.outputPath, (music / "a.mid").string());
    EXPECT_EQ(report.bytesBefore, static_cast<int64_t>(original.size()));
    EXPECT_EQ(report.bytesAfter, static_cast<int64_t>(converted.size()));
    EXPECT_EQ(report.message, "");
}

TEST_F(ConversionJob, AnExistingBackupIsReplacedOnlyWhenTheUserSaysYes)
{
    WriteText(music / "a.mid", original);
    WriteText(music / "a.mi_", "old backup");

    // No answers are scripted, and a question without an answer counts as a no: the job ends as
    // declined, not as failed.
    EXPECT_EQ(Convert("a.mid").outcome, JobDeclined);
    EXPECT_EQ(Script.questions, std::vector<std::string>{(music / "a.mi_").string()});
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    EXPECT_EQ(ReadText(music / "a.mi_"), "old backup");
    EXPECT_FALSE(StatisticsShown());
    ExpectCleanedUp();

    // Script is not reset here, so the question and messages of the first run are still in it.
    // That is why this second half looks at the files alone.
    Script.answers = {true};
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mi_"), original);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
}

TEST_F(ConversionJob, ABackupThatCannotBeMadeLeavesTheSourceAlone)
{
    WriteText(music / "a.mid", original);
    fs::create_directories(music / "a.mi_" / "in-the-way");  // cannot be deleted as a file
    // The yes takes the job past the question, so that it fails at replacing the backup itself.
    // With a no it would end as declined and never reach that step.
    Script.answers = {true};
    EXPECT_EQ(Convert("a.mid").outcome, JobFailed);
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].text, FailureText(TextFileError, (music / "a.mi_").string()));
    ExpectCleanedUp();
}

TEST_F(ConversionJob, ASourceWhoseNameEndsInTheBackupMarkIsNeverDeleted)
{
    // Replacing the last character of a.mi_ gives a.mi_ again, so source and backup are one path.
    // Deleting the "old backup" would delete the music, and even two scripted yeses must not lead
    // there.
    WriteText(music / "a.mi_", original);
    Script.answers = {true, true};
    EXPECT_EQ(Convert("a.mi_").outcome, JobFailed);
    EXPECT_EQ(ReadText(music / "a.mi_"), original);
}

TEST_F(ConversionJob, FixedOutputLeavesTheSourceAndAsksWhenTheOutputExists)
{
    WriteText(music / "a.mid", original);
    SetFlag(&Settings, &SettingsRecord::n, true);
    snprintf(Settings.newmiddir, sizeof Settings.newmiddir, "%s",
             (root / "fixed.mid").string().c_str());
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(root / "fixed.mid"), converted);
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    // The source is not replaced in this mode, so no backup is made of it.
    EXPECT_FALSE(fs::exists(music / "a.mi_"));

    WriteText(root / "fixed.mid", "earlier result");
    EXPECT_EQ(Convert("a.mid").outcome, JobDeclined);
    // The comparison covers the whole list, so it also shows that the first run, when fixed.mid
    // did not exist yet, asked nothing.
    EXPECT_EQ(Script.questions, std::vector<std::string>{(root / "fixed.mid").string()});
    EXPECT_EQ(ReadText(root / "fixed.mid"), "earlier result");
    Script.answers = {true};
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(root / "fixed.mid"), converted);
    ExpectCleanedUp();
}

TEST_F(ConversionJob, FixedOutputWithoutAFileNameConvertsNothing)
{
    WriteText(music / "a.mid", original);
    SetFlag(&Settings, &SettingsRecord::n, true);
    EXPECT_EQ(Convert("a.mid").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].textId, TextNoFixedOutput);
    EXPECT_EQ(Script.messages[0].kind, MessageError);
    EXPECT_TRUE(Script.questions.empty());
    EXPECT_EQ(ReadText(music / "a.mid"), original);
}

TEST_F(ConversionJob, SaveAsAsksBeforeTheJobWritesTheChosenNameAndACancelChangesNothing)
{
    WriteText(music / "a.mid", original);
    Script.saveNames = {(root / "chosen.mid").string()};
    // The true asks for a save dialog. The command takes the name from it before any job starts,
    // unlike ConvertTo, which hands the job a name directly.
    ConvertCommandTally tally =
        RunConvertCommand(Hooks, Policy, true, (music / "a.mid").string().c_str(), nullptr);
    EXPECT_EQ(tally.converted, 1);
    EXPECT_EQ(Script.saveDialogPaths, std::vector<std::string>{(music / "a.mid").string()});
    EXPECT_EQ(ReadText(root / "chosen.mid"), converted);
    EXPECT_EQ(ReadText(music / "a.mid"), original);

    // The fresh script has no save names, which stands for a cancelled dialog. The file still
    // counts as a match, but no job runs: there is no report and no progress, so ExpectCleanedUp
    // could not be used below.
    Script = ScriptedFrontEnd{};
    tally = RunConvertCommand(Hooks, Policy, true, (music / "a.mid").string().c_str(), nullptr);
    EXPECT_EQ(tally.matches, 1);
    EXPECT_EQ(tally.converted, 0);
    EXPECT_EQ(Script.saveDialogPaths.size(), 1u);
    EXPECT_TRUE(Script.messages.empty());
    EXPECT_TRUE(Script.progress.empty());
    EXPECT_TRUE(Script.reports.empty());
    EXPECT_TRUE(WorkDirectoryContents().empty());
}

#ifndef _WIN32
// Every read of the source fails, as on a disk that went bad: the passes' reads of a source
// they stream, the job's read of one it holds whole. (On Windows the reason is the system's
// last error, which the C library's reads do not set.)
size_t FailingRead(void*, size_t, size_t, FILE*)
{
    // The reason in the message comes from errno, so it has to be set before the failing return.
    errno = EIO;
    return 0;
}
// A read that returns 0 may also mean the end of the file. This answer is what tells the passes
// that it was an error.
int ReadErrorSeen(FILE*)
{
    return 1;
}
ssize_t FailingPread(int, void*, size_t, off_t)
{
    errno = EIO;
    return -1;
}

// The same failure is brought about on both ways of reading. A source held whole is read through
// the system table's pread, a streamed one through the passes' own table, so each round replaces
// the call its way uses.
TEST_F(ConversionJob, ASourceThePassCannotReadIsToldAsUnreadableWithTheSystemsReason)
{
    EngineFileCalls unreadable = DefaultEngineFiles;
    unreadable.open = OsOpenStream;
    unreadable.read = FailingRead;
    unreadable.error = ReadErrorSeen;
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "held whole" : "streamed");
        Script = ScriptedFrontEnd{};
        WriteText(music / "a.mid", original);
        // A source is held whole up to a quarter of the work memory: 96 MiB allows 24 MiB, far
        // more than the sample needs, while 0 allows nothing and forces streaming.
        Settings.workmemory = whole ? 96 : 0;
        if (whole)
            ASSERT_TRUE(OsSetSystemCall("pread", reinterpret_cast<OsSystemCall>(&FailingPread)));
        else
            Policy.engineFiles = &unreadable;
        const JobOutcome outcome = Convert("a.mid").outcome;
        // Both tables are put back before the checks, since a failed ASSERT leaves the test at
        // once. Policy would then keep a pointer to a local table, and later tests would run with
        // the failing pread.
        Policy.engineFiles = nullptr;
        OsSetSystemCall(nullptr, nullptr);
        EXPECT_EQ(outcome, JobFailed);
        ASSERT_EQ(Script.messages.size(), 1u);
        const std::string reason = Script.reports.at(0).reason;
        EXPECT_EQ(reason, OsErrorText(EIO));
        EXPECT_EQ(Script.messages[0].text,
                  FailureText(TextUnreadableWhy, (music / "a.mid").string(), reason));
        EXPECT_EQ(ReadText(music / "a.mid"), original);
        ExpectCleanedUp();
    }
}
#endif

#ifndef _WIN32
// What the passes open, by mode and name, and how often the job reads a file it holds open.
std::vector<std::string> Opened;
int WholeReads = 0;
// Notes the mode and the bare file name, such as "rb a.mid", then opens the file as usual. Leaving
// out the folder keeps the entries free of the scratch path.
FILE* RecordingOpen(const char* path, const char* mode)
{
    Opened.push_back(std::string(mode) + " " + fs::path(path).filename().string());
    return OsOpenStream(path, mode);
}
// Calls pread directly and not through the table, where this very function is installed while the
// test runs.
ssize_t CountingPread(int fd, void* buffer, size_t size, off_t offset)
{
    ++WholeReads;
    return pread(fd, buffer, size, offset);
}

TEST_F(ConversionJob, ASourceOfAQuarterOfTheWorkMemoryIsReadOnceAndConvertedWithoutAWorkFile)
{
    // A chunk of another kind is carried over byte for byte: it makes the file as large as
    // wanted, and it is read like the rest.
    const std::string large =
        original + "XJNK" + std::string("\x00\x05\x00\x00", 4) + std::string(5 << 16, '\x7f');
    EngineFileCalls recording = DefaultEngineFiles;
    recording.open = RecordingOpen;
    struct Case {
        const char* name;
        // With 1 MiB the limit is 262144 bytes. The chunk added to the large source declares
        // 0x00050000 bytes and holds 5 << 16 = 327680, which alone is over it, so that source is
        // streamed. With 0 even the small sample is.
        int workMemory;  // MiB
        const std::string* source;
        bool whole;
    } cases[] = {{"small", 1, &original, true},
                 {"over a quarter of the work memory", 1, &large, false},
                 {"no work memory", 0, &original, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script = ScriptedFrontEnd{};
        // The recorders are globals and would carry one case's counts into the next.
        Opened.clear();
        WholeReads = 0;
        // The case before left its backup here. It would raise a question, and with no answer
        // scripted the job would end as declined.
        fs::remove(music / "a.mi_");
        WriteText(music / "a.mid", *c.source);
        // Worked out before the recording calls are installed, so that nothing done for it is
        // counted as the job's.
        const std::string expected = ConvertedForComparison(*c.source);
        Settings.workmemory = c.workMemory;
        Policy.engineFiles = &recording;
        ASSERT_TRUE(OsSetSystemCall("pread", reinterpret_cast<OsSystemCall>(&CountingPread)));
        const JobOutcome outcome = Convert("a.mid").outcome;
        OsSetSystemCall(nullptr, nullptr);
        Policy.engineFiles = nullptr;
        EXPECT_EQ(outcome, JobConverted);
        EXPECT_EQ(ReadText(music / "a.mid"), expected);
        EXPECT_EQ(ReadText(music / "a.mi_"), *c.source);
        ASSERT_FALSE(Opened.empty());
        if (c.whole) {
            // One read that takes the file, one that finds its end; only the result is opened.
            EXPECT_EQ(WholeReads, 2);
            EXPECT_EQ(Opened.size(), 1u);
            // Searching backwards from position 0 can match at the start alone, so this is a test
            // for a prefix. The result is written under a temporary name first, and the rest of
            // that name is left open.
            EXPECT_EQ(Opened[0].rfind("wb .velkor-part-", 0), 0u) << Opened[0];
        } else {
            EXPECT_EQ(WholeReads, 0);
            // A streamed source is opened by the passes, and before anything else.
            EXPECT_EQ(Opened[0], "rb a.mid");
        }
        ExpectCleanedUp();
    }
}
#endif

TEST_F(ConversionJob, AFailedLastCopyIsReportedAndNothingIsLost)
{
    // The save-as target's directory vanished: the copy fails, and no statistics are shown.
    WriteText(music / "a.mid", original);
    EXPECT_EQ(ConvertTo("a.mid", root / "gone" / "x.mid").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    // The system says why.
    const std::string reason = Script.reports.at(0).reason;
#ifndef _WIN32
    // The folder "gone" was never created, so creating a file in it gives ENOENT. Elsewhere the
    // wording is left open and the check below just asks for some reason.
    EXPECT_EQ(reason, OsErrorText(ENOENT));
#endif
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(Script.messages[0].text,
              FailureText(TextFileErrorWhy, (root / "gone" / "x.mid").string(), reason));
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    ExpectCleanedUp();
}

#ifndef _WIN32
// The hard case of overwriting: the source has already been renamed to its backup when the copy
// runs out of room, so the job has to undo the rename. Mounting needs privileges, and without them
// the test is skipped.
TEST_F(ConversionJob, AFullDiskInOverwriteModePutsTheSourceBack)
{
    fs::path small = root / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=12k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // The source fits, the backup is a rename, but the converted copy does not fit beside it.
    std::string big = original;
    while (big.size() < 7000) big += original.substr(22);  // trailing bytes the passes ignore
    WriteText(small / "a.mid", big);
    // The disk has 12288 bytes, three pages of 4096. The source, at least 7000 bytes, takes two or
    // more; the filler is 12288 - 8192 - 512 = 3584 bytes and takes the third. A rename needs no
    // new page, a copy does.
    WriteText(small / "filler", std::string(12 * 1024 - 8192 - 512, 'x'));
    JobOutcome outcome =
        RunConversionJob(Hooks, Policy, RequestBySettings((small / "a.mid").string())).outcome;
    // The files vanish with the mount, so their state is read first. Unmounting comes before the
    // skip and the checks, so that both ways out leave the folder free to be removed.
    std::string after = ReadText(small / "a.mid");
    bool backupLeft = fs::exists(small / "a.mi_");
    umount(small.c_str());
    if (outcome == JobConverted) GTEST_SKIP() << "the result fitted after all";
    EXPECT_EQ(outcome, JobFailed);
    EXPECT_EQ(after, big);
    EXPECT_FALSE(backupLeft);
}
#endif

TEST_F(ConversionJob, FailuresNameTheFileConcerned)
{
    WriteText(music / "text.mid", "not a midi file at all");
    EXPECT_EQ(Convert("text.mid").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].text, FailureText(TextNotSmf, (music / "text.mid").string()));
    // A file of the wrong kind is told as information, while a missing one, further down, is an
    // error.
    EXPECT_EQ(Script.messages[0].kind, MessageInformation);
    EXPECT_EQ(ReadText(music / "text.mid"), "not a midi file at all");
    ExpectCleanedUp();
    ASSERT_EQ(Script.reports.size(), 1u);
    EXPECT_EQ(Script.reports[0].outcome, JobFailed);
    EXPECT_EQ(Script.reports[0].message, Script.messages[0].text);
    EXPECT_EQ(Script.reports[0].outputPath, "");
    // -1 stands for "no result", which a size of 0 could not express. The output path is empty for
    // the same reason.
    EXPECT_EQ(Script.reports[0].bytesAfter, -1);

    Script = ScriptedFrontEnd{};
    EXPECT_EQ(Convert("missing.mid").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].textId, TextSourceMissing);
    EXPECT_EQ(Script.messages[0].kind, MessageError);
    ExpectCleanedUp();
}

// Under the preset every rule that keeps the sound is on, whatever its own word says; the
// rules that remove something stay as the user set them, and the check goes by the same set.
TEST_F(JobTest, ThePresetTurnsOnTheRulesThatKeepTheSoundAndNoOther)
{
    // The test uses JobTest and not ConversionJob, whose fixture has already turned on some of the
    // flags compared here.
    const std::string original = SampleMidi();
    const std::string plain = ConvertedForComparison(original);
    SetFlag(&Settings, &SettingsRecord::mac, true);
    SetFlag(&Settings, &SettingsRecord::useuex, true);
    SetFlag(&Settings, &SettingsRecord::delnoteoff, true);
    SetFlag(&Settings, &SettingsRecord::delmulti, true);
    SetFlag(&Settings, &SettingsRecord::p, true);
    SetFlag(&Settings, &SettingsRecord::innoteoff, true);
    SetFlag(&Settings, &SettingsRecord::rscc, true);
    const std::string expected = ConvertedForComparison(original);
    // If these flags changed nothing in this sample, the comparison with the preset's result would
    // pass without proving anything.
    ASSERT_NE(expected, plain);

    // Wipes the flags set one by one above, so that the preset alone must bring about the same
    // bytes.
    SetDefaultSettings(&Settings);
    SetFlag(&Settings, &SettingsRecord::best, true);
    Policy.verify = true;
    WriteText(music / "a.mid", original);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mid"), expected);
    EXPECT_EQ(Settings.delnoteoff, -1) << "the preset changes no setting";
}

// The percentage is cut off, not rounded: 2 of 3 bytes is 66.67 and shows as 66. The saving is the
// difference, 1000 - 600 = 400. In the last row 20000000 * 100 = 2000000000 comes close to the
// int32_t limit of 2147483647.
TEST(Statistics, ShowSizesPercentageAndSaving)
{
    struct Case {
        int32_t before, after;
        const char* text;
    } cases[] = {
        {1000, 600, "600/1000 bytes = 60%, 400 bytes"},
        {3, 2, "2/3 bytes = 66%, 1 bytes"},
        {30000000, 20000000, "20000000/30000000 bytes = 66%, 10000000 bytes"},
    };
    const char* const heading = "The conversion completed successfully.\n ";
    for (const Case& c : cases) {
        char text[512];
        FormatStatistics(MessageText(TextStatistics), c.before, c.after, text, sizeof text);
        EXPECT_NE(strstr(text, c.text), nullptr) << text;
        EXPECT_EQ(strncmp(text, heading, strlen(heading)), 0) << text;
    }
}

#ifndef _WIN32
// A folder the user may not write into: the system's reason is told, and kept for the
// report. (Root writes anywhere, so the refusal comes from the call table.)
std::string LockedFolder;
OsSystemCall SystemsOpen = nullptr;

int OpenRefusingTheLockedFolder(const char* path, int flags, mode_t mode)
{
    // Only opens that may create a file below the folder are refused. Opening the source and
    // creating work files elsewhere go through, so the job gets as far as placing its result.
    if ((flags & O_CREAT) != 0 && std::string(path).rfind(LockedFolder, 0) == 0) {
        errno = EACCES;
        return -1;
    }
    return reinterpret_cast<int (*)(const char*, int, mode_t)>(SystemsOpen)(path, flags, mode);
}

TEST_F(ConversionJob, AFolderThatMayNotBeWrittenIsToldWithTheSystemsReason)
{
    WriteText(music / "a.mid", original);
    fs::create_directories(root / "locked");
    LockedFolder = (root / "locked").string();
    SystemsOpen = OsGetSystemCall("open");
    ASSERT_TRUE(
        OsSetSystemCall("open", reinterpret_cast<OsSystemCall>(&OpenRefusingTheLockedFolder)));
    JobOutcome outcome = ConvertTo("a.mid", root / "locked" / "x.mid").outcome;
    OsSetSystemCall(nullptr, nullptr);
    EXPECT_EQ(outcome, JobFailed);
    ASSERT_EQ(Script.reports.size(), 1u);
    EXPECT_EQ(Script.reports[0].reason, "Permission denied");
    EXPECT_EQ(
        Script.reports[0].message,
        FailureText(TextFileErrorWhy, (root / "locked" / "x.mid").string(), "Permission denied"));
    // Not even a temporary file may stay behind in the target folder.
    EXPECT_TRUE(fs::is_empty(root / "locked"));
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    ExpectCleanedUp();
}
#endif

class ArchiveJob : public ConversionJob {};

#ifdef _WIN32
// Without unlha32.dll (shipped beside the programs, not beside this test) no archive is opened,
// and whatever result an earlier conversion left stays as it was.
TEST_F(ArchiveJob, WithoutTheArchiveLibraryTheUserIsToldAndNothingIsConverted)
{
    // The test makes sense just where the library cannot be loaded, so an installed copy stops it
    // here with a message.
    ASSERT_EQ(OsLoadLibrary(OsUnlhaLibraryName), nullptr)
        << OsUnlhaLibraryName << " is installed here";
    const std::string archive = std::string("-lh5-") + std::string(200, '\x13');
    WriteText(music / "x.lzh", archive);
    WriteText(music / "x.mid", "an older result");
    for (bool saveAs : {false, true}) {
        Script = ScriptedFrontEnd{};
        EXPECT_EQ((saveAs ? ConvertTo("x.lzh", root / "chosen.mid") : Convert("x.lzh")).outcome,
                  JobFailed);
        ASSERT_EQ(Script.messages.size(), 1u);
        EXPECT_EQ(Script.messages[0].textId, TextUnlhaMissing);
        EXPECT_EQ(Script.messages[0].text, MessageText(TextUnlhaMissing));
        EXPECT_EQ(Script.messages[0].kind, MessageError);
        EXPECT_TRUE(Script.questions.empty());
        EXPECT_TRUE(Script.progress.empty());
        EXPECT_TRUE(WorkDirectoryContents().empty());
    }
    // The order in which a directory is listed is not specified, so the names are sorted before
    // they are compared.
    const auto names = [](const fs::path& dir) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(names(root), (std::vector<std::string>{"music", "work"}));
    EXPECT_EQ(names(music), (std::vector<std::string>{"x.lzh", "x.mid"}));
    EXPECT_EQ(ReadText(music / "x.mid"), "an older result");
    EXPECT_EQ(ReadText(music / "x.lzh"), archive);
}
#else

TEST_F(ArchiveJob, TheMemberIsConvertedBesideTheArchive)
{
    MakeArchive("x.lzh", {{"y.mid", original}});
    // The result is named after the archive, not after its member y.mid. An earlier x.mid is
    // replaced without a question, unlike an existing fixed output or backup.
    WriteText(music / "x.mid", "an older result");
    EXPECT_EQ(Convert("x.lzh").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "x.mid"), converted);
    EXPECT_TRUE(Script.questions.empty());
    EXPECT_FALSE(fs::exists(music / "y.mid"));
    ExpectCleanedUp();
}

// Neither the folders inside the archive nor the upper-case extension matter, and the folders are
// not recreated beside the archive.
TEST_F(ArchiveJob, AMemberInASubdirectoryIsFound)
{
    MakeArchive("x.lzh", {{"songs/deep/SONG.MID", original}});
    EXPECT_EQ(Convert("x.lzh").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "x.mid"), converted);
    ExpectCleanedUp();
}

TEST_F(ArchiveJob, EveryMemberIsConvertedUnderANameOfItsOwnInNameOrder)
{
    // A complete small file: a 14-byte header chunk, an 8-byte track header and 0x0C = 12 bytes of
    // events (note on, note off, end of track), 34 in all. The length is given because the literal
    // contains zero bytes.
    const std::string other(
        "MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0C\0\x90\x3C\x40\x10\x80\x3C\0\0\xFF\x2F\0", 34);
    std::string otherConverted = ConvertedForComparison(other);
    ASSERT_NE(otherConverted, converted);
    // Packed with b before a, so the order of the reports below shows sorting by name and not the
    // order in the archive.
    MakeArchive("x.lzh", {{"b.mid", original}, {"a.mid", other}});

    // Beside the archive, and under a save name: one name for each member.
    EXPECT_EQ(Convert("x.lzh").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "x.a.mid"), otherConverted);
    EXPECT_EQ(ReadText(music / "x.b.mid"), converted);
    // With more than one member the plain name goes unused: the member's name is put before the
    // extension, giving x.a.mid and x.b.mid.
    EXPECT_FALSE(fs::exists(music / "x.mid"));
    ASSERT_EQ(Script.reports.size(), 2u);
    EXPECT_EQ(Script.reports[0].member, "a.mid");
    EXPECT_EQ(Script.reports[0].outputPath, (music / "x.a.mid").string());
    EXPECT_EQ(Script.reports[0].bytesBefore, static_cast<int64_t>(other.size()));
    EXPECT_EQ(Script.reports[1].member, "b.mid");
    EXPECT_EQ(Script.reports[1].outcome, JobConverted);
    ExpectCleanedUp();

    Script = ScriptedFrontEnd{};
    EXPECT_EQ(ConvertTo("x.lzh", root / "first.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(root / "first.a.mid"), otherConverted);
    EXPECT_EQ(ReadText(root / "first.b.mid"), converted);
    EXPECT_FALSE(fs::exists(root / "first.mid"));
    ExpectCleanedUp();
}

TEST_F(ArchiveJob, AMessageAboutAMemberNamesTheArchiveAndTheMember)
{
    MakeArchive("x.lzh", {{"bad.mid", "RIFF\x04\0\0\0RMID"}, {"good.mid", original}});
    // One bad member makes the whole run fail, but it does not stop the members after it: the good
    // one is converted and has a report of its own.
    EXPECT_EQ(Convert("x.lzh").outcome, JobFailed);
    ASSERT_EQ(Script.reports.size(), 2u);
    EXPECT_EQ(Script.reports[0].outcome, JobFailed);
    EXPECT_EQ(Script.reports[0].message,
              FailureText(TextNotSmf, (music / "x.lzh" / "bad.mid").string()));
    EXPECT_EQ(Script.reports[1].outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "x.good.mid"), converted);
    ExpectCleanedUp();
}

// An archive costs no more than its music: what is not MIDI, or is larger than the limit, is
// never unpacked, and the user is told.
TEST_F(ArchiveJob, MembersThatAreNotMidiOrTooLargeAreToldAndNotUnpacked)
{
    struct Case {
        const char* fixture;  // zero.lzh: 512 MiB of zeros; loud.lzh: an SMF header before them
        int textId;
    };
    for (const Case& c :
         {Case{"zero.lzh", TextMembersNotMidi}, Case{"loud.lzh", TextMembersTooLarge}}) {
        Script = ScriptedFrontEnd{};
        fs::copy_file(std::string(VELKOR_ARCHIVE_FIXTURES) + "/" + c.fixture, music / c.fixture);
        EXPECT_EQ(Convert(c.fixture).outcome, JobFailed) << c.fixture;
        ASSERT_EQ(Script.reports.size(), 1u) << c.fixture;
        char expected[1024];
        // The limit is passed for both texts. A format that has no place for it ignores the extra
        // argument.
        snprintf(expected, sizeof expected, MessageText(c.textId), (music / c.fixture).c_str(),
                 "64");
        EXPECT_EQ(Script.reports[0].message,
                  std::string(expected) + MessageText(TextConversionFailed));
        // The report is about the archive as a whole, so it names no member.
        EXPECT_TRUE(Script.reports[0].member.empty());
        EXPECT_TRUE(WorkDirectoryContents().empty());
    }
    EXPECT_EQ(Names(music), (std::vector<std::string>{"loud.lzh", "zero.lzh"}));

    // A member of its own beside them is still converted, and the run still fails.
    Script = ScriptedFrontEnd{};
    std::string zeros = ReadText(std::string(VELKOR_ARCHIVE_FIXTURES) + "/zero.lzh");
    MakeArchive("song.lzh", {{"song.mid", original}});
    std::string song = ReadText(music / "song.lzh");
    // An LZH archive ends with a zero byte where the next member's header would start. Dropping it
    // lets the members of the second archive follow on as part of the first.
    WriteText(music / "both.lzh", song.substr(0, song.size() - 1) + zeros);
    EXPECT_EQ(Convert("both.lzh").outcome, JobFailed);
    ASSERT_EQ(Script.reports.size(), 2u);
    EXPECT_EQ(Script.reports[0].outcome, JobConverted);
    EXPECT_EQ(Script.reports[1].outcome, JobFailed);
    // Just one member was converted, so the result has the plain name, without the member's.
    EXPECT_EQ(ReadText(music / "both.mid"), converted);
    ExpectCleanedUp();
}

TEST_F(ArchiveJob, AnArchiveWithoutMidiIsReportedAsNotAnSmf)
{
    MakeArchive("t.lzh", {{"readme.txt", "hello"}, {"notes.doc", "world"}});
    EXPECT_EQ(Convert("t.lzh").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].text, FailureText(TextNotSmf, (music / "t.lzh").string()));
    EXPECT_TRUE(WorkDirectoryContents().empty());
}

// Two jobs run in one process with the same work directory and settings. Members left over from
// the first would be found by the second, which has no music of its own.
TEST_F(ArchiveJob, EachJobConvertsOnlyTheMembersOfItsOwnArchive)
{
    MakeArchive("one.lzh", {{"a.mid", original}, {"b.mid", original}});
    MakeArchive("two.lzh", {{"notes.txt", "no music here"}});
    SetFlag(&Settings, &SettingsRecord::n, true);
    snprintf(Settings.newmiddir, sizeof Settings.newmiddir, "%s",
             (root / "out.mid").string().c_str());
    EXPECT_EQ(Convert("one.lzh").outcome, JobConverted);
    EXPECT_EQ(ReadText(root / "out.a.mid"), converted);
    EXPECT_EQ(ReadText(root / "out.b.mid"), converted);
    EXPECT_EQ(Convert("two.lzh").outcome, JobFailed);
    EXPECT_EQ(Script.messages.back().text, FailureText(TextNotSmf, (music / "two.lzh").string()));
    // out.a.mid and out.b.mid exist by now, so a second job that picked up the first one's members
    // would have had to ask about them.
    EXPECT_TRUE(Script.questions.empty());
}

TEST_F(ArchiveJob, ADamagedArchiveIsReportedAndNothingIsLeft)
{
    // The bytes carry the mark of a compression method but no usable header. The user gets the
    // same message as for an archive without music.
    WriteText(music / "bad.lzh", std::string("-lh5-") + std::string(200, '\x13'));
    EXPECT_EQ(Convert("bad.lzh").outcome, JobFailed);
    ASSERT_EQ(Script.messages.size(), 1u);
    EXPECT_EQ(Script.messages[0].text, FailureText(TextNotSmf, (music / "bad.lzh").string()));
    EXPECT_EQ(ReadText(music / "bad.lzh"), std::string("-lh5-") + std::string(200, '\x13'));
    EXPECT_TRUE(WorkDirectoryContents().empty());
}
#endif

}  // namespace
