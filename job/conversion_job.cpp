// One conversion: from a file the user named to a compacted result in its place.
#include <cstdio>
#include <cstring>

#include "engine.h"
#include "job_state.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_paths.h"
#include "settings.h"

FrontEndHooks Hooks;

namespace {

// The account of the job in hand.
JobReport Current;

void ReportProgress(int16_t position)
{
    if (Hooks.ShowProgress != nullptr) Hooks.ShowProgress(position);
}

bool JoinPath(char* out, const char* directory, const char* name)
{
    char separator[2] = {
        directory[0] != 0 && !OsEndsWithSeparator(directory) ? OsPathSeparator : '\0', 0};
    int length = snprintf(out, JobPathSize, "%s%s%s", directory, separator, name);
    return length >= 0 && static_cast<size_t>(length) < JobPathSize;
}

bool HasExtension(const char* path, const char* extension)
{
    const char* dot = strrchr(OsFileNamePart(path), '.');
    if (dot == nullptr) return false;
    for (size_t i = 0;; ++i) {
        char a = dot[i], b = extension[i];
        if ((a >= 'A' && a <= 'Z' ? a + 32 : a) != b) return false;
        if (a == 0) return true;
    }
}

bool FileSize(const char* path, int32_t* size)
{
    int64_t length = 0;
    if (!OsGetFileSize(path, &length)) return false;
    *size = static_cast<int32_t>(length);
    return true;
}

void FillEngineOptions()
{
    FillTrackOptionTable({Settings.delcp, Settings.delkp, Settings.p, Settings.delmulti,
                          Settings.innoteoff, Settings.delnoteoff});
    Options.mac = Settings.mac;
    Options.deltext = Settings.deltext;
    Options.useuex = Settings.useuex;
}

void ShowBusy()
{
    if (Hooks.ShowBusy != nullptr) Hooks.ShowBusy();
}

bool AskOverwrite(const char* path)
{
    char text[1024];
    snprintf(text, sizeof text, Hooks.LoadText(TextOverwriteQuestion), path);
    return Hooks.AskOverwrite(text, path);
}

void ShowStatistics(int32_t before, int32_t after)
{
    char text[1024];
    FormatStatistics(Hooks.LoadText(TextStatistics), before, after, text, sizeof text);
    Hooks.ShowMessage(TextStatistics, text, MessageInformation);
}

// The player's words (its program and arguments) get the result as their last argument.
void StartPlayer(const char* outputPath)
{
    std::vector<std::string> words;
    char associated[JobPathSize];
    if (Settings.playerfile[0] != 0)
        SplitPlayerCommand(Settings.playerfile, &words);
    else if (OsFindAssociatedProgram(outputPath, associated, sizeof associated))
        words.emplace_back(associated);
    if (!words.empty()) words.emplace_back(outputPath);
    if (words.empty() || !OsStartProgram(words))
        ShowJobMessage(TextPlayerMissing, Hooks.LoadText(TextPlayerMissing), MessageError);
}

// Puts the result file in its place. False when nothing was placed; the user has been told
// why, or has declined.
JobOutcome PlaceResult(JobState& job, const char* resultFile)
{
    if (!job.saveAsMode && Settings.n != 0 && !job.sourceIsArchive) {
        // Over the source, which is kept under a name ending in "_" (a.mid becomes a.mi_).
        char backup[JobPathSize];
        snprintf(backup, sizeof backup, "%s", job.sourcePath);
        backup[strlen(backup) - 1] = '_';
        if (strcmp(backup, job.sourcePath) == 0) {
            // A name that already ends in "_" has no backup name of its own.
            ShowFailure(TextFileError, backup);
            return JobFailed;
        }
        if (!OsMoveFile(job.sourcePath, backup)) {
            if (!AskOverwrite(backup)) return JobDeclined;
            OsDeleteFile(backup);
            if (!OsMoveFile(job.sourcePath, backup)) {
                // Without a backup the source is not touched.
                ShowFailure(TextFileError, backup);
                return JobFailed;
            }
        }
        snprintf(job.outputPath, sizeof job.outputPath, "%s", job.sourcePath);
        if (!OsCopyFile(resultFile, job.outputPath, false)) {
            ShowFailure(TextFileError, job.outputPath);
            OsMoveFile(backup, job.sourcePath);  // the source goes back under its own name
            return JobFailed;
        }
        return JobConverted;
    }
    if (!job.saveAsMode && Settings.n != 0) {
        // Beside the archive, under its name with ".mid".
        OsDeleteFile(job.sourcePath);
        snprintf(job.outputPath, sizeof job.outputPath, "%s", job.archivePath);
        size_t length = strlen(job.outputPath);
        memcpy(job.outputPath + length - 4, ".mid", 4);
        if (!OsCopyFile(resultFile, job.outputPath, false)) {
            ShowFailure(TextFileError, job.outputPath);
            return JobFailed;
        }
        return JobConverted;
    }
    if (!OsCopyFile(resultFile, job.outputPath, true)) {
        // Only a file in the way is worth a question; anything else is an error.
        if (!OsFileExists(job.outputPath)) {
            ShowFailure(TextFileError, job.outputPath);
            return JobFailed;
        }
        if (!AskOverwrite(job.outputPath)) return JobDeclined;
        if (!OsCopyFile(resultFile, job.outputPath, false)) {
            ShowFailure(TextFileError, job.outputPath);
            return JobFailed;
        }
    }
    if (job.sourceIsArchive) OsDeleteFile(job.sourcePath);
    return JobConverted;
}

// Both passes and the placement; the caller cleans up whatever way this ends.
JobOutcome ConvertThroughScratchFiles(JobState& job, const char* resultFile,
                                      const char* intermediateFile)
{
    FILE* source = OsIsDirectory(job.sourcePath) ? nullptr : fopen(job.sourcePath, "rb");
    if (source == nullptr) {
        ShowJobMessage(TextSourceMissing, Hooks.LoadText(TextSourceMissing), MessageError);
        return JobFailed;
    }
    fclose(source);

    ShowBusy();
    FillEngineOptions();
    ProgressSink = ReportProgress;
    int16_t result = RunFilterPass(job.sourcePath, intermediateFile);
    if (result != ResultSuccess) {
        ShowFailure(17 + result, FailedPath);
        return JobFailed;
    }
    int32_t sizeBefore = 0;
    if (FileSize(job.sourcePath, &sizeBefore)) Current.bytesBefore = sizeBefore;
    ShowBusy();
    result = RunCompactPass(intermediateFile, resultFile);
    if (result != ResultSuccess) {
        ShowFailure(17 + result, FailedPath);
        return JobFailed;
    }
    int32_t sizeAfter = 0;
    if (FileSize(resultFile, &sizeAfter)) Current.bytesAfter = sizeAfter;

    JobOutcome placed = PlaceResult(job, resultFile);
    if (placed != JobConverted) return placed;
    Current.outputPath = job.outputPath;
    if (Settings.comp == 1) ShowStatistics(sizeBefore, sizeAfter);
    if (Settings.play == 0) StartPlayer(job.outputPath);
    return JobConverted;
}

}  // namespace

void FormatStatistics(const char* format, int32_t before, int32_t after, char* out, size_t size)
{
    // Worked out in 64 bits: a file of more than 21 MB would overflow the percentage.
    long percent = before == 0 ? 0 : static_cast<long>(int64_t{after} * 100 / before);
    snprintf(out, size, format, static_cast<long>(after), static_cast<long>(before), percent,
             static_cast<long>(before - after));
}

void ShowJobMessage(int textId, const char* text, MessageKind kind)
{
    Current.message = text;
    Hooks.ShowMessage(textId, text, kind);
}

void ShowFailure(int textId, const char* path)
{
    char text[1024];
    int length = snprintf(text, sizeof text, Hooks.LoadText(textId), path);
    if (length >= 0 && static_cast<size_t>(length) < sizeof text)
        snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s",
                 Hooks.LoadText(TextConversionFailed));
    ShowJobMessage(TextConversionFailed, text, MessageInformation);
}

namespace {

JobOutcome RunJob(uintptr_t command, const char* foundName)
{
    JobState job = {};
    char directory[JobPathSize];
    if (!OsGetCurrentDirectory(directory, sizeof directory) ||
        !JoinPath(job.sourcePath, directory, foundName)) {
        // A path longer than the program's path buffers cannot be named exactly.
        ShowFailure(TextBadFileName, foundName);
        return JobFailed;
    }
    Current.sourcePath = job.sourcePath;

    job.saveAsMode = static_cast<uint16_t>(command) == IDM_CONVERT_AS;
    if (job.saveAsMode) {
        if (!Hooks.AskSaveName(job.sourcePath, job.outputPath, sizeof job.outputPath))
            return JobDeclined;
    } else if (Settings.n == 0) {
        if (Settings.newmiddir[0] == 0) {
            ShowJobMessage(TextNoFixedOutput, Hooks.LoadText(TextNoFixedOutput), MessageError);
            return JobFailed;
        }
        snprintf(job.outputPath, sizeof job.outputPath, "%s", Settings.newmiddir);
    }

    if (HasExtension(job.sourcePath, ".lzh")) {
        snprintf(job.archivePath, sizeof job.archivePath, "%s", job.sourcePath);
        if (ExtractMidiFromArchive(&job) == -1) return JobFailed;
    }

    char resultFile[JobPathSize] = {};
    char intermediateFile[JobPathSize] = {};
    JobOutcome outcome = JobFailed;
    if (!OsCreateScratchFile(WorkDirectory, "velkor", resultFile, sizeof resultFile) ||
        !OsCreateScratchFile(WorkDirectory, "velkor", intermediateFile, sizeof intermediateFile)) {
        ShowFailure(TextFileError, WorkDirectory);
    } else {
        outcome = ConvertThroughScratchFiles(job, resultFile, intermediateFile);
    }

    ReportProgress(0);
    if (resultFile[0] != 0) OsDeleteFile(resultFile);
    if (intermediateFile[0] != 0) OsDeleteFile(intermediateFile);
    if (job.extractionDirectory[0] != 0) OsRemoveDirectoryTree(job.extractionDirectory);
    return outcome;
}

}  // namespace

JobOutcome RunConversionJob(uintptr_t command, const char* foundName)
{
    Current = JobReport{};
    Current.sourcePath = foundName;
    Current.outcome = RunJob(command, foundName);
    if (Hooks.JobFinished != nullptr) Hooks.JobFinished(Current);
    return Current.outcome;
}
