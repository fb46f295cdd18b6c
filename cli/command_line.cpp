/*
 * Turns the program's arguments into a filled-in CommandLine and prints the help, version and
 * usage texts. ParseCommandLine runs getopt_long in a loop, hands each option to ReadOption and
 * gathers operands itself, then lets CheckCombinations judge the whole, since options may come in
 * any order. A failed step has already told its reason through UsageError and returns false, so a
 * caller has nothing more to print. The names of rules come from the SettingKeys table, which
 * serves the checks of --on and --off, the list behind --all and the help alike.
 */
#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_check.h"
#include "setting_keys.h"
#include "settings.h"
#include "translation.h"
#include "velkor_version.h"

#ifdef _WIN32
// The name begins the messages of UsageError, stands in the help, and is given to getopt_long in
// place of argv[0], so it is the same wherever the program speaks of itself.
const char ProgramName[] = "velkor-cli";
#else
const char ProgramName[] = "velkor";
#endif

// The names in the order of the SettingKeys table, built anew at each call. The table also holds
// settings that are no rules, hence the filter on the group.
std::vector<std::string> AllRules()
{
    std::vector<std::string> rules;
    for (size_t i = 0; i < SettingKeyCount; ++i)
        if (SettingKeys[i].group == SettingGroup::Rule) rules.push_back(SettingKeys[i].name);
    return rules;
}

namespace {

// Long options without a short one.
enum : int {
    // The numbering starts above the value of any character, so that these codes and the letters
    // of the short options can share the one switch of ReadOption without meeting.
    OptionFixed = 256,
    OptionOn,
    OptionOff,
    OptionAll,
    OptionBackup,
    OptionDryRun,
    OptionVerify,
    OptionNoVerify,
    OptionReport,
    OptionJson,
    OptionPlay,
    OptionNoPlay,
    OptionStats,
    OptionNoStats,
    OptionIni,
    OptionBest,
    OptionRelease,
    OptionWorkMemory,
    OptionSoundFont,
};

// With a null flag in the third place, getopt_long returns the fourth: a letter leads to the same
// case as the short option, an Option code to its own. An optional argument is taken only when
// joined by "=": "--backup numbered" leaves "numbered" as an operand. The row of zeros ends the
// table and must stay last.
const option LongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"stdout", no_argument, nullptr, 'c'},
    {"force", no_argument, nullptr, 'f'},
    {"fixed", required_argument, nullptr, OptionFixed},
    {"on", required_argument, nullptr, OptionOn},
    {"off", required_argument, nullptr, OptionOff},
    {"all", no_argument, nullptr, OptionAll},
    {"best", no_argument, nullptr, OptionBest},
    {"release", required_argument, nullptr, OptionRelease},
    {"work-memory", required_argument, nullptr, OptionWorkMemory},
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference", no_argument, nullptr, 'L'},
    {"jobs", required_argument, nullptr, 'j'},
    {"yes", no_argument, nullptr, 'y'},
    {"no", no_argument, nullptr, 'n'},
    {"backup", optional_argument, nullptr, OptionBackup},
    {"preserve", no_argument, nullptr, 'p'},
    {"dry-run", no_argument, nullptr, OptionDryRun},
    {"verify", optional_argument, nullptr, OptionVerify},
    {"soundfont", required_argument, nullptr, OptionSoundFont},
    {"no-verify", no_argument, nullptr, OptionNoVerify},
    {"report", no_argument, nullptr, OptionReport},
    {"json", no_argument, nullptr, OptionJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"play", optional_argument, nullptr, OptionPlay},
    {"no-play", no_argument, nullptr, OptionNoPlay},
    {"stats", no_argument, nullptr, OptionStats},
    {"no-stats", no_argument, nullptr, OptionNoStats},
    {"ini", required_argument, nullptr, OptionIni},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// "+": the options end at the first operand, so that "config" and what follows it are read
// as they stand (config xpos -1); the operands before it are gathered one by one below.
const char ShortOptions[] = "+o:cfrLj:ynpqvhV";

// Appends each name of a comma-separated list to *rules, checking one at a time: "a,b" gives "a"
// (start 0, comma 1), then "b" (start 2, no comma). At an unknown name it stops with a usage
// error, and the names before it stay in *rules. Empty pieces are looked up like any other: a list
// that ends in a comma has an empty last name.
bool SplitRules(const char* list, std::vector<std::string>* rules)
{
    std::string text = list;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (FindRuleKey(name.c_str()) == nullptr) {
            // The message lists every valid name, taken from the table, so a new rule appears in
            // it by itself.
            std::string all;
            for (const std::string& rule : AllRules()) {
                if (!all.empty()) all += ", ";
                all += rule;
            }
            char message[512];
            // snprintf ends the text within the buffer: a message of more than 511 bytes is cut,
            // not written past the end.
            snprintf(message, sizeof message, _("unknown rule '%s' (rules: %s)"), name.c_str(),
                     all.c_str());
            UsageError(message);
            return false;
        }
        rules->push_back(name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// A CONTROL word or an unambiguous beginning of one, as GNU's argmatch takes them.
bool ReadBackupWord(const char* text, BackupControl* word)
{
    struct Choice {
        const char* name;
        BackupControl word;
    };
    // Several words share one value, and that decides what is ambiguous: a beginning that fits two
    // words of the same value is still accepted. "nu" can only be numbered and "ni" only nil,
    // while "n" fits none, never, nil and numbered, whose values differ, and is refused.
    static const Choice Choices[] = {
        {"none", BackupNone},         {"off", BackupNone},          {"simple", BackupSimple},
        {"never", BackupSimple},      {"existing", BackupExisting}, {"nil", BackupExisting},
        {"numbered", BackupNumbered}, {"t", BackupNumbered},
    };
    const Choice* found = nullptr;
    bool ambiguous = false;
    size_t length = strlen(text);
    for (const Choice& choice : Choices) {
        // A row that passes has at least length characters, so reading name[length] below stays
        // within the word or at its ending zero.
        if (strncmp(choice.name, text, length) != 0) continue;
        if (choice.name[length] == '\0') {
            *word = choice.word;
            // A word written in full wins at once, whatever longer words begin with it or earlier
            // rows matched.
            return true;
        }
        // This must come before found is set: it compares the row with the first match. As found
        // then keeps that first match, one later row of another value is enough to make the
        // beginning ambiguous.
        ambiguous = ambiguous || (found != nullptr && found->word != choice.word);
        found = found != nullptr ? found : &choice;
    }
    // An empty text is a beginning of every word and names none of them.
    if (found == nullptr || ambiguous || length == 0) {
        char message[512];
        snprintf(message, sizeof message,
                 _("invalid backup control '%s' (valid: none, simple, numbered, existing)"), text);
        UsageError(message);
        return false;
    }
    *word = found->word;
    return true;
}

// A whole number from 0 to largest; otherwise a usage error, invalid naming the text.
bool ReadWholeNumber(const char* text, long largest, const char* invalid, int* number)
{
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would be taken for a failure of this one.
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    // The test of the first character refuses what strtol would let pass: leading blanks, a sign
    // and an empty text. The test of *end refuses a tail, as in "8k". The bound also keeps the
    // cast to int exact, as long as largest itself fits an int. On failure *number is left alone.
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value > largest) {
        char message[512];
        // The text of invalid serves as the format, so it must hold exactly one %s, in its
        // translations too.
        snprintf(message, sizeof message, invalid, text);
        UsageError(message);
        return false;
    }
    *number = static_cast<int>(value);
    return true;
}

// 0 is a valid number here, not a missing one: RunBatch reads a plan with 0 jobs as one per
// processor.
bool ReadJobs(const char* text, int* jobs)
{
    return ReadWholeNumber(text, 4096, _("invalid number of jobs '%s' (a number from 0 to 4096)"),
                           jobs);
}

// Stores one option in *line; false only after a usage error was told. value is null for an option
// without an argument, and for --backup, --verify and --play when none was joined to them. Given
// twice, an option with a single value keeps the last one, while the rule lists grow.
bool ReadOption(int option, const char* value, CommandLine* line)
{
    switch (option) {
    case 'o':
        line->output = value;
        // "-" is kept in output as well, and CheckCombinations does not count it as a file, so "-o
        // - -c" is accepted. Nothing here takes toStdout back: "-o - -o x.mid" ends as -o FILE
        // together with -c, which is refused.
        if (line->output == "-") line->toStdout = true;
        return true;
    case 'c':
        line->toStdout = true;
        return true;
    case 'f':
        line->force = true;
        return true;
    case OptionFixed:
        line->fixedOutput = true;
        line->fixedFile = value;
        return true;
    case OptionOn:
        // Rules switched on and off go into separate lists, so the order between an --on and an
        // --off on the command line is not kept.
        return SplitRules(value, &line->rulesOn);
    case OptionOff:
        return SplitRules(value, &line->rulesOff);
    case OptionAll:
        // Every rule but dellyrics, which only a user who names it gets.
        for (const std::string& rule : AllRules())
            if (rule != "dellyrics") line->rulesOn.push_back(rule);
        // The list alone could not tell --all from the same names given one by one with --on.
        line->all = true;
        return true;
    case OptionBest:
        line->best = true;
        return true;
    case OptionRelease: {
        // Parsed into a local first, so that the line's release time changes only when the text
        // was valid.
        int32_t milliseconds = 0;
        if (!ParseSettingSeconds(value, &milliseconds)) {
            char message[512];
            snprintf(message, sizeof message,
                     _("invalid release time '%s' (seconds from 0 to 600, such as 5 or 2.5)"),
                     value);
            UsageError(message);
            return false;
        }
        line->releaseMilliseconds = milliseconds;
        return true;
    }
    case OptionWorkMemory:
        // 1 << 20 is the 1048576 that the message names; the two must be changed together.
        return ReadWholeNumber(value, 1 << 20,
                               _("invalid work memory '%s' (MiB from 0 to 1048576, such as 96)"),
                               &line->workMemoryMiB);
    case 'r':
        line->recursive = true;
        return true;
    case 'L':
        line->dereference = true;
        return true;
    case 'j':
        return ReadJobs(value, &line->jobs);
    case 'y':
        // -y and -n write the same field, so the later of the two on the command line decides.
        line->overwrite = OverwriteAnswer::Yes;
        return true;
    case 'n':
        line->overwrite = OverwriteAnswer::No;
        return true;
    case OptionBackup: {
        // As GNU cp: without CONTROL, the one $VERSION_CONTROL names, else existing.
        const char* control = value != nullptr ? value : getenv("VERSION_CONTROL");
        // An empty word counts as none given, be it from "--backup=" or from an empty variable. A
        // word in the variable that is not valid is a usage error, just as one typed after the
        // option.
        if (control == nullptr || control[0] == '\0') control = "existing";
        return ReadBackupWord(control, &line->backup);
    }
    case 'p':
        line->preserve = true;
        return true;
    case OptionDryRun:
        line->dryRun = true;
        return true;
    case OptionVerify:
        // Set before the value is looked at: --verify=render asks for the comparison of the music
        // as well as for the rendering.
        line->verify = 1;
        if (value == nullptr) return true;
        if (strcmp(value, "render") != 0) {
            UsageError(Printed(_("invalid check '%s' (valid: --verify, --verify=render)"), value));
            return false;
        }
        // Asked while the options are read, so a build without the renderer says so before
        // CheckCombinations looks for a SoundFont.
        if (!RenderCheckBuiltIn()) {
            UsageError(_("--verify=render is not available: this velkor was built without "
                         "FluidSynth's library (libfluidsynth-dev)"));
            return false;
        }
        line->renderCheck = true;
        return true;
    case OptionSoundFont:
        line->soundFont = value;
        return true;
    case OptionNoVerify:
        // -1 is an explicit no, as 1 is an explicit yes, and the later one stands. --play and
        // --stats are recorded in the same way.
        line->verify = -1;
        return true;
    case OptionReport:
        line->report = true;
        return true;
    case OptionJson:
        line->json = true;
        return true;
    case 'q':
        line->quiet = true;
        return true;
    case 'v':
        line->verbose = true;
        return true;
    case OptionPlay:
        line->play = 1;
        // A plain --play empties the player again, so it also undoes the name given by an earlier
        // --play=PLAYER.
        line->player = value != nullptr ? value : "";
        return true;
    case OptionNoPlay:
        line->play = -1;
        return true;
    case OptionStats:
        line->stats = 1;
        return true;
    case OptionNoStats:
        line->stats = -1;
        return true;
    case OptionIni:
        line->iniFile = value;
        return true;
    case 'h':
        line->help = true;
        return true;
    case 'V':
        line->version = true;
        return true;
    default:
        // getopt_long has told what was wrong, under the program's name.
        UsageError("");
        return false;
    }
}

// Runs once the whole line is read. The first rule broken gives the one message told, so the order
// of the tests decides what a user with several mistakes sees.
bool CheckCombinations(const CommandLine& line)
{
    // Tested before the general one for missing paths, so that "compare" with no file at all is
    // told that it takes two.
    if (line.compare && line.paths.size() != 2) {
        UsageError(_("compare takes two files"));
        return false;
    }
    // The SoundFont is looked for only when rendering was asked for: --soundfont without
    // --verify=render is not checked here.
    if (line.renderCheck && FindSoundFont(line.soundFont.c_str()).empty()) {
        UsageError(_("--verify=render needs a General MIDI SoundFont: none was found in the "
                     "usual places (Debian's fluid-soundfont-gm has one); name one with "
                     "--soundfont=FILE"));
        return false;
    }
    if (line.paths.empty()) {
        UsageError(_("no file named"));
        return false;
    }
    // An empty output counts as no -o, and "-" as standard output, which toStdout already tells.
    bool toFile = !line.output.empty() && line.output != "-";
    if (line.fixedOutput && (toFile || line.toStdout)) {
        UsageError(_("--fixed cannot be used with -o or -c"));
        return false;
    }
    if (toFile && line.toStdout) {
        UsageError(_("-o FILE and -c cannot be used together"));
        return false;
    }
    // The flag is kept apart from the name so that "--fixed=" can be told from no --fixed at all.
    if (line.fixedOutput && line.fixedFile.empty()) {
        UsageError(_("--fixed needs a file name"));
        return false;
    }
    return true;
}

}  // namespace

// Returns the exit status of a usage error, 2, so that a caller may pass it straight on; the
// functions of this parser ignore it and return false. An empty message prints the hint alone. The
// message is an argument of the format, never the format itself, so a % in what the user typed is
// printed as it stands.
int UsageError(const std::string& message)
{
    if (!message.empty()) PrintTo(stderr, "%s: %s\n", ProgramName, message.c_str());
    PrintTo(stderr, _("Try '%s --help' for more information.\n"), ProgramName);
    return 2;
}

// Options and operands may be mixed, as in "a.mid -r b.mid": getopt_long stops at a.mid with -1,
// the loop takes that operand and steps past it, and the next call goes on with -r. argc must be
// at least 1, as the first argument is replaced.
bool ParseCommandLine(int argc, char** argv, CommandLine* line)
{
    // getopt_long names the program by argv[0] in its messages: the name, not the path typed.
    std::vector<char*> arguments(argv, argv + argc);
    // getopt_long wants a char*, which the constant cannot give. arguments[0] points into this
    // string, so it must live as long as the loop.
    std::string name = ProgramName;
    arguments[0] = name.data();
    // The copy holds argc entries; this restores the null pointer that ends an argv.
    arguments.push_back(nullptr);
    optind = 1;
    // getopt_long then prints its own message for an unknown option or a missing argument;
    // ReadOption relies on that and adds just the hint.
    opterr = 1;
    for (;;) {
        // Where the scan stood tells "--" from an operand. getopt_long steps over "--" before it
        // returns -1, but stays on an operand: with "-- -x", before is 1 and optind becomes 2, and
        // arguments[1] is "--".
        int before = optind;
        int option = getopt_long(argc, arguments.data(), ShortOptions, LongOptions, nullptr);
        if (option != -1) {
            if (!ReadOption(option, optarg, line)) return false;
            continue;
        }
        // Also the end of a line whose last argument is "--": nothing follows it to be added.
        if (optind >= argc) break;
        if (optind == before + 1 && strcmp(arguments[before], "--") == 0) {
            // "--": everything after it is a path, even "-x" or "config".
            for (int i = optind; i < argc; ++i) line->paths.push_back(arguments[i]);
            break;
        }
        // Without this step past the operand, getopt_long would stop at it again at each turn.
        std::string operand = arguments[optind++];
        // A command word only as long as no path was read, and only once: in "compare compare
        // b.mid" the second one is a file, as it is in "a.mid compare".
        if (operand == "compare" && line->paths.empty() && !line->compare) {
            line->compare = true;
            continue;
        }
        if (operand == "config" && line->paths.empty()) {
            line->config = true;
            // Everything after the word goes to config, options included, so --ini=FILE must stand
            // before it.
            for (int i = optind; i < argc; ++i) line->configArguments.push_back(arguments[i]);
            break;
        }
        line->paths.push_back(operand);
    }
    // Before the checks, so that --help without a file is no error. An invalid option anywhere in
    // the part that was scanned has still failed by now.
    if (line->help || line->version) return true;
    if (line->config) {
        if (line->configArguments.size() > 2) {
            UsageError(_("config takes at most a KEY and a VALUE"));
            return false;
        }
        // config works on settings and names no file, so CheckCombinations, which asks for one, is
        // passed by.
        return true;
    }
    return CheckCombinations(*line);
}

// Prints the rules of one class in table order, each with its translated meaning. Names are padded
// to 11 characters to line up the column; a longer one pushes its meaning to the right.
void PrintRulesOfClass(RuleClass ruleClass)
{
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group == SettingGroup::Rule && key.ruleClass == ruleClass)
            Print("  %-11s %s\n", key.name, _(key.meaning));
    }
}

// Text with values to fill in goes through Print, fixed text through Write. The options are
// described by hand, apart from LongOptions and the limits in ReadOption: a change there needs one
// here too.
void PrintHelp()
{
    Print(_("Usage: %s [OPTION]... PATH...\n"
            "  or:  %s [--ini=FILE] config [KEY [VALUE]]\n"
            "Make Standard MIDI Files smaller without changing how they sound.\n"),
          ProgramName, ProgramName);
    Print(_("  or:  %s compare [--json] [--verify=render] FILE1 FILE2\n"
            "        whether two files, made by anyone, are the same music (exit status\n"
            "        0), differ (1, with the first difference) or cannot be read (2)\n"),
          ProgramName);
    Write("\n", stdout);
    Write(_("Each PATH is a MIDI file (.mid, .midi, .kar, .smf) or an LZH archive (.lzh)\n"
            "of MIDI files; its name may hold the wildcards * and ?, which match in any\n"
            "letter case. \"-\" reads standard input and writes the result to standard\n"
            "output. Without -o, -c or --fixed the result replaces the source, which is\n"
            "kept as a backup (song.mid -> song.mi_); the result of an archive x.lzh is\n"
            "written beside it as x.mid. A result that is not smaller than its source\n"
            "leaves the source as it was.\n"),
          stdout);
    Write("\n", stdout);
    Write(_("Mandatory arguments to long options are mandatory for short options too.\n"
            "  -o, --output=FILE     write the result to FILE; a directory when several\n"
            "                          files are converted or with -r (the relative tree\n"
            "                          is made under it); \"-o -\" is standard output\n"
            "  -c, --stdout          write the result to standard output (messages stay\n"
            "                          on standard error)\n"
            "      --fixed=FILE      write every result to FILE, leaving the sources as\n"
            "                          they are\n"
            "      --on=RULES        switch rules on for this run (comma-separated)\n"
            "      --off=RULES       switch rules off for this run\n"
            "      --all             switch every rule on for this run (dellyrics only\n"
            "                          when named), removing rules too\n"
            "      --best            switch on every rule that keeps the sound: the\n"
            "                          smallest file that plays exactly as the source\n"
            "      --release=SECONDS  how long a note may sound after its note-off, for\n"
            "                          innoteoff (default: 60)\n"
            "      --work-memory=MIB  keep a conversion's work file in memory up to MIB\n"
            "                          (default: 96; 0: always on disk)\n"
            "  -r, --recursive       convert the MIDI files and LZH archives under each\n"
            "                          directory\n"
            "  -L, --dereference     follow symbolic links to directories (with -r)\n"),
          stdout);
    Write(_("  -f, --force           write the result to standard output even when it is a\n"
            "                          terminal\n"),
          stdout);
#ifdef _WIN32
    // Only the description differs: ReadJobs checks N on this platform as well, so "-j x" is a
    // usage error here too.
    Write(_("  -j, --jobs=N          accepted for scripts written for Linux; this program\n"
            "                          converts one file at a time whatever N is\n"),
          stdout);
#else
    Write(_("  -j, --jobs=N          convert N files at once (0: one per processor;\n"
            "                          the default is 1)\n"),
          stdout);
#endif
    Write(_("  -y, --yes             replace a file that is in the way without asking\n"
            "  -n, --no              never replace a file that is in the way (and say\n"
            "                          what was skipped); without -y or -n the question\n"
            "                          is asked on a terminal, and the answer is no\n"
            "                          without one\n"
            "      --backup[=CONTROL]  in place, how the source is kept (see below)\n"
            "  -p, --preserve        keep the source's modification and access times on\n"
            "                          the result\n"
            "      --dry-run         convert and report, but place nothing and change no\n"
            "                          file\n"
            "      --verify          check that each result is the same music before\n"
            "                          placing it\n"
            "      --no-verify       do not (overrides the setting)\n"
            "      --report          show what each rule saved, per file and in total\n"
            "      --json            print JSON Lines instead of text\n"
            "  -q, --quiet           print only errors\n"
            "  -v, --verbose         also print the rules used for each file\n"
            "      --play[=PLAYER]   start a player on each result (PLAYER, else the\n"
            "                          player of the settings, else the program for\n"
            "                          MIDI files)\n"
            "      --no-play         start no player\n"
            "      --stats           print the size line of each file (the default)\n"
            "      --no-stats        do not print it\n"),
          stdout);
    Write(_("      --verify=render   check as --verify does, and render source and result\n"
            "                          with FluidSynth: the audio must be the same\n"
            "      --soundfont=FILE  the General MIDI SoundFont of the render check (else\n"
            "                          one found in /usr/share/sounds/sf2 and the like)\n"),
          stdout);
    Write(_("      --ini=FILE        read the settings from FILE instead of\n"), stdout);
    // The description is translated on its own and put on a line by itself, indented to the column
    // of the other descriptions.
    Print("                          %s\n", _(SettingsFileDescription));
    Write(_("  -h, --help            display this help and exit\n"
            "  -V, --version         output version information and exit\n"),
          stdout);
    Write("\n", stdout);
    Write(_("CONTROL is one of: simple or never (the default: song.mid -> song.mi_),\n"
            "numbered or t (song.mi_.~1~, song.mi_.~2~, ...), existing or nil (numbered\n"
            "when numbered backups exist already, else simple), none or off (no backup).\n"
            "--backup without CONTROL takes $VERSION_CONTROL, else existing.\n"),
          stdout);
    Write("\n", stdout);
    Write(_("Rules that keep the sound (the result plays exactly as the source):\n"), stdout);
    // Both lists come from the table, so a rule added there shows up under its class without a
    // change here.
    PrintRulesOfClass(RuleClass::SoundKeeping);
    Write(_("Rules that remove something on purpose, and change nothing else:\n"), stdout);
    PrintRulesOfClass(RuleClass::Removing);
    Write("\n", stdout);
    Write(_("\"config\" lists every setting with its value; \"config KEY\" prints one, and\n"
            "\"config KEY VALUE\" stores one in the settings file.\n"),
          stdout);
    Write("\n", stdout);
    // Scripts rely on these numbers: RunBatch returns the 0 or 1, and UsageError the 2.
    Write(_("Exit status: 0 when every file was converted (or left as it was because\n"
            "nothing was to gain), 1 when any was not, 2 for a usage error or a write\n"
            "error on standard output, 128+N when ended by signal N.\n"),
          stdout);
    Write("\n", stdout);
    Print(_("Report bugs to: <%s>\n"), VELKOR_BUG_REPORT_URL);
    Print(_("Velkor home page: <%s>\n"), VELKOR_HOME_PAGE_URL);
}

// The first two lines do not pass through the translation and read the same in every language; the
// license text is translated.
void PrintVersion()
{
    Print("%s (Velkor) %s\n", ProgramName, VELKOR_VERSION);
    Print("Copyright (C) %s\n", VELKOR_COPYRIGHT);
    Write(_("License: free to use and to give away unchanged.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n"),
          stdout);
}
