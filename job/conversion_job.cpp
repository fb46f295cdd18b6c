// One conversion: from a file the user named to a compacted result in its place.
//
// The order of the steps keeps the user's files whole at every moment, even when the program
// is killed: the source is only read until its result is complete (written, flushed and synced
// into a partial file beside the destination); the backup is a second name of the source
// before the result takes the source's name in one rename; the source itself is never copied
// or rewritten.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "engine_state.h"
#include "ascii_case.h"
#include "conversion_rules.h"
#include "job_state.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_keys.h"
#include "setting_paths.h"
#include "settings.h"
#include "verify.h"

namespace {

// Where the result goes.
enum Placement : int {
    InPlace,        // over the source, which is kept as a backup
    BesideArchive,  // x.lzh gives x.mid, which is replaced without a question
    AtOutput,       // the save name or the fixed output file, asked about when it exists
    ToStdout,       // a scratch file the front end copies to standard output
};

// What one job holds while it runs; the end of the job lets all of it go.
struct Conversion {
    JobState& job;
    Placement placement = InPlace;
    char destination[PathBufferSize] = {};  // the file the result replaces or becomes
    OsFile source = OsNoFile;               // open and locked from the first read to the placement
    OsFileInfo sourceInfo = {};
    OsFile destinationLock = OsNoFile;  // an output that is in the way, locked
    char intermediateFile[PathBufferSize] = {};
    // Beside the destination; in the work directory for a dry run and for standard output.
    char resultFile[PathBufferSize] = {};
    bool resultIsScratch = false;  // in the work directory: no partial file listed
};

void ReportProgress(JobState& job, int16_t position)
{
    if (job.hooks->ShowProgress != nullptr) job.hooks->ShowProgress(position);
}

void ReportPassProgress(void* job, int16_t position)
{
    ReportProgress(*static_cast<JobState*>(job), position);
}

bool CopyPath(char* out, const char* path)
{
    int length = snprintf(out, PathBufferSize, "%s", path);
    return length >= 0 && static_cast<size_t>(length) < PathBufferSize;
}

bool HasExtension(const char* path, const char* extension)
{
    const char* dot = strrchr(OsFileNamePart(path), '.');
    return dot != nullptr && SameIgnoringAsciiCase(dot, extension);
}

bool SameFile(const OsFileInfo& a, const OsFileInfo& b)
{
    return a.volume == b.volume && a.index == b.index;
}

bool Interrupted()
{
    return OsInterruptSignal != 0;
}

void ShowBusy(JobState& job)
{
    if (job.hooks->ShowBusy != nullptr) job.hooks->ShowBusy();
}

// A dry run asks nobody: it takes the answer the front end would give.
bool AskOverwrite(JobState& job, const char* path)
{
    char text[1024];
    snprintf(text, sizeof text, job.hooks->LoadText(TextOverwriteQuestion), path);
    if (job.policy->dryRun)
        return job.hooks->PredictOverwrite != nullptr && job.hooks->PredictOverwrite(text, path);
    return job.hooks->AskOverwrite(text, path);
}

void ShowStatistics(JobState& job, int64_t before, int64_t after)
{
    char text[1024];
    FormatStatistics(job.hooks->LoadText(TextStatistics), static_cast<int32_t>(before),
                     static_cast<int32_t>(after), text, sizeof text);
    job.hooks->ShowMessage(TextStatistics, text, MessageInformation);
}

// The player's words (its program and arguments) get the result as their last argument.
void StartPlayer(JobState& job, const char* outputPath)
{
    std::vector<std::string> words;
    char associated[PathBufferSize];
    if (Settings.playerfile[0] != 0)
        SplitPlayerCommand(Settings.playerfile, &words);
    else if (OsFindAssociatedProgram(outputPath, associated, sizeof associated))
        words.emplace_back(associated);
    if (!words.empty()) words.emplace_back(outputPath);
    if (words.empty() || !OsStartProgram(words))
        ShowJobMessage(job, TextPlayerMissing, job.hooks->LoadText(TextPlayerMissing),
                       MessageError);
}

// True when the source still is the file the passes read, as it was then: another program
// may have replaced or rewritten it meanwhile, and then neither it nor its backup is touched.
bool SourceUnchanged(const Conversion& c)
{
    OsFileInfo now;
    if (OsGetPathInfo(c.job.sourcePath, &now) && SameFile(now, c.sourceInfo) &&
        now.size == c.sourceInfo.size && now.modificationTime == c.sourceInfo.modificationTime)
        return true;
    ShowFailure(c.job, TextFileChanged, c.job.shownSource);
    return false;
}

// The backup's name: the source's with its last character replaced by "_" (a.mid becomes
// a.mi_). False for a name that already ends in "_", which has no backup name of its own.
bool SimpleBackupName(const char* source, char* backup)
{
    if (!CopyPath(backup, source)) return false;
    backup[strlen(backup) - 1] = '_';
    return strcmp(backup, source) != 0;
}

// The numbered backup after those that exist: a.mi_.~1~, a.mi_.~2~, ...
bool NextNumberedBackupName(const char* simple, char* backup)
{
    std::vector<std::string> names;
    std::string directory = DirectoryOf(simple);
    std::string stem = std::string(OsFileNamePart(simple)) + ".~";
    if (!OsListDirectory(directory.c_str(), "*", OsNameCaseNative, &names)) return false;
    long highest = 0;
    for (const std::string& name : names) {
        if (name.size() <= stem.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
            name.back() != '~')
            continue;
        long number = 0;
        size_t i = stem.size();
        for (; i + 1 < name.size() && name[i] >= '0' && name[i] <= '9' && number < 100000000; ++i)
            number = number * 10 + (name[i] - '0');
        if (i + 1 == name.size() && number > highest) highest = number;
    }
    int length = snprintf(backup, PathBufferSize, "%s.~%ld~", simple, highest + 1);
    return length >= 0 && static_cast<size_t>(length) < PathBufferSize;
}

// Replaces an earlier backup: it is moved aside first and comes back when the source cannot be
// placed, so that a failure leaves it as it was; once the new backup stands it is deleted.
JobOutcome ReplaceBackup(Conversion& c, const char* backup)
{
    if (!OsIsRegularFile(backup)) {
        ShowFailure(c.job, TextFileError, backup);
        return JobFailed;
    }
    if (!SourceUnchanged(c)) return JobFailed;
    char aside[PathBufferSize];
    std::string directory = DirectoryOf(backup);
    if (!CreatePartialFile(directory.c_str(), aside, sizeof aside, backup)) {
        ShowIoFailure(c.job, TextFileError, backup);
        return JobFailed;
    }
    if (Interrupted() || !OsReplaceFile(c.job.sourcePath, c.resultFile, backup)) {
        if (!Interrupted()) ShowIoFailure(c.job, TextFileError, c.job.shownSource);
        if (OsMoveFile(aside, backup)) UnlistPartialFile(aside);
        return JobFailed;
    }
    // Should it stay, the next run finds the new backup in its place and deletes it.
    if (DeleteScratchFile(aside)) UnlistPartialFile(aside);
    return JobConverted;
}

// Whether the source's backup is numbered rather than simple (the simple one's name given).
bool NumberedBackup(const Conversion& c, const char* simple)
{
    if (c.job.policy->backup != BackupExisting) return c.job.policy->backup == BackupNumbered;
    // Where a numbered name fits, the first one fits too: it is never longer.
    char next[PathBufferSize], first[PathBufferSize];
    return NextNumberedBackupName(simple, next) &&
           snprintf(first, sizeof first, "%s.~1~", simple) < static_cast<int>(sizeof first) &&
           strcmp(next, first) != 0;
}

JobOutcome PlaceOverSource(Conversion& c)
{
    const char* source = c.job.sourcePath;
    if (c.job.policy->backup == BackupNone) {
        if (!SourceUnchanged(c)) return JobFailed;
        if (!OsReplaceFile(source, c.resultFile, nullptr)) {
            ShowIoFailure(c.job, TextFileError, c.job.shownSource);
            return JobFailed;
        }
        return JobConverted;
    }
    char backup[PathBufferSize];
    if (!SimpleBackupName(source, backup)) {
        ShowFailure(c.job, TextFileError, backup);
        return JobFailed;
    }
    if (NumberedBackup(c, backup)) {
        // A number that another program takes meanwhile is passed over.
        for (int attempt = 0; attempt < 10; ++attempt) {
            char numbered[PathBufferSize];
            if (!NextNumberedBackupName(backup, numbered) || !SourceUnchanged(c)) break;
            if (OsReplaceFile(source, c.resultFile, numbered)) {
                c.job.report.backupPath = numbered;
                return JobConverted;
            }
            int error = OsLastError();
            bool taken = OsFileExists(numbered);
            OsSetLastError(error);
            if (!taken) break;
        }
        if (c.job.report.message.empty()) ShowIoFailure(c.job, TextFileError, c.job.shownSource);
        return JobFailed;
    }
    // The backup's name is tried at once: it is refused when a file has it, and a look for a
    // name that is not there would wait for the folder's lock as the other jobs write there.
    if (!SourceUnchanged(c)) return JobFailed;
    if (OsReplaceFile(source, c.resultFile, backup)) {
        c.job.report.backupPath = backup;
        return JobConverted;
    }
    int error = OsLastError();
    if (!OsFileExists(backup)) {
        OsSetLastError(error);
        ShowIoFailure(c.job, TextFileError, c.job.shownSource);
        return JobFailed;
    }
    if (!AskOverwrite(c.job, backup)) return JobDeclined;
    if (Interrupted()) return JobFailed;
    JobOutcome outcome = ReplaceBackup(c, backup);
    if (outcome == JobConverted) c.job.report.backupPath = backup;
    return outcome;
}

// For a dry run: whether a file stands under path, or would by now in the real run.
bool StandsInTheWay(const JobState& job, const char* path)
{
    return OsFileExists(path) ||
           (job.placedEarlier != nullptr && job.placedEarlier->count(path) != 0);
}

// What placing the result would do, for a dry run: the same questions about a file in the way,
// answered as the front end would answer them, and the same refusals, with nothing changed.
JobOutcome PredictPlacement(Conversion& c)
{
    if (c.placement == ToStdout || (c.placement == InPlace && c.job.policy->backup == BackupNone))
        return JobConverted;
    if (c.placement != InPlace) {
        // An archive's own earlier result is replaced without a question.
        bool asked = c.placement == AtOutput && StandsInTheWay(c.job, c.destination);
        return asked && !AskOverwrite(c.job, c.destination) ? JobDeclined : JobConverted;
    }
    char backup[PathBufferSize];
    if (!SimpleBackupName(c.job.sourcePath, backup)) {
        ShowFailure(c.job, TextFileError, backup);
        return JobFailed;
    }
    if (NumberedBackup(c, backup)) {
        char numbered[PathBufferSize];
        if (!NextNumberedBackupName(backup, numbered)) {
            ShowIoFailure(c.job, TextFileError, c.job.shownSource);
            return JobFailed;
        }
        c.job.report.backupPath = numbered;
        return JobConverted;
    }
    if (StandsInTheWay(c.job, backup)) {
        if (!AskOverwrite(c.job, backup)) return JobDeclined;
        if (!OsIsRegularFile(backup)) {
            ShowFailure(c.job, TextFileError, backup);
            return JobFailed;
        }
    }
    c.job.report.backupPath = backup;
    return JobConverted;
}

JobOutcome PlaceAtDestination(Conversion& c)
{
    const char* destination = c.destination;
    if (OsMoveFile(c.resultFile, destination)) return JobConverted;
    int error = OsLastError();
    if (!OsFileExists(destination)) {
        OsSetLastError(error);
        ShowIoFailure(c.job, TextFileError, destination);
        return JobFailed;
    }
    // The file beside an archive is its own earlier result: replaced without a question.
    if (c.placement == AtOutput && !AskOverwrite(c.job, destination)) return JobDeclined;
    if (Interrupted()) return JobFailed;
    OsFileInfo standing;
    bool isSource = OsGetPathInfo(destination, &standing) && SameFile(standing, c.sourceInfo);
    if (c.destinationLock == OsNoFile && !isSource) {
        // It came into the way while the passes ran: it must be a file, and no other run's.
        OsOpenResult opened =
            OsOpenRegularFile(destination, OsLockExclusive, &c.destinationLock, nullptr);
        if (opened != OsOpened && opened != OsOpenMissing) {
            ShowOpenFailure(c.job, opened, TextFileError, destination);
            return JobFailed;
        }
    }
    if (!OsReplaceFile(destination, c.resultFile, nullptr)) {
        ShowIoFailure(c.job, TextFileError, destination);
        return JobFailed;
    }
    return JobConverted;
}

// Of an archive's several members, each result takes the name one result would have, with the
// member's name before its extension: x.mid becomes x.song.mid for song.mid. False when the
// name would not fit the program's path buffers.
bool NameAfterMember(char* destination, const char* member)
{
    std::string stem = member;
    const size_t memberDot = stem.rfind('.');
    if (memberDot != std::string::npos && memberDot > 0) stem.resize(memberDot);
    std::string named = destination;
    const char* name = OsFileNamePart(destination);
    const char* dot = strrchr(name, '.');
    const size_t at =
        dot != nullptr && dot != name ? static_cast<size_t>(dot - destination) : named.size();
    named.insert(at, "." + stem);
    return CopyPath(destination, named.c_str());
}

// Where the result goes, and a lock on an output that is in the way. False when that output
// is something no result may replace (a directory, a device) or another run's; the user has
// been told.
bool SettleDestination(Conversion& c)
{
    JobState& job = c.job;
    if (job.placement == PlaceInPlace && !job.sourceIsArchive) {
        c.placement = InPlace;
        return CopyPath(c.destination, job.sourcePath);
    }
    if (job.placement == PlaceToStdout) {
        c.placement = ToStdout;
        return CopyPath(c.destination, "-");
    }
    if (job.placement == PlaceInPlace) {
        // Beside the archive, under its name with ".mid".
        c.placement = BesideArchive;
        CopyPath(c.destination, job.archivePath);
        memcpy(c.destination + strlen(c.destination) - 4, ".mid", 4);
    } else {
        c.placement = AtOutput;
        CopyPath(c.destination, job.outputPath);
    }
    if (job.members.size() > 1 && !NameAfterMember(c.destination, c.job.report.member.c_str())) {
        ShowFailure(c.job, TextBadFileName, c.destination);
        return false;
    }
    // Looking for a name that is not there waits for the folder's lock, which every job of a
    // parallel run takes to create and rename its files.
    if (c.placement == AtOutput && c.job.policy->outputFolderIsNew) return true;
    OsFileInfo standing;
    if (!OsFileExists(c.destination) ||
        (OsGetPathInfo(c.destination, &standing) && SameFile(standing, c.sourceInfo)))
        return true;
    OsOpenResult opened =
        OsOpenRegularFile(c.destination, OsLockExclusive, &c.destinationLock, nullptr);
    if (opened == OsOpened || opened == OsOpenMissing) return true;
    ShowOpenFailure(c.job, opened, TextFileError, c.destination);
    return false;
}

// A difference as a message puts it, in the user's language, without the full stop that the
// message adds.
std::string InMessage(const JobState& job, const VerifyDifference& difference)
{
    std::string text = DifferenceText(difference, job.hooks->TranslateCheck);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The report's difference: its English, and where it is.
void Record(JobReport& report, const VerifyDifference& difference)
{
    report.difference = DifferenceText(difference);
    report.differenceTrack = difference.track;
    report.differenceTick = difference.tick;
}

// The words for where the check could not read the source, in the user's language.
std::string UnreadablePlace(const JobState& job, const VerifyDifference& difference)
{
    if (difference.track < 0) return job.hooks->LoadText(TextUnreadableFile);
    char place[256];
    snprintf(place, sizeof place, job.hooks->LoadText(TextUnreadableFrom), difference.track,
             static_cast<long long>(std::max<int64_t>(difference.tick, 0)));
    return place;
}

// Renders the source and the result with FluidSynth: the audio must be the same. False, with
// what differs told, when it is not or when the render cannot be made.
bool RendersAlike(const Conversion& c, int releaseMilliseconds)
{
    VerifyDifference difference;
    DifferenceWords what;
    const RenderOutcome outcome =
        c.job.policy->render(c.job.sourcePath, c.resultFile, c.job.policy->soundFont.c_str(), &what,
                             releaseMilliseconds);
    if (outcome == RenderSame) return true;
    Tell(difference, std::move(what));
    if (outcome == RenderDiffers) {
        Record(c.job.report, difference);
        ShowFailure(c.job, TextResultDiffers, c.job.shownSource,
                    InMessage(c.job, difference).c_str());
    } else {
        ShowFailure(c.job, TextSourceUncheckable, c.job.shownSource,
                    InMessage(c.job, difference).c_str());
    }
    return false;
}

// Reads the source and the result once more, side by side: under the rules that were on
// they must be the same music. False, with the first difference told, when they are not.
bool ResultIsTheSameMusic(const Conversion& c, const SettingsRecord& on, bool karaoke)
{
    VerifyRules rules = VerifyRulesOf(on);
    rules.karaoke = karaoke;
    // The check, too, opens only what the job checked.
    VerifyFileCalls files = DefaultVerifyFiles;
    files.open = OsOpenStream;
    VerifyDifference difference;
    switch (VerifyConversion(c.job.sourcePath, c.resultFile, rules, &difference, files,
                             &c.job.report.removed)) {
    case VerifySame:
        return c.job.policy->render == nullptr || RendersAlike(c, rules.releaseMilliseconds);
    case VerifyDiffers:
        Record(c.job.report, difference);
        ShowFailure(c.job, TextResultDiffers, c.job.shownSource,
                    InMessage(c.job, difference).c_str());
        return false;
    case VerifyUncheckable:
        // Nothing is wrong with the result: the source itself is damaged.
        ShowFailure(c.job, TextSourceUncheckable, c.job.shownSource,
                    UnreadablePlace(c.job, difference).c_str());
        return false;
    default:
        ShowIoFailure(c.job, TextSourceUnreadable, c.job.shownSource);
        return false;
    }
}

// The failure of a pass. The result file is a partial file of the program's own, the source
// may be a member unpacked or standard input copied into the work directory: the user knows
// them by other names.
void ShowPassFailure(const Conversion& c, const EngineState& engine, int16_t result)
{
    if (result == ResultCancelled) return;  // the user asked the run to stop
    const char* failed = engine.FailedPath;
    // In memory an output names no file.
    const char* path = failed[0] == 0 || strcmp(failed, c.resultFile) == 0 ? c.destination
                       : strcmp(failed, c.job.sourcePath) == 0             ? c.job.shownSource
                                                                           : failed;
    switch (result) {
    case ResultNotSmf:
        ShowFailure(c.job, TextNotSmf, path);
        break;
    case ResultSourceUnreadable:
        ShowIoFailure(c.job, TextSourceUnreadable, path);
        break;
    default:  // ResultTargetNotCreated
        ShowIoFailure(c.job, TextFileError, path);
        break;
    }
}

// Writes the result file with the passes' own file calls, flushed and synced as the compact
// pass leaves its output: the bytes given, or without them the source's own, for a result that
// came out no smaller (what the user is given is then never larger than what was converted).
// The source's are read from the file the job opened and checked, whatever its path leads to
// by now.
bool WriteResultFile(const EngineFileCalls& files, const char* result,
                     const std::vector<unsigned char>* bytes, OsFile source)
{
    struct Copy {
        const EngineFileCalls& files;
        FILE* out;
    } copy{files, files.open(result, "wb")};
    if (copy.out == nullptr) return false;
    bool copied = bytes != nullptr
                      ? files.write(bytes->data(), 1, bytes->size(), copy.out) == bytes->size()
                      : OsReadFilePieces(
                            source,
                            [](void* into, const char* data, size_t size) {
                                const Copy& to = *static_cast<const Copy*>(into);
                                return to.files.write(data, 1, size, to.out) == size;
                            },
                            &copy);
    copied = copied && files.flush(copy.out) == 0 && files.sync(copy.out) == 0;
    return files.close(copy.out) == 0 && copied;
}

// The result is written where it is to stand, so that placing it is a rename.
bool CreateResultFile(Conversion& c)
{
    std::string beside = DirectoryOf(c.destination);
    c.resultIsScratch = c.job.policy->dryRun || c.placement == ToStdout;
    bool created =
        c.resultIsScratch
            ? OsCreateScratchFile(WorkDirectory, "velkor", c.resultFile, sizeof c.resultFile)
            : CreatePartialFile(beside.c_str(), c.resultFile, sizeof c.resultFile);
    if (created) return true;
    c.resultFile[0] = 0;
    ShowIoFailure(c.job, TextFileError, c.destination);
    return false;
}

// A source of at most this share of the work memory is read whole into memory: with the work
// file, which may hold up to twice its bytes, the conversion then keeps within the work memory.
constexpr size_t WholeSourceShare = 4;

// Both passes through the work directory's file, the source streamed from its path.
JobOutcome ConvertStreamed(Conversion& c, EngineState& engine)
{
    if (!OsCreateScratchFile(WorkDirectory, "velkor", c.intermediateFile,
                             sizeof c.intermediateFile)) {
        ShowIoFailure(c.job, TextFileError, WorkDirectory);
        return JobFailed;
    }
    if (Interrupted()) return JobFailed;
    int16_t result = RunFilterPass(engine, c.job.sourcePath, c.intermediateFile);
    if (result != ResultSuccess) {
        ShowPassFailure(c, engine, result);
        return JobFailed;
    }
    if (!CreateResultFile(c)) return JobFailed;
    if (Interrupted()) return JobFailed;
    ShowBusy(c.job);
    result = RunCompactPass(engine, c.intermediateFile, c.resultFile);
    if (result != ResultSuccess) {
        ShowPassFailure(c, engine, result);
        return JobFailed;
    }
    if (!OsGetFileSize(c.resultFile, &c.job.report.bytesAfter)) {
        ShowIoFailure(c.job, TextFileError, c.destination);
        return JobFailed;
    }
    return JobConverted;
}

// Both passes in memory over the source read once from the file the job opened and locked: the
// survey and the rules read the same bytes, and no work file is made. The bytes read are kept
// in source, for a result that comes out no smaller; the result's in converted.
JobOutcome ConvertWhole(Conversion& c, EngineState& engine, std::vector<unsigned char>* source,
                        std::vector<unsigned char>* converted)
{
    if (!OsReadFileBytes(c.source, static_cast<size_t>(c.sourceInfo.size), source)) {
        ShowIoFailure(c.job, TextSourceUnreadable, c.job.shownSource);
        return JobFailed;
    }
    int16_t result =
        ConvertInMemory(engine, source->data(), source->size(), converted, c.job.sourcePath);
    if (result != ResultSuccess) {
        ShowPassFailure(c, engine, result);
        return JobFailed;
    }
    if (Interrupted() || !CreateResultFile(c) || Interrupted()) return JobFailed;
    if (!WriteResultFile(engine.EngineFiles, c.resultFile, converted, OsNoFile)) {
        ShowIoFailure(c.job, TextFileError, c.destination);
        return JobFailed;
    }
    c.job.report.bytesAfter = static_cast<int64_t>(converted->size());
    return JobConverted;
}

// What the conversions of one thread take in turn: the passes set up their buffers and tables
// themselves and the job sizes its buffers, so a run of many files need not allocate and touch
// them afresh for each one. A buffer that a large file grew is let go after it.
struct ThreadWork {
    EngineState engine;
    std::vector<unsigned char> source;     // a source held whole
    std::vector<unsigned char> converted;  // its result
};

constexpr size_t KeptBufferBytes = 4 << 20;

ThreadWork& ThisThreadsWork()
{
    thread_local ThreadWork& work = OsObjectOfThread<ThreadWork>();
    return work;
}

void LetLargeBuffersGo(ThreadWork& work)
{
    for (std::vector<unsigned char>* buffer : {&work.source, &work.converted}) {
        if (buffer->capacity() > KeptBufferBytes) std::vector<unsigned char>().swap(*buffer);
    }
}

// Both passes and the placement; the caller cleans up whatever way this ends.
JobOutcome Convert(Conversion& c)
{
    JobState& job = c.job;
    // Readers share the source; only a run that is to replace it holds it alone.
    const bool replacesSource =
        job.placement == PlaceInPlace && !job.sourceIsArchive && !job.policy->dryRun;
    if (!OpenNamedFile(c.job, job.sourcePath, job.shownSource,
                       replacesSource ? OsLockExclusive : OsLockShared, &c.source, &c.sourceInfo))
        return JobFailed;
    if (!SettleDestination(c)) return JobFailed;
    if (Interrupted()) return JobFailed;

    ShowBusy(c.job);
    SettingsRecord rules = RulesInForce(Settings);
    if (!c.job.policy->keepWordsOfSongs) rules.dellyrics = rules.deltext;
    ThreadWork& work = ThisThreadsWork();
    EngineState* engine = &work.engine;
    FillEngineOptions(rules, &engine->Options);
    engine->ProgressSink = ReportPassProgress;
    engine->progressContext = &c.job;
    engine->CancelPass = &OsInterruptSignal;
    // The intermediate file is written only when it would not fit in memory.
    engine->IntermediateMemoryLimit = static_cast<size_t>(std::max(Settings.workmemory, 0)) << 20;
    // The passes open only regular files, without blocking, as the job checked the source.
    engine->EngineFiles = DefaultEngineFiles;
    engine->EngineFiles.open = OsOpenStream;
    if (c.job.policy->engineFiles != nullptr) engine->EngineFiles = *c.job.policy->engineFiles;
    const size_t memory = engine->IntermediateMemoryLimit;
    const bool whole =
        memory != 0 && static_cast<uint64_t>(c.sourceInfo.size) <= memory / WholeSourceShare;
    JobOutcome passes = whole ? ConvertWhole(c, *engine, &work.source, &work.converted)
                              : ConvertStreamed(c, *engine);
    if (passes != JobConverted) return passes;
    c.job.report.bytesBefore = c.sourceInfo.size;
    c.job.report.savings = engine->Report;
    // A source that another program changed while the passes read it is told as changed, not
    // as music the check finds different.
    if (!SourceUnchanged(c)) return JobFailed;
    if (c.job.policy->verify && !ResultIsTheSameMusic(c, rules, engine->KaraokeFile))
        return JobFailed;

    // A dry run decides as the real run does, up to placing the file.
    bool inPlace = c.placement == InPlace;
    bool notSmaller = c.job.report.bytesAfter >= c.job.report.bytesBefore;
    if (inPlace && notSmaller && c.job.policy->keepWhenNotSmaller) return JobUnchanged;
    bool unchanged = !inPlace && notSmaller && c.job.policy->copyWhenNotSmaller;
    if (c.job.policy->dryRun) {
        JobOutcome predicted = PredictPlacement(c);
        if (predicted != JobConverted) return predicted;
        c.job.report.outputPath = c.destination;
        if (FlagIsOn(Settings, &SettingsRecord::comp) && !unchanged)
            ShowStatistics(c.job, c.job.report.bytesBefore, c.job.report.bytesAfter);
        return unchanged ? JobUnchanged : JobConverted;
    }
    if (unchanged && !WriteResultFile(engine->EngineFiles, c.resultFile,
                                      whole ? &work.source : nullptr, c.source)) {
        ShowIoFailure(c.job, TextFileError, c.destination);
        return JobFailed;
    }
    if (c.placement == ToStdout) {
        // The front end takes the file from here.
        c.job.report.outputPath = c.resultFile;
        c.resultFile[0] = 0;
        if (FlagIsOn(Settings, &SettingsRecord::comp) && !unchanged)
            ShowStatistics(c.job, c.job.report.bytesBefore, c.job.report.bytesAfter);
        return unchanged ? JobUnchanged : JobConverted;
    }

    // The result stands for the file the user named: an archive's result takes the archive's
    // permissions, a result in place the source's owner too.
    const OsFileInfo& named = job.sourceIsArchive ? job.archiveInfo : c.sourceInfo;
    if (!OsSetFileAttributes(c.resultFile, named, !inPlace, inPlace, c.job.policy->preserveTimes)) {
        ShowIoFailure(c.job, TextFileError, c.destination);
        return JobFailed;
    }
    if (Interrupted()) return JobFailed;
    JobOutcome placed = inPlace ? PlaceOverSource(c) : PlaceAtDestination(c);
    if (placed != JobConverted) return placed;
    UnlistPartialFile(c.resultFile);
    c.resultFile[0] = 0;  // it is the destination now
    c.job.report.outputPath = c.destination;
    if (FlagIsOn(Settings, &SettingsRecord::comp) && !unchanged)
        ShowStatistics(c.job, c.job.report.bytesBefore, c.job.report.bytesAfter);
    // The source's bytes placed where the user asked are a result to hear as well.
    if (FlagIsOn(Settings, &SettingsRecord::play) && !job.playerStarted) {
        StartPlayer(c.job, c.destination);
        job.playerStarted = true;
    }
    return unchanged ? JobUnchanged : JobConverted;
}

void LetGo(Conversion& c)
{
    ReportProgress(c.job, 0);
    // A scratch file in the work directory is no listed partial file.
    if (c.resultFile[0] != 0 && DeleteScratchFile(c.resultFile) && !c.resultIsScratch)
        UnlistPartialFile(c.resultFile);
    if (c.intermediateFile[0] != 0) DeleteScratchFile(c.intermediateFile);
    // A member is let go as soon as it is converted: an archive takes no more room than
    // the member in hand.
    if (c.job.sourceIsArchive && c.job.sourcePath[0] != 0) DeleteScratchFile(c.job.sourcePath);
    // Files opened only to be read and locked: closing them loses nothing.
    if (c.source != OsNoFile) OsCloseFile(c.source);
    if (c.destinationLock != OsNoFile) OsCloseFile(c.destinationLock);
    LetLargeBuffersGo(ThisThreadsWork());
}

}  // namespace

void FormatStatistics(const char* format, int32_t before, int32_t after, char* out, size_t size)
{
    // Worked out in 64 bits: a file of more than 21 MB would overflow the percentage.
    long percent = before == 0 ? 0 : static_cast<long>(int64_t{after} * 100 / before);
    snprintf(out, size, format, static_cast<long>(after), static_cast<long>(before), percent,
             static_cast<long>(before - after));
}

void ShowIoFailure(JobState& job, int textId, const char* path)
{
    int error = OsLastError();
    if (error == 0) {
        ShowFailure(job, textId, path);
        return;
    }
    std::string reason = OsErrorText(error);
    ShowFailure(job, textId == TextSourceUnreadable ? TextUnreadableWhy : TextFileErrorWhy, path,
                reason.c_str());
    job.report.reason = reason;
}

void ShowOpenFailure(JobState& job, OsOpenResult opened, int textId, const char* path)
{
    // Only a call that failed has a reason to tell: what is no regular file is refused.
    if (opened == OsOpenBusy)
        ShowFailure(job, TextFileBusy, path);
    else if (opened == OsOpenFailed)
        ShowIoFailure(job, textId, path);
    else
        ShowFailure(job, textId, path);
}

void ShowJobMessage(JobState& job, int textId, const char* text, MessageKind kind)
{
    job.report.message = text;
    job.hooks->ShowMessage(textId, text, kind);
}

void ShowFailure(JobState& job, int textId, const char* path, const char* detail)
{
    char text[1024];
    int length = snprintf(text, sizeof text, job.hooks->LoadText(textId), path, detail);
    if (length >= 0 && static_cast<size_t>(length) < sizeof text)
        snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s",
                 job.hooks->LoadText(TextConversionFailed));
    ShowJobMessage(job, TextConversionFailed, text, MessageInformation);
}

bool OpenNamedFile(JobState& job, const char* path, const char* shown, OsLockMode lock,
                   OsFile* file, OsFileInfo* info)
{
    OsOpenResult opened = OsOpenRegularFile(path, lock, file, info);
    switch (opened) {
    case OsOpened:
        return true;
    case OsOpenMissing:
        ShowJobMessage(job, TextSourceMissing, job.hooks->LoadText(TextSourceMissing),
                       MessageError);
        return false;
    default:
        ShowOpenFailure(job, opened, TextSourceUnreadable, shown);
        return false;
    }
}

namespace {

// Ends the account in hand, tells the front end, and opens the next one for the same file.
// The first outcome that is not a conversion stands for the whole job.
void FinishAccount(JobState& job, JobOutcome outcome, JobOutcome* overall)
{
    job.report.outcome = outcome;
    if (*overall == JobConverted) *overall = outcome;
    if (job.hooks->JobFinished != nullptr) job.hooks->JobFinished(job.report);
    std::string source = job.report.sourcePath;
    job.finished.push_back(std::move(job.report));
    job.report = JobReport{};
    job.report.sourcePath = source;
}

// Converts every MIDI member the archive gave, in name order, and then tells of the members
// it passed over, each kind in an account of its own. Every account but the last is finished
// here; the caller finishes the last one.
JobOutcome ConvertMembers(JobState& job, const std::vector<std::string>& onlyMembers,
                          JobOutcome* overall)
{
    char shownArchive[PathBufferSize];
    CopyPath(shownArchive, job.shownSource);
    bool begun = false;
    JobOutcome outcome = JobFailed;
    auto nextAccount = [&] {
        if (begun) FinishAccount(job, outcome, overall);
        begun = true;
    };
    const bool some = !onlyMembers.empty();
    const std::vector<std::string>& toConvert = some ? onlyMembers : job.members;
    for (const std::string& member : toConvert) {
        if (Interrupted()) break;
        nextAccount();
        job.report.member = member;
        if (some &&
            std::find(job.members.begin(), job.members.end(), member) == job.members.end()) {
            ShowJobMessage(job, TextSourceMissing, job.hooks->LoadText(TextSourceMissing),
                           MessageError);
            outcome = JobFailed;
            continue;
        }
        if (job.hooks->MemberStarted != nullptr) job.hooks->MemberStarted(member.c_str());
        if (!CopyPath(job.sourcePath, JoinPath(job.extractionDirectory, member).c_str()) ||
            !CopyPath(job.shownSource, JoinPath(shownArchive, member).c_str())) {
            ShowFailure(job, TextBadFileName, member.c_str());
            outcome = JobFailed;
            continue;
        }
        Conversion c{job};
        outcome = Convert(c);
        LetGo(c);
    }
    job.sourcePath[0] = 0;
    if (some) return outcome;
    const struct {
        int count;
        int textId;
    } passedOver[] = {{job.membersNotMidi, TextMembersNotMidi},
                      {job.membersOverLimit, TextMembersTooLarge},
                      {job.membersDamaged, TextMembersDamaged}};
    for (const auto& kind : passedOver) {
        if (kind.count == 0) continue;
        nextAccount();
        char limit[24];
        snprintf(limit, sizeof limit, "%d", Settings.unpacklimit < 1 ? 1 : Settings.unpacklimit);
        ShowFailure(job, kind.textId, shownArchive, limit);
        outcome = JobFailed;
    }
    // Nothing in it named as MIDI, or nothing the library could read at all.
    if (!begun) ShowFailure(job, TextNotSmf, shownArchive);
    return outcome;
}

JobOutcome RunJob(JobState& job, const JobRequest& request, JobOutcome* overall)
{
    // Once the user has asked the run to stop, no further file is touched.
    if (Interrupted()) return JobFailed;
    const std::string& shown = request.shownAs.empty() ? request.source : request.shownAs;
    // A path longer than the program's path buffers cannot be named exactly.
    if (!CopyPath(job.sourcePath, request.source.c_str()) ||
        !CopyPath(job.shownSource, shown.c_str())) {
        ShowFailure(job, TextBadFileName, shown.c_str());
        return JobFailed;
    }
    job.placement = request.placement;
    job.placedEarlier = request.placedEarlier;
    if (request.placement == PlaceAtFile) {
        if (request.destination.empty()) {
            ShowJobMessage(job, TextNoFixedOutput, job.hooks->LoadText(TextNoFixedOutput),
                           MessageError);
            return JobFailed;
        }
        if (!CopyPath(job.outputPath, request.destination.c_str())) {
            ShowFailure(job, TextBadFileName, request.destination.c_str());
            return JobFailed;
        }
    }

    if (HasExtension(job.sourcePath, ".lzh")) {
        snprintf(job.archivePath, sizeof job.archivePath, "%s", job.sourcePath);
        if (ExtractMidiFromArchive(&job) == -1) return JobFailed;
        JobOutcome outcome = ConvertMembers(job, request.onlyMembers, overall);
        RemoveScratchDirectory(job.extractionDirectory);
        return outcome;
    }
    if (request.placement == PlaceInPlace) {
        // In place on a symbolic link the link stays: the file it names is converted, and
        // its backup made beside it.
        // Anything else it names is refused under the name the user gave.
        char resolved[PathBufferSize];
        if (OsResolveLink(job.sourcePath, resolved, sizeof resolved) && OsIsRegularFile(resolved))
            CopyPath(job.sourcePath, resolved);
    }

    Conversion c{job};
    JobOutcome outcome = Convert(c);
    LetGo(c);
    return outcome;
}

}  // namespace

JobResult RunConversionJob(const FrontEndHooks& hooks, const JobPolicy& policy,
                           const JobRequest& request)
{
    JobState job = {};
    job.hooks = &hooks;
    job.policy = &policy;
    job.report.sourcePath = request.source;
    if (request.folder != OsNoFolder)
        OsWorkInFolder(request.folderPath.c_str(), request.folder, request.followLinks);
    if (request.outputFolder != OsNoFolder)
        OsWorkInFolder(request.outputFolderPath.c_str(), request.outputFolder, true);
    JobOutcome overall = JobConverted;
    FinishAccount(job, RunJob(job, request, &overall), &overall);
    OsWorkInFolder(nullptr, OsNoFolder, false);
    return {overall, std::move(job.finished)};
}
