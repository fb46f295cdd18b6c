// One conversion job: from a file the user named to a placed, compacted result.
//
// The job never talks to a window or a terminal. Everything the user sees or answers goes
// through the FrontEndHooks table, which each front end (the Windows shell, the command line,
// the tests) fills at start-up.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine.h"
#include "platform.h"
#include "render_check.h"
#include "verify.h"

// Kinds of message box, matching the icons the Windows shell shows.
enum MessageKind : int {
    MessageError,        // an error the user must read
    MessageInformation,  // statistics and failed passes
};

struct JobReport;

struct FrontEndHooks {
    // Shows one message to the user. textId is the number of the program's string the text
    // was built from; text is that string with its blanks filled in.
    void (*ShowMessage)(int textId, const char* text, MessageKind kind);
    // Asks question 7 ("file is in the way, overwrite?") about path; true means Yes.
    bool (*AskOverwrite)(const char* text, const char* path);
    // In a dry run, in place of AskOverwrite: the answer the front end would give about path
    // without asking (an answer given beforehand), telling the user what a real run would ask
    // where that answer would be the user's own. May be left null: a dry run then takes every
    // question as answered No.
    bool (*PredictOverwrite)(const char* text, const char* path);
    // Asks for the name to save the result of initialPath under, before its job starts (the
    // convert command's save-as). Writes the chosen path into chosen (a buffer of chosenSize
    // bytes); false means the user cancelled. May be left null by a front end that names its
    // outputs itself.
    bool (*AskSaveName)(const char* initialPath, char* chosen, int chosenSize);
    // Moves the progress display to position 0..100.
    void (*ShowProgress)(int16_t position);
    // Tells the user that work is going on (the wait cursor).
    void (*ShowBusy)();
    // The text of the program's string textId, in the encoding the front end shows. Returns
    // an empty text for an unknown id.
    const char* (*LoadText)(int textId);
    // The window that owns what the archive library shows; null without a window.
    void* owner;
    // Told how each job ended, after everything it showed; may be left null. A job on an
    // archive ends once for every member it converts, and once for each kind of member it
    // passed over.
    void (*JobFinished)(const JobReport& report);
    // Told the name of the archive member whose conversion begins, before anything is shown
    // about it; may be left null.
    void (*MemberStarted)(const char* member);
    // The words of the check (how a result differs) in the user's language, in the encoding
    // the front end shows; may be left null, and the check speaks English.
    TranslateText TranslateCheck;
};

// The per-instance scratch directory, ending with the path separator: the scratch files of
// every conversion and the members extracted from archives go there. Set by
// ClaimWorkDirectory; until then, and when no name could be claimed, it holds the system's
// temporary directory itself.
extern char WorkDirectory[PathBufferSize];
extern bool WorkDirectoryClaimed;

// Claims the first free name velkortmp0 to velkortmp999 in the temporary directory as the
// WorkDirectory, and holds the lock of velkortmpN.lock beside it while the program runs.
// First removes what runs that were killed left behind: the work directories whose lock
// nobody holds, and the partial files those runs had made beside their destinations. False
// when no name could be claimed.
bool ClaimWorkDirectory();

// Deletes the claimed WorkDirectory with everything in it, any partial file of this run that
// still stands, and the lock file; the temporary directory itself is never deleted.
void ReleaseWorkDirectory();

// How one job ended.
enum JobOutcome : int {
    JobConverted,  // the result is in place (with Policy.dryRun: it was made, and not placed)
    JobDeclined,   // the user cancelled the save dialog or answered No: nothing changed
    JobFailed,     // a message told the user what went wrong; no result was placed
    JobUnchanged,  // the result was not smaller: in place the source was left as it was,
                   // elsewhere (with Policy.copyWhenNotSmaller) its bytes were written
};

// One job's account, for front ends that sum up or print results of their own.
struct JobReport {
    JobOutcome outcome = JobFailed;
    std::string sourcePath;         // the file named, in full (the archive, for an archive)
    std::string member;             // the archive's member this account is about; empty for a
                                    // plain file and for the members an archive passed over
    std::string outputPath;         // where the result was placed (with Policy.dryRun: where it
                                    // would have been); empty when nothing was
    std::string backupPath;         // where the source was kept (with Policy.dryRun: where it
                                    // would have been); empty when no backup was made
    int64_t bytesBefore = -1;       // size of the file converted; -1 when the passes did not run
    int64_t bytesAfter = -1;        // size of the result; -1 when there is none
    ConversionReport savings = {};  // what each kind of reduction saved, once the passes ran
    std::string difference;         // with Policy.verify, the first way the result differs from its
                                    // source: "track T, tick N: what", in English whatever the
                                    // user's language; empty when none was found
    int differenceTrack = -1;       // and the track and tick it names, -1 for none
    int64_t differenceTick = -1;
    VerifyRemoved removed = {};  // with Policy.verify, what the result lacks by a removing rule
    std::string message;         // the last error or failure shown for this job, else empty
    std::string reason;          // the system's reason for a failed file call, else empty
};

// What a front end may ask of every job. The Windows program leaves the defaults, which are
// the program's own behaviour; the command line sets them from its options.
enum BackupControl : int {
    BackupSimple,    // song.mid is kept as song.mi_; an existing one is replaced only on Yes
    BackupNumbered,  // song.mi_.~1~, song.mi_.~2~, ...: never replacing one
    BackupNone,      // no backup
    BackupExisting,  // numbered where a numbered backup of the file exists already, else simple
};

struct JobPolicy {
    BackupControl backup = BackupSimple;
    bool keepWhenNotSmaller = false;  // in place: a result not smaller leaves the source
    bool copyWhenNotSmaller = false;  // elsewhere: a result not smaller is the source's bytes
    bool preserveTimes = false;       // the result takes the source's access and modification times
    bool dryRun = false;              // convert and report, place nothing
    bool verify = false;              // check the result before it is placed
    // With verify, the render check of a front end that offers it (RenderAlike): source and
    // result rendered, the audio must be the same. Null: no render.
    RenderOutcome (*render)(const char* first, const char* second, const char* soundFont,
                            DifferenceWords* what, int releaseMilliseconds) = nullptr;
    std::string soundFont;  // the SoundFont of the render check
    // Results go into a folder that was not there when the run began: nothing stands under
    // their names yet but what another program puts there meanwhile, which placing finds.
    bool outputFolderIsNew = false;
    // deltext leaves lyrics, karaoke text and copyright notices alone unless dellyrics is on,
    // as the command line has it; otherwise (the Windows program) deltext deletes them too.
    bool keepWordsOfSongs = false;
    // The calls the passes make on files; null for the C library's, opening files as the job
    // checked the source (OsOpenStream).
    const EngineFileCalls* engineFiles = nullptr;
};

// Where a job puts its result.
enum JobPlacement : int {
    // Over the source, which is kept as a backup; the result of an archive beside it instead,
    // x.lzh giving x.mid, which is replaced without a question.
    PlaceInPlace,
    // At the request's destination (a save name, the fixed output file, an output the user
    // named), asked about when a file is in the way. An empty destination is a fixed output
    // file the settings do not name: nothing is converted.
    PlaceAtFile,
    // Into a scratch file of the work directory, which the report's outputPath names: the front
    // end copies it to standard output and deletes it.
    PlaceToStdout,
};

// What a front end asks of one job.
struct JobRequest {
    // The file to convert, as a path that names it from here on (it is used as it stands).
    std::string source;
    // How messages name the file ("-" for standard input); empty: as source.
    std::string shownAs;
    JobPlacement placement = PlaceInPlace;
    std::string destination;  // with PlaceAtFile, the result's path
    // A file found in a tree: the folder that holds it, open, and that folder's path. The
    // job reaches every file of the folder through it, following a link there only with
    // followLinks.
    OsFolder folder = OsNoFolder;
    std::string folderPath;
    bool followLinks = false;
    // The folder the result goes into, open (OsNoFolder: reached by its path), and that
    // folder's path: the result is made and placed through it. A link to a file there is
    // replaced, never written through.
    OsFolder outputFolder = OsNoFolder;
    std::string outputFolderPath;
    // Of an archive, the members to convert, when not all: an earlier job on it converted the
    // others and told of what it passed over. A member named here that the archive no longer
    // holds is told as missing.
    std::vector<std::string> onlyMembers;
    // For a dry run, the files the run's earlier jobs would have made by now (results and
    // backups): each stands in the way as the real run would find it. May be null.
    const std::set<std::string>* placedEarlier = nullptr;
};

// How a job ended.
struct JobResult {
    // That of the first account that was not converted, else converted.
    JobOutcome outcome = JobFailed;
    // Every account, in the order the front end was told them (JobFinished).
    std::vector<JobReport> reports;
};

// Converts the file a request names and places its result. An archive's MIDI members are all
// converted: one alone gives x.lzh's result x.mid, several each a result named after the
// member (x.song.mid, and likewise from an output file's name).
JobResult RunConversionJob(const FrontEndHooks& hooks, const JobPolicy& policy,
                           const JobRequest& request);

// The request of the program's own convert command for source: in place, or at the fixed
// output file when the settings ask for one.
JobRequest RequestBySettings(const std::string& source);

// The files a path names: its directory part, and the names in that directory that match its
// name part, whose wildcards are * and ?, in name order. False when the directory cannot be
// read.
bool FindConvertMatches(const char* pathText, std::string* directory,
                        std::vector<std::string>* names);

// What a convert command did over the matches of one path.
struct ConvertCommandTally {
    int matches = 0;
    int converted = 0;
};

// The convert command over one path: one job for every match, in name order, each as the
// settings place it or, with saveAs, under the name the user chooses for it (AskSaveName)
// before its job starts; a match whose save dialog was cancelled is left alone. Stops early
// when the program is asked to stop (OsInterruptSignal). beforeEachJob, when not null, is told
// each match's name and number (from 1) first.
ConvertCommandTally RunConvertCommand(const FrontEndHooks& hooks, const JobPolicy& policy,
                                      bool saveAs, const char* pathText,
                                      void (*beforeEachJob)(const char* name, int number,
                                                            int count));
