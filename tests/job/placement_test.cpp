// What a conversion leaves where the user keeps files: backups as asked, the source's
// permissions and times, links that stay links, and files left alone when another run holds
// them, when they change meanwhile, when nothing is gained, when nothing is to be placed, and
// when the user stops the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include "engine.h"
#include "job_test_support.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// A file in which no rule finds anything to remove: its result is exactly as long.
const std::string
    Tight("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0B\0\x90\x3C\x40\x10\x3C\0\0\xFF\x2F\0", 33);

// Whole seconds, which every file system keeps exactly.
const fs::file_time_type LongAgo = std::chrono::floor<std::chrono::seconds>(
    fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));

class Placement : public SampleJobTest {
protected:
    bool StatisticsShown() const
    {
        return std::any_of(Script.messages.begin(), Script.messages.end(),
                           [](const ShownMessage& m) { return m.textId == TextStatistics; });
    }
};

TEST_F(Placement, NumberedBackupsFollowTheHighestNumberAndNeverReplaceOne)
{
    Policy.backup = BackupNumbered;
    WriteText(music / "a.mid", original);
    WriteText(music / "a.mi_", "simple backup");
    WriteText(music / "a.mi_.~1~", "first");
    WriteText(music / "a.mi_.~7~", "seventh");
    WriteText(music / "a.mi_.~x~", "no number");
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
    EXPECT_EQ(ReadText(music / "a.mi_.~8~"), original);
    EXPECT_EQ(Script.reports.at(0).backupPath, (music / "a.mi_.~8~").string());
    EXPECT_TRUE(Script.questions.empty());

    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mi_.~9~"), converted);
    EXPECT_EQ(ReadText(music / "a.mi_.~8~"), original);
    EXPECT_EQ(ReadText(music / "a.mi_"), "simple backup");
    EXPECT_EQ(ReadText(music / "a.mi_.~1~"), "first");
    EXPECT_EQ(ReadText(music / "a.mi_.~7~"), "seventh");
    EXPECT_EQ(ReadText(music / "a.mi_.~x~"), "no number");
}

TEST_F(Placement, WithoutBackupsTheResultSimplyTakesTheSourcesPlace)
{
    Policy.backup = BackupNone;
    WriteText(music / "a.mid", original);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
    EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
    EXPECT_EQ(Script.reports.at(0).backupPath, "");
}

TEST_F(Placement, InPlaceAResultThatIsNotSmallerLeavesTheSourceAsItWas)
{
    Policy.keepWhenNotSmaller = true;
    WriteText(music / "tight.mid", Tight);
    fs::last_write_time(music / "tight.mid", LongAgo);
    EXPECT_EQ(Convert("tight.mid").outcome, JobUnchanged);
    EXPECT_EQ(ReadText(music / "tight.mid"), Tight);
    EXPECT_EQ(fs::last_write_time(music / "tight.mid"), LongAgo);
    EXPECT_EQ(Names(music), std::vector<std::string>{"tight.mid"});
    const JobReport& report = Script.reports.at(0);
    EXPECT_EQ(report.bytesBefore, static_cast<int64_t>(Tight.size()));
    EXPECT_EQ(report.bytesAfter, report.bytesBefore);
    EXPECT_EQ(report.outputPath, "");
    EXPECT_EQ(report.backupPath, "");
    EXPECT_FALSE(StatisticsShown());
    EXPECT_TRUE(WorkDirectoryContents().empty());

    // An output that was asked for is written whatever its size.
    EXPECT_EQ(ConvertTo("tight.mid", root / "out.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(root / "out.mid"), Tight);
    WriteText(music / "a.mid", original);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
}

#ifndef _WIN32
// A render check that passes, after another program has put a file of its own in the source's
// place: from here on the source's path leads elsewhere. (A source the job holds open cannot
// be replaced on Windows.)
RenderOutcome RenderSameAfterTheSourceIsReplaced(const char* source, const char*, const char*,
                                                 DifferenceWords*, int)
{
    const std::string other = std::string(source) + ".other";
    WriteText(other, "MThd but not the file that was converted");
    fs::rename(other, source);
    return RenderSame;
}

TEST_F(Placement, AResultNotSmallerIsTheBytesOfTheFileTheJobOpenedAndChecked)
{
    Policy.copyWhenNotSmaller = true;
    Policy.verify = true;
    Policy.render = RenderSameAfterTheSourceIsReplaced;
    WriteText(music / "tight.mid", Tight);
    EXPECT_EQ(ConvertTo("tight.mid", root / "out.mid").outcome, JobUnchanged);
    Policy.render = nullptr;
    EXPECT_EQ(ReadText(root / "out.mid"), Tight);
}
#endif

TEST_F(Placement, ADryRunReportsEverythingAndChangesNoFile)
{
    Policy.dryRun = true;
    SetFlag(&Settings, &SettingsRecord::n, false);
    snprintf(Settings.newmiddir, sizeof Settings.newmiddir, "%s",
             (root / "out.mid").string().c_str());
    const std::vector<std::pair<fs::path, std::string>> files = {
        {music / "a.mid", original},
        {music / "a.mi_", "earlier backup"},
        {root / "out.mid", "earlier result"}};
    for (const auto& [path, bytes] : files) {
        WriteText(path, bytes);
        fs::last_write_time(path, LongAgo);
    }
#ifndef _WIN32
    // An access time before the modification time is one that any read brings up to date.
    struct stat before;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &before), 0);
    const timespec times[2] = {{before.st_mtim.tv_sec - 3600, 0}, {UTIME_OMIT, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, (music / "a.mid").c_str(), times, 0), 0);
    ASSERT_EQ(stat((music / "a.mid").c_str(), &before), 0);
#endif
    // Every case has a file in the way: the question is answered as the front end would
    // answer it, and asked of nobody.
    struct Case {
        bool saveAs;
        bool fixedOutput;
        bool yes;
        fs::path wouldBe, inTheWay;
    } cases[] = {
        {false, false, true, music / "a.mid", music / "a.mi_"},
        {true, false, true, root / "out.mid", root / "out.mid"},
        {false, true, true, root / "out.mid", root / "out.mid"},
        {false, false, false, music / "a.mid", music / "a.mi_"},
        {true, false, false, root / "out.mid", root / "out.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wouldBe << ", yes " << c.yes);
        Script = ScriptedFrontEnd{};
        if (c.yes) Script.answers = {true};
        SetFlag(&Settings, &SettingsRecord::n, c.fixedOutput);
        EXPECT_EQ((c.saveAs ? ConvertTo("a.mid", root / "out.mid") : Convert("a.mid")).outcome,
                  c.yes ? JobConverted : JobDeclined);
        EXPECT_TRUE(Script.questions.empty());
        EXPECT_EQ(Script.predictions, std::vector<std::string>{c.inTheWay.string()});
        EXPECT_TRUE(WorkDirectoryContents().empty());
        const JobReport& report = Script.reports.at(0);
        EXPECT_EQ(report.bytesBefore, static_cast<int64_t>(original.size()));
        EXPECT_EQ(report.bytesAfter, static_cast<int64_t>(converted.size()));
        EXPECT_EQ(StatisticsShown(), c.yes);
        if (!c.yes) continue;
        EXPECT_EQ(report.outputPath, c.wouldBe.string());
        EXPECT_EQ(report.backupPath, c.wouldBe == c.inTheWay ? "" : c.inTheWay.string());
    }
#ifndef _WIN32
    // Not even the source's access time: it is read the way backup programs read.
    struct stat after;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
#endif
    for (const auto& [path, bytes] : files) {
        EXPECT_EQ(fs::last_write_time(path), LongAgo) << path;
        EXPECT_EQ(ReadText(path), bytes) << path;
    }
    EXPECT_EQ(Names(music), (std::vector<std::string>{"a.mi_", "a.mid"}));
    EXPECT_EQ(Names(root), (std::vector<std::string>{"music", "out.mid", "work"}));
}

TEST_F(Placement, WithPreserveTheResultTakesTheSourcesTimes)
{
    WriteText(music / "a.mid", original);
    fs::last_write_time(music / "a.mid", LongAgo);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_NE(fs::last_write_time(music / "a.mid"), LongAgo);
    EXPECT_EQ(fs::last_write_time(music / "a.mi_"), LongAgo);

    Policy.preserveTimes = true;
    WriteText(music / "b.mid", original);
    fs::last_write_time(music / "b.mid", LongAgo);
    EXPECT_EQ(Convert("b.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "b.mid"), converted);
    EXPECT_EQ(fs::last_write_time(music / "b.mid"), LongAgo);
    EXPECT_EQ(ConvertTo("a.mi_", root / "saved.mid").outcome, JobConverted);
    EXPECT_EQ(fs::last_write_time(root / "saved.mid"), LongAgo);
}

TEST_F(Placement, AFileAnotherRunHoldsIsReportedBusyAndLeftAlone)
{
    WriteText(music / "a.mid", original);
    WriteText(root / "out.mid", "earlier result");
    // Another run that reads the source (shared) or converts it in place (exclusive), and what
    // this job does beside it: readers go on side by side, a writer goes alone.
    const struct {
        OsLockMode held;
        bool saveAs;
        bool busy;
    } cases[] = {
        {OsLockShared, true, false},
        {OsLockShared, false, true},
        {OsLockExclusive, true, true},
        {OsLockExclusive, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << ", save as " << c.saveAs);
        Script = ScriptedFrontEnd{};
        Script.answers = {true};
        fs::remove(music / "a.mi_");
        WriteText(music / "a.mid", original);
        WriteText(root / "saved.mid", "earlier result");
        OsFile held = OsNoFile;
        ASSERT_EQ(OsOpenRegularFile((music / "a.mid").string().c_str(), c.held, &held, nullptr),
                  OsOpened);
        JobResult result = c.saveAs ? ConvertTo("a.mid", root / "saved.mid") : Convert("a.mid");
        ASSERT_TRUE(OsCloseFile(held));
        ASSERT_EQ(result.reports.size(), 1u);
        if (c.busy) {
            EXPECT_EQ(result.outcome, JobFailed);
            EXPECT_EQ(result.reports[0].message,
                      FailureText(TextFileBusy, (music / "a.mid").string()));
            EXPECT_EQ(ReadText(root / "saved.mid"), "earlier result");
        } else {
            EXPECT_EQ(result.outcome, JobConverted);
            EXPECT_EQ(ReadText(root / "saved.mid"), converted);
        }
        EXPECT_EQ(ReadText(music / "a.mid"), original);
        EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
    }

    // So is an output that another run reads or is about to replace.
    for (OsLockMode held : {OsLockShared, OsLockExclusive}) {
        OsFile output = OsNoFile;
        ASSERT_EQ(OsOpenRegularFile((root / "out.mid").string().c_str(), held, &output, nullptr),
                  OsOpened);
        Script = ScriptedFrontEnd{};
        Script.answers = {true};
        EXPECT_EQ(ConvertTo("a.mid", root / "out.mid").outcome, JobFailed);
        EXPECT_EQ(Script.reports.at(0).message,
                  FailureText(TextFileBusy, (root / "out.mid").string()));
        ASSERT_TRUE(OsCloseFile(output));
    }

    EXPECT_EQ(ReadText(music / "a.mid"), original);
    EXPECT_EQ(ReadText(root / "out.mid"), "earlier result");
    EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
    EXPECT_TRUE(WorkDirectoryContents().empty());
}

// Also with the check on, which would otherwise read a changed source as other music, and
// with the result going elsewhere.
TEST_F(Placement, ASourceChangedWhileItWasConvertedIsNeitherReplacedNorBackedUp)
{
    const std::string edited = original + "edited by another program";
    // On Windows no program can rename another file over one the job holds open.
#ifdef _WIN32
    for (int way : {0, 2, 4, 6}) {
#else
    for (int way = 0; way < 8; ++way) {
#endif
        const bool replaced = (way & 1) != 0, verify = (way & 2) != 0, saveAs = (way & 4) != 0;
        Policy.verify = verify;
        for (const fs::path& p : {music / "a.mid", music / "a.mi_", music / "other"}) fs::remove(p);
        WriteText(music / "a.mid", original);
        Script = ScriptedFrontEnd{};
        Script.duringProgress = [&, done = false](int position) mutable {
            if (position < 50 || done) return;
            done = true;
            if (replaced) {
                WriteText(music / "other", edited);
                std::error_code error;
                fs::rename(music / "other", music / "a.mid", error);
                EXPECT_FALSE(error) << error.message();
            } else {
                WriteText(music / "a.mid", edited);
            }
        };
        EXPECT_EQ((saveAs ? ConvertTo("a.mid", root / "out.mid") : Convert("a.mid")).outcome,
                  JobFailed);
        EXPECT_EQ(Script.reports.at(0).message,
                  FailureText(TextFileChanged, (music / "a.mid").string()))
            << "replaced " << replaced << ", verify " << verify << ", save as " << saveAs;
        EXPECT_EQ(ReadText(music / "a.mid"), edited);
        EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
        EXPECT_FALSE(fs::exists(root / "out.mid"));
    }
}

TEST_F(Placement, AnOutputThatIsNoRegularFileIsNeverReplaced)
{
    WriteText(music / "a.mid", original);
    std::vector<fs::path> outputs = {root / "folder.mid"};
    fs::create_directory(root / "folder.mid");
#ifndef _WIN32
    ASSERT_EQ(mkfifo((root / "fifo.mid").c_str(), 0600), 0);
    outputs.push_back(root / "fifo.mid");
    // As root, a device of its own stands for /dev/null, which must never become a file.
    if (mknod((root / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        outputs.push_back(root / "null");
#endif
    for (const fs::path& output : outputs) {
        Script = ScriptedFrontEnd{};
        Script.answers = {true};
        EXPECT_EQ(ConvertTo("a.mid", output).outcome, JobFailed);
        EXPECT_EQ(Script.reports.at(0).message, FailureText(TextFileError, output.string()));
        EXPECT_FALSE(fs::is_regular_file(output));
    }
    EXPECT_TRUE(fs::is_directory(root / "folder.mid"));
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
}

TEST_F(Placement, WhatIsNoRegularFileIsRefusedByNameAndTheNextMatchIsConverted)
{
    std::vector<std::string> refused = {"dir.mid"};
    fs::create_directory(music / "dir.mid");
#ifndef _WIN32
    ASSERT_EQ(mkfifo((music / "fifo.mid").c_str(), 0600), 0);
    fs::create_symlink(music / "nowhere", music / "dangling.mid");
    fs::create_symlink("/dev/zero", music / "device.mid");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", (music / "socket.mid").c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    refused = {"dangling.mid", "device.mid", "dir.mid", "fifo.mid", "socket.mid"};
#endif
    WriteText(music / "zz.mid", original);
    ConvertCommandTally tally =
        RunConvertCommand(Hooks, Policy, false, (music / "*.mid").string().c_str(), nullptr);
    EXPECT_EQ(tally.matches, static_cast<int>(refused.size()) + 1);
    EXPECT_EQ(tally.converted, 1);
    ASSERT_EQ(Script.reports.size(), refused.size() + 1);
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(Script.reports[i].message,
                  FailureText(TextSourceUnreadable, (music / refused[i]).string()));
    EXPECT_EQ(ReadText(music / "zz.mid"), converted);
#ifndef _WIN32
    close(listening);
#endif
}

TEST_F(Placement, AStoppedRunPutsBackWhatItWasPlacingAndStartsNoOtherFile)
{
    // Asked to stop while the passes run, and while the user is asked about the backup.
    for (bool duringQuestion : {false, true}) {
        for (const char* name : {"a.mid", "a.mi_", "b.mid"}) fs::remove(music / name);
        WriteText(music / "a.mid", original);
        WriteText(music / "b.mid", original);
        if (duringQuestion) WriteText(music / "a.mi_", "earlier backup");
        Script = ScriptedFrontEnd{};
        Script.answers = {true};
        const auto stop = [] { OsInterruptSignal = SIGINT; };
        if (duringQuestion)
            Script.duringQuestion = stop;
        else
            Script.duringProgress = [&](int position) {
                if (position > 0) stop();
            };
        ConvertCommandTally tally =
            RunConvertCommand(Hooks, Policy, false, (music / "*.mid").string().c_str(), nullptr);
        OsInterruptSignal = 0;
        EXPECT_EQ(tally.converted, 0);
        ASSERT_EQ(Script.reports.size(), 1u);
        EXPECT_EQ(Script.reports[0].outcome, JobFailed);
        EXPECT_EQ(Script.reports[0].message, "");
        EXPECT_EQ(ReadText(music / "a.mid"), original);
        EXPECT_EQ(ReadText(music / "b.mid"), original);
        if (duringQuestion)
            EXPECT_EQ(ReadText(music / "a.mi_"), "earlier backup");
        else
            EXPECT_FALSE(fs::exists(music / "a.mi_"));
        EXPECT_EQ(Names(music).size(), duringQuestion ? 3u : 2u);
        EXPECT_TRUE(WorkDirectoryContents().empty());
    }
}

// The compact pass's writes with the first note-on's key moved up a semitone: a result that
// is well formed and wrong.
bool Corrupting = false;
size_t WriteWithWrongKey(const void* buffer, size_t size, size_t count, FILE* file)
{
    std::string bytes(static_cast<const char*>(buffer), size * count);
    size_t noteOn = bytes.find("\x90\x3C");
    if (Corrupting && noteOn != std::string::npos) {
        bytes[noteOn + 1] = '\x3D';
        Corrupting = false;
    }
    return DefaultEngineFiles.write(bytes.data(), size, count, file);
}

TEST_F(Placement, ACheckedResultIsPlacedOnlyWhenItIsTheSameMusic)
{
    Policy.verify = true;
    WriteText(music / "a.mid", original);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    EXPECT_EQ(ReadText(music / "a.mid"), converted);
    EXPECT_EQ(Script.reports.at(0).difference, "");

    fs::remove(music / "a.mi_");
    WriteText(music / "a.mid", original);
    Script = ScriptedFrontEnd{};
    Script.duringProgress = [](int position) { Corrupting = Corrupting || position >= 50; };
    EngineFileCalls corrupting = DefaultEngineFiles;
    corrupting.open = OsOpenStream;
    corrupting.write = WriteWithWrongKey;
    Policy.engineFiles = &corrupting;
    JobOutcome outcome = Convert("a.mid").outcome;
    Policy.engineFiles = nullptr;
    EXPECT_EQ(outcome, JobFailed);
    const JobReport& report = Script.reports.at(0);
    EXPECT_EQ(report.difference.rfind("track 1, tick ", 0), 0u) << report.difference;
    char expected[1024];
    // The message ends the difference's sentence with its own full stop.
    ASSERT_EQ(report.difference.back(), '.');
    std::string sentence = report.difference.substr(0, report.difference.size() - 1);
    snprintf(expected, sizeof expected, MessageText(TextResultDiffers),
             (music / "a.mid").string().c_str(), sentence.c_str());
    EXPECT_EQ(report.message, std::string(expected) + MessageText(TextConversionFailed));
    EXPECT_EQ(report.differenceTrack, 1);
    EXPECT_EQ(
        report.difference.rfind("track 1, tick " + std::to_string(report.differenceTick) + ":", 0),
        0u);
    EXPECT_EQ(ReadText(music / "a.mid"), original);
    EXPECT_EQ(Names(music), std::vector<std::string>{"a.mid"});
    EXPECT_TRUE(WorkDirectoryContents().empty());

    // A front end in another language shows the difference in it; the report keeps the English.
    const JobReport english = report;
    Script = ScriptedFrontEnd{};
    Script.duringProgress = [](int position) { Corrupting = Corrupting || position >= 50; };
    Hooks.TranslateCheck = JapaneseOfCheck;
    Policy.engineFiles = &corrupting;
    EXPECT_EQ(Convert("a.mid").outcome, JobFailed);
    Policy.engineFiles = nullptr;
    Hooks.TranslateCheck = nullptr;
    const JobReport& japanese = Script.reports.at(0);
    EXPECT_EQ(japanese.difference, english.difference);
    EXPECT_NE(japanese.message.find(": トラック 1、ティック " +
                                    std::to_string(english.differenceTick) + ": "),
              std::string::npos)
        << japanese.message;
}

#ifndef _WIN32
TEST_F(Placement, TheResultKeepsTheSourcesPermissionsAndOwner)
{
    WriteText(music / "a.mid", original);
    ASSERT_EQ(chmod((music / "a.mid").c_str(), 0640), 0);
    struct stat source;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &source), 0);
    EXPECT_EQ(Convert("a.mid").outcome, JobConverted);
    struct stat result;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &result), 0);
    EXPECT_EQ(result.st_mode & 07777, 0640u);
    EXPECT_EQ(result.st_uid, source.st_uid);
    EXPECT_EQ(result.st_gid, source.st_gid);

    // A new output file gets them as any new file does, through the creation mask.
    ASSERT_EQ(chmod((music / "a.mi_").c_str(), 0666), 0);
    const mode_t mask = umask(027);
    EXPECT_EQ(ConvertTo("a.mi_", root / "out.mid").outcome, JobConverted);
    umask(mask);
    ASSERT_EQ(stat((root / "out.mid").c_str(), &result), 0);
    EXPECT_EQ(result.st_mode & 07777, 0640u);
}

TEST_F(Placement, InPlaceOnASymbolicLinkTheFileItNamesIsConvertedAndTheLinkStays)
{
    fs::create_directories(root / "store");
    WriteText(root / "store" / "real.mid", original);
    fs::create_symlink(root / "store" / "real.mid", music / "link.mid");
    EXPECT_EQ(Convert("link.mid").outcome, JobConverted);
    EXPECT_TRUE(fs::is_symlink(music / "link.mid"));
    EXPECT_EQ(fs::read_symlink(music / "link.mid"), root / "store" / "real.mid");
    EXPECT_EQ(ReadText(root / "store" / "real.mid"), converted);
    EXPECT_EQ(ReadText(root / "store" / "real.mi_"), original);
    EXPECT_EQ(Names(music), std::vector<std::string>{"link.mid"});
    EXPECT_EQ(Script.reports.at(0).outputPath, (root / "store" / "real.mid").string());
    EXPECT_EQ(Script.reports.at(0).backupPath, (root / "store" / "real.mi_").string());
}
#endif

}  // namespace
