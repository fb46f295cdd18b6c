#include "batch.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "platform.h"
#include "translation.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "parallel_run.h"

namespace {

using Identity = std::pair<uint64_t, uint64_t>;

FileResult Failure(const FileToConvert& file, const std::string& message, const BatchPlan& plan)
{
    FileResult result;
    JobReport report;
    report.outcome = JobFailed;
    report.message = message;
    result.printout.Err(std::string(ProgramName) + ": " + file.shownPath + ": " + message + "\n");
    AddFileLines(file.shownPath, report, plan.style, &result.printout);
    result.reports.push_back(report);
    return result;
}

// The result of an archive is MIDI, and is named so under -o DIR.
std::string OutputName(const std::string& relativePath)
{
    if (!IsArchiveName(relativePath)) return relativePath;
    return relativePath.substr(0, relativePath.size() - 4) + ".mid";
}

// Standard input into a file of the work directory, so that the job can read it as any
// file: named .lzh when it holds an LZH archive, else .mid.
bool ReadStandardInput(FileToConvert* file)
{
    if (TerminalSettings.stdinIsTerminal) {
        file->convert = false;
        file->problem = _("standard input is a terminal: name a file or give the data on a pipe");
        return false;
    }
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    file->directory = std::string(WorkDirectory) + "stdin";
    OsCreateDirectory(file->directory.c_str());
    file->directory += OsPathSeparator;
    std::vector<char> buffer(1 << 16);
    size_t got = fread(buffer.data(), 1, buffer.size(), stdin);
    // An LZH header: its size, a checksum, then the method "-lh5-" or the like.
    bool archive = got >= 7 && buffer[2] == '-' && buffer[3] == 'l' && buffer[6] == '-';
    file->name = archive ? "stdin.lzh" : "stdin.mid";
    file->relativeOutput = file->name;
    std::string path = file->directory + file->name;
    FILE* copy = OsOpenStream(path.c_str(), "wb");
    bool written = copy != nullptr;
    while (written && got > 0) {
        written = fwrite(buffer.data(), 1, got, copy) == got;
        got = fread(buffer.data(), 1, buffer.size(), stdin);
    }
    written = written && !ferror(stdin);
    if (copy != nullptr && fclose(copy) != 0) written = false;
    if (!written) {
        // The reason of the call that failed, before the clean-up makes calls of its own.
        std::string reason = OsErrorText(OsLastError());
        file->convert = false;
        file->problem =
            Printed(_("standard input cannot be copied into the work directory: %s"), reason);
    }
    return written;
}

bool StreamToStdout(const std::string& path)
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    FILE* result = OsOpenStream(path.c_str(), "rb");
    if (result == nullptr) return false;
    std::vector<char> buffer(1 << 16);
    bool written = true;
    size_t got;
    while (written && (got = fread(buffer.data(), 1, buffer.size(), result)) > 0)
        written = fwrite(buffer.data(), 1, got, stdout) == got;
    written = written && !ferror(result) && fflush(stdout) == 0;
    fclose(result);
    return written;
}

// Where -o puts the file's result; empty in place, for the fixed output file and for
// standard output.
std::string OutputPath(const FileToConvert& file, const BatchPlan& plan)
{
    if (ResultGoesToStdout(file, plan)) return "";
    if (!plan.outputDirectory.empty())
        return JoinPath(plan.outputDirectory, OutputName(file.relativeOutput));
    return plan.outputFile;
}

// Where the file's result lands. Two files of one run that land in one place must be done
// one after the other, in order, for the last one to stand there as it would at -j 1.
std::string Destination(const FileToConvert& file, const BatchPlan& plan)
{
    if (ResultGoesToStdout(file, plan)) return "-";
    if (plan.fixedOutput) return "fixed";
    std::string output = OutputPath(file, plan);
    if (!output.empty()) return output;
    std::string source = file.directory + file.name;
    return IsArchiveName(source) ? OutputName(source) : source;
}

// A folder a thread holds open while its files are converted: a tree's files come folder by
// folder, so each thread keeps the folder of its last file until the next file's differs,
// and lets it go when it ends.
struct HeldFolder {
    std::string directory;
    OsFolder folder = OsNoFolder;
    ~HeldFolder()
    {
        if (folder != OsNoFolder) OsCloseFolder(folder);
    }
};

thread_local HeldFolder& HeldSource = OsObjectOfThread<HeldFolder>();
thread_local HeldFolder& HeldOutput = OsObjectOfThread<HeldFolder>();

// Where reaching a folder stopped: the path of the folder that could not be opened, and
// whether a link or something other than a folder stands there.
struct ChainBreak {
    std::string path;
    bool replaced = false;
    bool missing = false;
    int error = 0;  // the system's reason
};

// Opens top (following links: the user named it) and then each folder of relative (ending
// with the separator) from the one before, each by open(parent, parentPath, name), so that no
// path is followed past top. OsNoFolder, with *broken told, when one cannot be opened.
template <typename OpenIn>
OsFolder OpenFolderChain(const std::string& top, const std::string& relative, OpenIn open,
                         ChainBreak* broken)
{
    OsFolder held = OsOpenFolder(top.c_str());
    std::string path = JoinPath(top, "");
    if (held == OsNoFolder) {
        broken->error = OsLastError();
        broken->path = path;
        broken->missing = !OsFileExists(top.c_str());
    }
    for (size_t start = 0; held != OsNoFolder && start < relative.size();) {
        size_t end = relative.find(OsPathSeparator, start);
        std::string name = relative.substr(start, end - start);
        OsFolder inside = open(held, path.c_str(), name.c_str());
        path += name + OsPathSeparator;
        if (inside == OsNoFolder) {
            broken->error = OsLastError();
            OsFileFacts facts;
            broken->path = path;
            if (OsGetFactsIn(held, DirectoryOf(path.c_str()).c_str(), name.c_str(), &facts))
                broken->replaced = facts.isLink || !facts.isDirectory;
            else
                broken->missing = true;
        }
        OsCloseFolder(held);
        held = inside;
        start = end + 1;
    }
    return held;
}

// Holds the folder of a file found in a tree open, reached again from the tree's top one
// folder at a time (through a link only with -L): a folder renamed or replaced since the walk
// is never entered by its path. OsNoFolder, with the reason in *problem, when the folder is
// not the one the walk found there any more.
OsFolder HoldFolderOf(const FileToConvert& file, std::string* problem)
{
    if (HeldSource.folder != OsNoFolder && HeldSource.directory == file.directory)
        return HeldSource.folder;
    if (HeldSource.folder != OsNoFolder) OsCloseFolder(HeldSource.folder);
    HeldSource.directory.clear();
    ChainBreak broken;
    OsFolder held = OpenFolderChain(
        file.treeTop, file.treeFolder,
        [&](OsFolder parent, const char* path, const char* name) {
            return OsOpenFolderIn(parent, path, name, file.followLinks);
        },
        &broken);
    OsFileFacts facts;
    if (held != OsNoFolder &&
        (!OsGetFolderFacts(held, &facts) || facts.device != file.folderDevice ||
         facts.node != file.folderNode)) {
        OsCloseFolder(held);
        held = OsNoFolder;
        broken.replaced = true;
    }
    HeldSource.folder = held;
    if (held == OsNoFolder) {
        std::string shownFolder =
            file.shownPath.substr(0, file.shownPath.size() - file.name.size());
        *problem = broken.replaced ? Printed(_("the folder %s was replaced during the run; "
                                               "nothing in it is converted"),
                                             shownFolder)
                                   : Printed(_("cannot enter the directory %s"), file.directory);
        return OsNoFolder;
    }
    HeldSource.directory = file.directory;
    return held;
}

// Holds the folder of -o DIR that the file's result goes into, made (unless in a dry run) and
// entered one folder at a time from DIR, through a link only with -L: a folder of the output
// that is, or turns into, a link leads no result out of DIR. OsNoFolder, with the reason in
// *problem, when it cannot be reached; in a dry run also, with no problem, when it is not
// there yet (the real run makes it).
OsFolder HoldOutputFolderOf(const FileToConvert& file, const BatchPlan& plan,
                            const std::string& output, std::string* problem)
{
    std::string directory = JoinPath(DirectoryOf(output.c_str()), "");
    if (HeldOutput.folder != OsNoFolder && HeldOutput.directory == directory)
        return HeldOutput.folder;
    if (HeldOutput.folder != OsNoFolder) OsCloseFolder(HeldOutput.folder);
    HeldOutput.directory.clear();
    const std::string top = JoinPath(plan.outputDirectory, "");
    if (!plan.dryRun && !OsCreateDirectories(top.c_str(), true)) {
        *problem =
            Printed(_("cannot create the directory %s: %s"), top, OsErrorText(OsLastError()));
        return HeldOutput.folder = OsNoFolder;
    }
    ChainBreak broken;
    OsFolder held = OpenFolderChain(
        top, directory.substr(top.size()),
        [&](OsFolder parent, const char* path, const char* name) {
            if (!plan.dryRun && !OsCreateFolderIn(parent, path, name)) return OsNoFolder;
            return OsOpenFolderIn(parent, path, name, file.followLinks);
        },
        &broken);
    HeldOutput.folder = held;
    if (held == OsNoFolder) {
        if (plan.dryRun && broken.missing) return OsNoFolder;
        *problem = broken.replaced
                       ? Printed(_("the folder %s of the output is a symbolic link or no folder; "
                                   "no result is placed through it (-L follows links)"),
                                 broken.path)
                       : Printed(_("cannot create the directory %s: %s"), broken.path,
                                 OsErrorText(broken.error));
        return OsNoFolder;
    }
    HeldOutput.directory = directory;
    return held;
}

}  // namespace

bool ResultGoesToStdout(const FileToConvert& file, const BatchPlan& plan)
{
    if (plan.toStdout) return true;
    // A result of standard input goes to standard output unless the user named a place.
    return file.fromStdin && plan.outputFile.empty() && plan.outputDirectory.empty() &&
           !plan.fixedOutput;
}

namespace {

// A reader of the output that has gone (velkor ... | head) takes the record with it: nothing
// more is told.
bool ReaderHasGone()
{
#ifdef SIGPIPE
    return OsInterruptSignal == SIGPIPE;
#else
    return false;
#endif
}

// A file converted in place that the run reached before, under this name or another (named
// twice, through a link, in two trees that overlap), is converted once: done again, it would
// convert the run's own result and take the source's backup for a file in the way.
void PassOverFilesReachedTwice(std::vector<FileToConvert>& files, const BatchPlan& plan)
{
    if (!plan.outputFile.empty() || !plan.outputDirectory.empty() || plan.fixedOutput) return;
    using Place = std::tuple<uint64_t, uint64_t, std::string>;  // the folder, and the name in it
    std::map<Place, const FileToConvert*> reached;
    std::map<std::string, Identity> folders;
    for (FileToConvert& file : files) {
        if (!file.convert || ResultGoesToStdout(file, plan)) continue;
        Place place;
        if (file.inTree && !file.followLinks) {
            place = {file.folderDevice, file.folderNode, file.name};  // no link, as walked
        } else {
            char resolved[PathBufferSize];
            std::string path = file.directory + file.name;
            if (!OsResolveLink(path.c_str(), resolved, sizeof resolved)) continue;
            std::string folder = DirectoryOf(resolved);
            auto known = folders.find(folder);
            if (known == folders.end()) {
                OsFileFacts facts;
                if (!OsGetFileFacts(folder.c_str(), &facts)) continue;
                known = folders.emplace(folder, Identity{facts.device, facts.node}).first;
            }
            place = {known->second.first, known->second.second, OsFileNamePart(resolved)};
        }
        auto [earlier, first] = reached.emplace(place, &file);
        if (first) continue;
        file.convert = false;
        file.noteOnly = true;
        const std::string& shown = earlier->second->shownPath;
        file.problem = shown == file.shownPath
                           ? std::string(_("named more than once; this run converts it once"))
                           : Printed(_("the same file as %s, which this run converts once"), shown);
    }
}

}  // namespace

bool StandsWhenStopped(const FileResult& result)
{
    if (result.deferred || ReaderHasGone()) return false;
    if (!result.counted) return true;
    for (const JobReport& report : result.reports)
        if (report.outcome != JobFailed || !report.message.empty()) return true;
    return false;
}

namespace {

// The lines of a job's accounts, each after what its job showed for it.
FileResult TellAccounts(const FileToConvert& file, const BatchPlan& plan,
                        std::vector<JobReport> reports, std::vector<Printout> printouts)
{
    bool toStdout = ResultGoesToStdout(file, plan);
    FileResult result;
    const bool several = reports.size() > 1;
    for (size_t i = 0; i < reports.size(); ++i) {
        JobReport& report = reports[i];
        Printout& printout = printouts[i];
        const std::string shown =
            report.member.empty() ? file.shownPath : file.shownPath + "/" + report.member;
        auto fail = [&](const std::string& message) {
            report.outcome = JobFailed;
            report.message = message;
            printout.Err(std::string(ProgramName) + ": " + shown + ": " + message + "\n");
        };
        if (toStdout && (report.outcome == JobConverted || report.outcome == JobUnchanged)) {
            if (several)
                fail(_("standard output takes one result, and the archive holds several MIDI "
                       "files"));
            else if (!plan.dryRun && !StreamToStdout(report.outputPath))
                fail(_("write error on standard output"));
            if (!plan.dryRun) OsDeleteFile(report.outputPath.c_str());
            report.outputPath.assign(1, '-');
        }
        for (Printout::Piece& piece : printout.pieces)
            result.printout.pieces.push_back(std::move(piece));
        AddFileLines(shown, report, plan.style, &result.printout);
        result.reports.push_back(report);
    }
    // Standard output carries the result: every line about it goes to standard error.
    if (toStdout) {
        for (Printout::Piece& piece : result.printout.pieces) piece.toStderr = true;
    }
    return result;
}

// The members of an archive whose questions were left for later.
std::vector<std::string> MembersLeftForLater(const FileResult& leftForLater)
{
    std::vector<std::string> members;
    for (size_t i = 0; i < leftForLater.accounts.size(); ++i)
        if (leftForLater.accountDeferred[i]) members.push_back(leftForLater.accounts[i].member);
    return members;
}

}  // namespace

FileResult ConvertOne(const FileToConvert& file, const BatchPlan& plan,
                      const std::set<std::string>* placedEarlier, const FileResult* leftForLater)
{
    if (file.noteOnly) {
        FileResult note;
        note.counted = false;
        if (!plan.style.quiet)
            note.printout.Err(std::string(ProgramName) + ": " + file.shownPath + ": " +
                              file.problem + "\n");
        return note;
    }
    if (!file.convert) return Failure(file, file.problem, plan);

    bool toStdout = ResultGoesToStdout(file, plan);
    std::string output = OutputPath(file, plan);
    if (output.size() >= PathBufferSize ||
        file.directory.size() + file.name.size() >= PathBufferSize)
        return Failure(file, _("the path is too long for the program"), plan);
    JobRequest request = RequestBySettings(file.directory + file.name);
    request.placedEarlier = placedEarlier;
    if (leftForLater != nullptr) request.onlyMembers = MembersLeftForLater(*leftForLater);
    if (file.fromStdin)
        request.shownAs.assign(1, '-');  // "-" itself trips a false warning of gcc 12
    if (toStdout) {
        request.placement = PlaceToStdout;
    } else if (!output.empty()) {
        request.placement = PlaceAtFile;
        request.destination = output;
    }
    if (!plan.outputDirectory.empty() && !toStdout) {
        std::string problem;
        OsFolder folder = HoldOutputFolderOf(file, plan, output, &problem);
        if (!problem.empty()) return Failure(file, problem, plan);
        request.outputFolder = folder;
        request.outputFolderPath = HeldOutput.directory;
    }
    if (file.inTree) {
        // In a tree the job works through the folder's descriptor, and a file that has turned
        // into a link since the walk is refused (the job would not open it either).
        std::string problem;
        OsFolder folder = HoldFolderOf(file, &problem);
        if (folder == OsNoFolder) return Failure(file, problem, plan);
        OsFileFacts facts;
        if (!file.followLinks &&
            OsGetFactsIn(folder, file.directory.c_str(), file.name.c_str(), &facts) && facts.isLink)
            return Failure(file, _("has turned into a symbolic link during the run; not followed"),
                           plan);
        request.folder = folder;
        request.folderPath = file.directory;
        request.followLinks = file.followLinks;
    }

    BeginFile(file.shownPath);
    JobResult job = RunConversionJob(Hooks, Policy, request);
    FileResult result;
    if (Terminal.deferred) {
        // A thread asks no question. Of an archive, the members that asked none stand: only
        // those that asked are converted again; a plain file is converted again whole.
        result.deferred = true;
        bool members = true;
        for (size_t i = 0; i < job.reports.size(); ++i)
            members = members && (!Terminal.accountDeferred[i] || !job.reports[i].member.empty());
        if (members) {
            result.accounts = std::move(job.reports);
            result.accountPrintouts = std::move(Terminal.accountPrintouts);
            result.accountDeferred = Terminal.accountDeferred;
        }
        return result;
    }
    if (leftForLater == nullptr || leftForLater->accounts.empty())
        return TellAccounts(file, plan, std::move(job.reports),
                            std::move(Terminal.accountPrintouts));
    // The members asked about now take the places of their accounts left for later.
    std::vector<JobReport> reports;
    std::vector<Printout> printouts;
    size_t next = 0;
    for (size_t i = 0; i < leftForLater->accounts.size(); ++i) {
        if (!leftForLater->accountDeferred[i]) {
            reports.push_back(leftForLater->accounts[i]);
            printouts.push_back(leftForLater->accountPrintouts[i]);
        } else if (next < job.reports.size()) {
            reports.push_back(std::move(job.reports[next]));
            printouts.push_back(std::move(Terminal.accountPrintouts[next]));
            ++next;
        }
    }
    return TellAccounts(file, plan, std::move(reports), std::move(printouts));
}

FileResult WhatStandsOf(const FileToConvert& file, const BatchPlan& plan,
                        const FileResult& leftForLater)
{
    if (leftForLater.accounts.empty()) return leftForLater;
    std::vector<JobReport> reports;
    std::vector<Printout> printouts;
    for (size_t i = 0; i < leftForLater.accounts.size(); ++i) {
        const JobReport& report = leftForLater.accounts[i];
        // As for a whole file: a member the stop cut short has no account.
        if (leftForLater.accountDeferred[i] ||
            (report.outcome == JobFailed && report.message.empty()))
            continue;
        reports.push_back(report);
        printouts.push_back(leftForLater.accountPrintouts[i]);
    }
    return TellAccounts(file, plan, std::move(reports), std::move(printouts));
}

int RunBatch(std::vector<FileToConvert>& files, const BatchPlan& plan)
{
    bool anyToStdout = false;
    bool sharedDestination = false;
    std::set<std::string> destinations;
    int convertible = 0;
    for (FileToConvert& file : files)
        if (file.convert && file.fromStdin) ReadStandardInput(&file);
    PassOverFilesReachedTwice(files, plan);
    for (FileToConvert& file : files) {
        if (!file.convert) continue;
        ++convertible;
        anyToStdout = anyToStdout || ResultGoesToStdout(file, plan);
        sharedDestination =
            sharedDestination || !destinations.insert(Destination(file, plan)).second;
    }

    RunTotals totals;
    // A dry run's files find in their way what the run's earlier files would have made. Files
    // that share a place are done one at a time, in order, so that this run alone sees them.
    std::set<std::string> placed;
    auto done = [&](const FileResult& result) {
        Print(result.printout);
        if (!result.counted) return;
        for (const JobReport& report : result.reports) {
            totals.Add(report);
            if (plan.dryRun && (report.outcome == JobConverted || report.outcome == JobUnchanged)) {
                if (!report.outputPath.empty()) placed.insert(report.outputPath);
                if (!report.backupPath.empty()) placed.insert(report.backupPath);
            }
        }
    };
    int jobs = plan.jobs == 0 ? OsProcessorCount() : plan.jobs;
    // Standard output takes one result at a time, in order; so does a shared destination.
    if (anyToStdout || sharedDestination) jobs = 1;
    if (jobs > convertible) jobs = convertible;
    if (jobs > 1) {
        ConvertInThreads(files, plan, jobs, done);
    } else {
        for (const FileToConvert& file : files) {
            FileResult result = ConvertOne(file, plan, &placed);
            // Asked to stop: the file in hand is told of only when it was done with.
            if (OsInterruptSignal == 0 || StandsWhenStopped(result)) done(result);
            if (OsInterruptSignal != 0) break;
        }
    }

    // A run that was stopped says so, after the files it had done.
    bool stopped = OsInterruptSignal != 0;
    if (ReaderHasGone()) {
        ClearProgressBar();
        return 1;
    }
    Printout total;
    AddTotalLines(totals, plan.style, stopped, &total);
    if (anyToStdout) {
        for (Printout::Piece& piece : total.pieces) piece.toStderr = true;
    }
    Print(total);
    ClearProgressBar();
    return totals.AllConverted() && !stopped ? 0 : 1;
}
