// velkor: the command-line face of the program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "command_line.h"
#include "compare_command.h"
#include "config_command.h"
#include "engine.h"
#include "file_list.h"
#include "job.h"
#include "platform.h"
#include "render_check.h"
#include "setting_keys.h"
#include "settings.h"
#include "terminal_front_end.h"
#include "translation.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitUsage = 2;

void SetRule(const std::string& rule, bool on)
{
    StoreSettingValue(*FindRuleKey(rule.c_str()), on ? "on" : "off", &Settings, nullptr);
}

// The settings of this run: the file's, changed by the options given.
bool ApplyRunOptions(const CommandLine& line)
{
    // The preset first, so that --off takes a rule back out of it.
    if (line.best) SetFlag(&Settings, &SettingsRecord::best, true);
    ApplyBestPreset(&Settings);
    SetFlag(&Settings, &SettingsRecord::best, false);
    for (const std::string& rule : line.rulesOn) SetRule(rule, true);
    for (const std::string& rule : line.rulesOff) SetRule(rule, false);
    if (line.releaseMilliseconds >= 0) Settings.release = line.releaseMilliseconds;
    if (line.workMemoryMiB >= 0) Settings.workmemory = line.workMemoryMiB;
    if (line.play != 0) SetFlag(&Settings, &SettingsRecord::play, line.play > 0);
    const char* problem = nullptr;
    if (!line.player.empty() && !StoreSettingValue(*FindSettingKey("playerfile"),
                                                   line.player.c_str(), &Settings, &problem)) {
        UsageError(Printed(_(problem), "--play"));
        return false;
    }
    if (line.stats != 0) SetFlag(&Settings, &SettingsRecord::comp, line.stats > 0);
    if (line.fixedOutput && !StoreSettingValue(*FindSettingKey("newmiddir"), line.fixedFile.c_str(),
                                               &Settings, &problem)) {
        UsageError(Printed(_(problem), "--fixed"));
        return false;
    }
    if (line.fixedOutput) SetFlag(&Settings, &SettingsRecord::n, true);
    return true;
}

OutputStyle StyleOf(const CommandLine& line)
{
    OutputStyle style;
    style.json = line.json;
    style.quiet = line.quiet;
    style.verbose = line.verbose;
    style.stats = FlagIsOn(Settings, &SettingsRecord::comp);
    style.report = line.report;
    for (const std::string& rule : AllRules()) {
        if (SettingIsOn(*FindRuleKey(rule.c_str()), Settings)) style.rules.push_back(rule);
    }
    return style;
}

// What the job does beyond converting: the backup, the times, a dry run, the check.
void SetJobPolicy(const CommandLine& line)
{
    Policy.backup = line.backup;
    // A result that is not smaller leaves the source as it is in place, and is written as the
    // source's bytes where the user asked for it.
    Policy.keepWhenNotSmaller = true;
    Policy.copyWhenNotSmaller = true;
    Policy.preserveTimes = line.preserve;
    Policy.dryRun = line.dryRun;
    Policy.verify =
        line.verify > 0 || (line.verify == 0 && FlagIsOn(Settings, &SettingsRecord::verify));
    Policy.keepWordsOfSongs = true;
    Policy.render = line.renderCheck ? RenderAlike : nullptr;
    Policy.soundFont = FindSoundFont(line.soundFont.c_str());
}

// Where -o sends the results: a file, or a directory when several files are converted or
// with -r. False after a usage error.
bool SettleOutput(const CommandLine& line, int convertible, BatchPlan* plan)
{
    if (line.output.empty() || line.toStdout) return true;
    std::string output;
    if (!MakeAbsolute(line.output, &output)) {
        UsageError(_("the current directory cannot be read"));
        return false;
    }
    if (OsIsDirectory(output.c_str()) || line.recursive) {
        plan->outputDirectory = output;
        Policy.outputFolderIsNew = !OsFileExists(output.c_str());
        return true;
    }
    if (convertible > 1) {
        UsageError(Printed(_("several files to convert: -o %s must be a directory"), line.output));
        return false;
    }
    if (!OsIsDirectory(DirectoryOf(output.c_str()).c_str())) {
        UsageError(Printed(_("the directory of -o %s does not exist"), line.output));
        return false;
    }
    plan->outputFile = output;
    return true;
}

// -o naming the one file converted is that file converted in place, with its backup.
void TakeOutputOverSourceAsInPlace(const std::vector<FileToConvert>& files, BatchPlan* plan)
{
    OsFileInfo output, source;
    if (plan->outputFile.empty() || !OsGetPathInfo(plan->outputFile.c_str(), &output)) return;
    for (const FileToConvert& file : files) {
        if (!file.convert || file.fromStdin) continue;
        if (OsGetPathInfo((file.directory + file.name).c_str(), &source) &&
            source.volume == output.volume && source.index == output.index)
            plan->outputFile.clear();
    }
}

// --all reaches past the rules that keep the sound: a user at a terminal is told once what it
// removes. Scripts, which chose their options, get their output as before.
void TellRemovingRulesOfAll(const CommandLine& line)
{
    if (!line.all || line.quiet || line.json || !OsIsTerminal(2)) return;
    std::string removed;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group != SettingGroup::Rule || KeepsSound(key) || !SettingIsOn(key, Settings))
            continue;
        removed +=
            (removed.empty() ? "" : ", ") + std::string(key.name) + " (" + _(key.removes) + ")";
    }
    if (removed.empty()) return;
    PrintTo(stderr, "%s: %s\n", ProgramName,
            Printed(_("--all also removes from every file: %s; --best keeps the sound"), removed));
}

int RunConvert(const CommandLine& line)
{
    if (!ApplyRunOptions(line)) return ExitUsage;
    TellRemovingRulesOfAll(line);
    int stdinPaths = 0;
    for (const std::string& path : line.paths) stdinPaths += path == "-" ? 1 : 0;
    if (stdinPaths > 1) return UsageError(_("standard input (-) can be named only once"));

    FileSearch search;
    search.recursive = line.recursive;
    search.dereference = line.dereference;
    // Results written into a folder inside a tree are not converted again by the next run.
    if (!line.output.empty() && !line.toStdout && !MakeAbsolute(line.output, &search.outputFolder))
        search.outputFolder.clear();
    std::vector<FileToConvert> files = FindFilesToConvert(line.paths, search);

    BatchPlan plan;
    plan.toStdout = line.toStdout;
    plan.fixedOutput = line.fixedOutput;
    plan.dryRun = line.dryRun;
    plan.jobs = line.jobs;
    plan.style = StyleOf(line);
    int convertible = 0, toStdout = 0;
    for (const FileToConvert& file : files) {
        if (!file.convert) continue;
        ++convertible;
        if (ResultGoesToStdout(file, plan)) ++toStdout;
    }
    if (!SettleOutput(line, convertible, &plan)) return ExitUsage;
    TakeOutputOverSourceAsInPlace(files, &plan);
    if (toStdout > 1) return UsageError(_("standard output takes the result of one file only"));
    // As a compressor does: binary data goes to a terminal only when forced.
    if (toStdout > 0 && !line.dryRun && !line.force && OsIsTerminal(1))
        return UsageError(_("MIDI data is not written to a terminal (-f forces it)"));

    SetJobPolicy(line);
    plan.style.verify = Policy.verify;
    TerminalSettings.overwrite = line.overwrite;
    TerminalSettings.jsonOutput = line.json;
    InstallTerminalHooks(!line.quiet);
    ClaimWorkDirectory();
    int status = RunBatch(files, plan);
    ReleaseWorkDirectory();
    return status;
}

// A write error on standard output (a full disk, a closed pipe) is an error of the run.
int FinishOutput(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout) || fclose(stdout) != 0) {
#ifdef SIGPIPE
        // The reader has gone and the run stopped for it: nothing to tell, as for any signal.
        if (OsInterruptSignal == SIGPIPE) return status;
#endif
        PrintTo(stderr, "%s: %s: %s\n", ProgramName, _("write error"), strerror(errno));
        return ExitUsage;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every name a user can give or a folder can hold, Hangul and emoji as well as Japanese,
    // and not only those of the system code page.
    OsUseUtf8();
    std::vector<std::string> arguments = OsProgramArguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments) words.push_back(argument.data());
    words.push_back(nullptr);
    SetUpTranslation();
    CommandLine line;
    if (!ParseCommandLine(static_cast<int>(arguments.size()), words.data(), &line))
        return FinishOutput(ExitUsage);
    if (line.help) {
        PrintHelp();
        return FinishOutput(ExitConverted);
    }
    if (line.version) {
        PrintVersion();
        return FinishOutput(ExitConverted);
    }
    if (!line.iniFile.empty()) {
        std::string ini;
        if (!MakeAbsolute(line.iniFile, &ini) || !SetSettingsFileOverride(ini.c_str()))
            return FinishOutput(UsageError(_("the settings file's path is too long")));
    }
    if (line.config) return FinishOutput(RunConfigCommand(line.configArguments));
    if (line.compare) {
        CompareRequest request = {line.paths[0], line.paths[1],    line.json,
                                  line.quiet,    line.renderCheck, line.soundFont};
        return FinishOutput(RunCompareCommand(request));
    }
    LoadSettings();
    // Ctrl-C, kill, a closed terminal and a reader of the output that has gone stop the run
    // between two steps, with nothing left behind; the exit status says which signal it was,
    // as the shell's would.
    OsInstallInterruptHandlers(nullptr);
    int status = FinishOutput(RunConvert(line));
    return OsInterruptSignal != 0 ? 128 + OsInterruptSignal : status;
}
