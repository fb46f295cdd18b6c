#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "setting_keys.h"
#include "settings.h"

namespace {

// The rules --all switches on, in the order of the settings table.
std::vector<std::string> AllRules()
{
    std::vector<std::string> rules;
    for (size_t i = 0; i < SettingKeyCount; ++i)
        if (SettingKeys[i].group == SettingGroup::Rule) rules.push_back(SettingKeys[i].name);
    return rules;
}

bool SplitRules(const std::string& list, std::vector<std::string>* rules, std::string* error)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string name =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (FindRuleKey(name.c_str()) == nullptr) {
            std::string rules;
            for (const std::string& rule : AllRules()) rules += (rules.empty() ? "" : ", ") + rule;
            *error = "unknown rule '" + name + "' (rules: " + rules + ")";
            return false;
        }
        rules->push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, CommandLine* line, std::string* error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* option, std::string* out) {
            size_t length = strlen(option);
            if (arg.size() > length && arg.compare(0, length, option) == 0 && arg[length] == '=') {
                *out = arg.substr(length + 1);
                return true;
            }
            if (arg != option) return false;
            if (i + 1 >= argc) {
                *error = std::string("option ") + option + " needs a value";
                return true;
            }
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (line->config) {
            // Everything after "config" is its own: a value such as -1 is no option.
            line->configArguments.push_back(arg);
        } else if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (line->paths.empty() && arg == "config" && !optionsEnded) {
                line->config = true;
            } else {
                line->paths.push_back(arg);
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            line->help = true;
        } else if (arg == "--version") {
            line->version = true;
        } else if (value("--ini", &text)) {
            line->iniFile = text;
        } else if (value("-o", &text) || value("--output", &text)) {
            line->output = text;
        } else if (value("--fixed", &text)) {
            line->fixedOutput = true;
            line->fixedFile = text;
        } else if (value("--on", &text)) {
            if (error->empty() && !SplitRules(text, &line->rulesOn, error)) return false;
        } else if (value("--off", &text)) {
            if (error->empty() && !SplitRules(text, &line->rulesOff, error)) return false;
        } else if (arg == "--all") {
            for (const std::string& rule : AllRules()) line->rulesOn.push_back(rule);
        } else if (arg == "--play") {
            line->play = 1;
        } else if (arg.compare(0, 7, "--play=") == 0) {
            line->play = 1;
            line->player = arg.substr(7);
        } else if (arg == "--no-play") {
            line->play = -1;
        } else if (arg == "--stats") {
            line->stats = 1;
        } else if (arg == "--no-stats") {
            line->stats = -1;
        } else if (arg == "-y" || arg == "--yes") {
            line->overwrite = OverwriteAnswer::Yes;
        } else if (arg == "-n" || arg == "--no") {
            line->overwrite = OverwriteAnswer::No;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
        if (!error->empty()) return false;
    }
    if (line->help || line->version) return true;
    if (line->config) return true;
    if (line->paths.empty()) {
        *error = "no file named";
        return false;
    }
    if (!line->output.empty() && line->fixedOutput) {
        *error = "-o and --fixed cannot be used together";
        return false;
    }
    return true;
}

void PrintHelp()
{
    fputs("Usage: velkor [OPTIONS] PATH...\n"
          "       velkor [--ini FILE] config [KEY [VALUE]]\n"
          "\n"
          "Makes Standard MIDI Files smaller without changing how they sound: deletes\n"
          "redundant events, writes others in shorter forms and applies running status.\n"
          "Each PATH names a .mid file, or an LZH archive (.lzh) whose first .mid member is\n"
          "converted; the name part may hold the wildcards * and ?, and every match is\n"
          "converted in name order. Without -o or --fixed the result replaces the source,\n"
          "which is kept as a backup whose name ends in '_' (song.mid -> song.mi_); the\n"
          "result of an archive x.lzh is written beside it as x.mid.\n"
          "\n"
          "Options:\n"
          "  -o, --output FILE   write the result to FILE; with several matches FILE must be\n"
          "                      an existing directory, and each result keeps its name there\n"
          "      --fixed FILE    write every result to FILE, leaving the sources as they are\n"
          "      --on RULES      switch rules on for this run (a comma-separated list)\n"
          "      --off RULES     switch rules off for this run\n"
          "      --all           switch every rule on for this run\n"
          "      --play[=PLAYER] start a player on each result (PLAYER, else the player of\n"
          "                      the settings, else the program associated with MIDI files)\n"
          "      --no-play       start no player\n"
          "      --stats         show the size statistics of each conversion (the default)\n"
          "      --no-stats      do not show them\n"
          "  -y, --yes           overwrite a file that is in the way without asking\n"
          "  -n, --no            never overwrite a file that is in the way\n"
          "                      (without either: ask on a terminal; otherwise No)\n"
          "      --ini FILE      read the settings from FILE instead of\n",
          stdout);
    printf("                      %s\n", SettingsFileDescription);
    fputs("  -h, --help          show this help\n"
          "      --version       show the version\n"
          "\n"
          "Rules:\n",
          stdout);
    for (size_t i = 0; i < SettingKeyCount; ++i)
        if (SettingKeys[i].group == SettingGroup::Rule)
            printf("  %-11s %s\n", SettingKeys[i].name, SettingKeys[i].meaning);
    fputs("\n"
          "config lists every setting with its value, config KEY prints one, and\n"
          "config KEY VALUE stores one in the settings file at once (on or off for\n"
          "flags, a number for the window's position, a path or a player command).\n"
          "\n"
          "Exit status: 0 when every file was converted, 1 when any was not, 2 for a usage\n"
          "error. Messages go to standard error, the statistics to standard output.\n",
          stdout);
}
