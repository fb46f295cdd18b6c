// velkor: the command-line face of the program.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "engine.h"
#include "config_command.h"
#include "job.h"
#include "message_texts.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"
#include "terminal_front_end.h"

namespace {

constexpr int ExitConverted = 0;
constexpr int ExitNotConverted = 1;
constexpr int ExitUsage = 2;

int UsageError(const std::string& message)
{
    fprintf(stderr, "velkor: %s\nTry 'velkor --help' for more information.\n", message.c_str());
    return ExitUsage;
}

// A path the user typed, made absolute: the convert command changes the current directory.
bool Absolute(const std::string& path, std::string* out)
{
    bool rooted =
        !path.empty() && (OsIsPathSeparator(path[0]) || (path.size() > 1 && path[1] == ':'));
    if (rooted) {
        *out = path;
        return true;
    }
    char current[OsPathBufferSize];
    if (!OsGetCurrentDirectory(current, sizeof current) ||
        !OsAppendSeparator(current, sizeof current))
        return false;
    *out = std::string(current) + path;
    return out->size() < OsPathBufferSize;
}

bool SetText(char (&field)[SettingsTextSize], const std::string& value)
{
    if (value.size() >= SettingsTextSize) return false;
    snprintf(field, sizeof field, "%s", value.c_str());
    return true;
}

void SetRule(const std::string& rule, bool on)
{
    StoreSettingValue(*FindRuleKey(rule.c_str()), on ? "on" : "off", &Settings, nullptr);
}

// The settings of this run: the file's, changed by the options given.
bool ApplyRunOptions(const CommandLine& line, std::string* error)
{
    for (const std::string& rule : line.rulesOn) SetRule(rule, true);
    for (const std::string& rule : line.rulesOff) SetRule(rule, false);
    if (line.play != 0) Settings.play = line.play > 0 ? 0 : -1;
    const char* problem = nullptr;
    if (!line.player.empty() && !StoreSettingValue(*FindSettingKey("playerfile"),
                                                   line.player.c_str(), &Settings, &problem)) {
        *error = std::string("--play: the player ") + problem;
        return false;
    }
    if (line.stats != 0) Settings.comp = line.stats > 0 ? 1 : 0;
    if (line.fixedOutput) {
        std::string fixed;
        if (line.fixedFile.empty() || !Absolute(line.fixedFile, &fixed) ||
            !SetText(Settings.newmiddir, fixed)) {
            *error = "--fixed needs a file path of at most 259 bytes";
            return false;
        }
        Settings.n = 0;
    }
    return true;
}

int RunConvert(const CommandLine& line)
{
    std::string error;
    if (!ApplyRunOptions(line, &error)) return UsageError(error);

    char startDirectory[OsPathBufferSize];
    if (!OsGetCurrentDirectory(startDirectory, sizeof startDirectory)) {
        fprintf(stderr, "velkor: the current directory cannot be read\n");
        return ExitNotConverted;
    }
    int totalMatches = 0;
    for (const std::string& path : line.paths) {
        std::string directory;
        std::vector<std::string> names;
        if (FindConvertMatches(path.c_str(), &directory, &names))
            totalMatches += static_cast<int>(names.size());
    }
    uintptr_t command = IDM_CONVERT;
    if (!line.output.empty()) {
        command = IDM_CONVERT_AS;
        if (!Absolute(line.output, &Terminal.output))
            return UsageError("the output path is too long");
        Terminal.outputIsDirectory = OsIsDirectory(Terminal.output.c_str());
        if (totalMatches > 1 && !Terminal.outputIsDirectory)
            return UsageError("several files match: -o " + line.output +
                              " must be an existing directory");
        if (!Terminal.outputIsDirectory) {
            std::string parent =
                Terminal.output.substr(0, Terminal.output.find_last_of(OsPathSeparator) + 1);
            if (!parent.empty() && !OsIsDirectory(parent.c_str()))
                return UsageError("the directory of -o " + line.output + " does not exist");
        }
    }
    Terminal.overwrite = line.overwrite;

    ClaimWorkDirectory();
    bool everyFileConverted = true;
    for (const std::string& path : line.paths) {
        OsSetCurrentDirectory(startDirectory);
        ConvertCommandTally tally = RunConvertCommand(command, path.c_str(), AnnounceJob);
        if (tally.matches == 0)
            fprintf(stderr, "velkor: %s: %s\n", path.c_str(), Hooks.LoadText(TextSourceMissing));
        everyFileConverted =
            everyFileConverted && tally.matches > 0 && tally.converted == tally.matches;
    }
    OsSetCurrentDirectory(startDirectory);
    ReleaseWorkDirectory();
    return everyFileConverted ? ExitConverted : ExitNotConverted;
}

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, &line, &error)) return UsageError(error);
    if (line.help) {
        PrintHelp();
        return ExitConverted;
    }
    if (line.version) {
        puts("Velkor v1.10");
        return ExitConverted;
    }
    if (!line.iniFile.empty()) {
        std::string ini;
        if (!Absolute(line.iniFile, &ini) || !SetSettingsFileOverride(ini.c_str()))
            return UsageError("the settings file's path is too long");
    }
    if (line.config) return RunConfigCommand(line.configArguments);
    LoadSettings();
    InstallTerminalHooks();
    // Ctrl-C, kill and a closed terminal stop the run between two steps, with nothing left
    // behind; the exit status says which signal it was, as the shell's would.
    OsInstallInterruptHandlers(&CancelPass);
    int status = RunConvert(line);
    return OsInterruptSignal != 0 ? 128 + OsInterruptSignal : status;
}
