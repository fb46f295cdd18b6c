// The velkor program as a user runs it: real files, real exit codes, real output.
#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <cwchar>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_velkor.h"
#include "scratch_dir.h"
#include "velkor_version.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    return ReadBytes(path.string());
}
void WriteText(const fs::path& path, const std::string& bytes)
{
    WriteBytes(path.string(), bytes);
}

// Splits at newlines and treats each one as the end of a line, so a final newline adds no empty
// entry while a blank line in the middle does. For "a\nb\n" the scan pushes "a", moves to 2,
// pushes "b", moves to 4 and stops. Empty text gives no lines, which the tests use to say that
// nothing was printed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A format-0 file of one track with many notes and controllers: large enough that its
// conversion reports progress many times.
std::string BusySmf(size_t rounds)
{
    // Each round adds 12 bytes: a note-on with no delay, its note-off 10 ticks later and a volume
    // controller at the same time. The length is passed to std::string because the bytes include
    // zeros, where a plain literal would end.
    std::string events;
    for (size_t i = 0; i < rounds; ++i)
        events += std::string("\x00\x90\x3c\x64\x0a\x80\x3c\x00\x00\xb0\x07\x64", 12);
    // The end-of-track event is part of the track's data, so it has to be added before the length
    // is taken: 50 rounds make 50 * 12 + 4 = 604 bytes.
    events += std::string("\x00\xff\x2f\x00", 4);
    // The header has 14 bytes: the tag, a data length of 6, format 0, one track and 0x01E0 = 480
    // ticks per quarter note.
    std::string file("MThd\0\0\0\6\0\0\0\1\1\xe0", 14);
    file += "MTrk";
    // The track length is written high byte first, as MIDI files store numbers. For 604, which is
    // 0x25C, the shifts by 24, 16, 8 and 0 give 00 00 02 5C.
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>((events.size() >> shift) & 0xff);
    return file + events;
}

// Each test gets its own fixture object and so its own directory tree, with the sample file read
// afresh. The tests share no files, and a setting stored by one run is seen by later runs of the
// same test only.
class Cli : public ::testing::Test {
protected:
    fs::path root, music, temp, config;
    std::string sample = ReadText(VELKOR_SAMPLE_MIDI);

    void SetUp() override
    {
        // The random number keeps test processes that run at the same time out of each other's
        // directories, since TearDown removes everything under root.
        root = fs::temp_directory_path() /
               ("velkor-cli-test-" + std::to_string(std::random_device{}()));
        music = root / "music";
        temp = root / "tmp";
        config = root / "config";
        for (const fs::path& dir : {music, temp, config}) fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The error code makes remove_all report a failure instead of throwing, so a file that
        // cannot be removed does not turn a finished test into a failed one.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A run in the music directory, in the C locale, with a private temporary directory and
    // a private settings directory.
    VelkorRun Run(std::vector<std::string> args, std::vector<std::string> extraEnvironment = {})
    {
        // Only describes the run and starts nothing, so a test can still change the program, the
        // input or the output before it hands the result to RunVelkor.
        VelkorRun run;
        run.program = VELKOR_BINARY;
        run.args = std::move(args);
        run.directory = music.string();
        // The environment is built from nothing, so the locale and the settings of whoever runs
        // the tests stay out of it. The extra variables are added at the end. A test picks a
        // language with LC_ALL, which outranks the LANG=C given here.
        run.environment = {"TMPDIR=" + temp.string(), "XDG_CONFIG_HOME=" + config.string(),
                           "HOME=" + root.string(), "PATH=/usr/bin:/bin", "LANG=C"};
        for (std::string& variable : extraEnvironment)
            run.environment.push_back(std::move(variable));
        return run;
    }
    VelkorOutcome Velkor(std::vector<std::string> args) { return RunVelkor(Run(std::move(args))); }

    // The program's scratch files go below TMPDIR, so an empty directory after a run shows that it
    // cleaned up. The directory itself must still exist, as is_empty throws for a path that is
    // missing.
    bool TempIsEmpty() const { return fs::is_empty(temp); }
};

TEST_F(Cli, HelpAndVersionInTheGnuFormat)
{
    VelkorOutcome help = Velkor({"--help"});
    EXPECT_EQ(help.status, 0);
    std::vector<std::string> lines = Lines(help.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Usage: velkor [OPTION]... PATH...");
    EXPECT_TRUE(Contains(help.out, "\nReport bugs to: <")) << help.out;
    for (const char* option :
         {"--output=FILE", "--stdout", "--recursive", "--dereference", "--jobs=N", "--backup",
          "--preserve", "--dry-run", "--verify", "--no-verify", "--report", "--json", "--quiet",
          "--verbose", "--version", "delnoteoff", "innoteoff", "useuex"})
        EXPECT_TRUE(Contains(help.out, option)) << option;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    // In Japanese too, where a character takes two columns.
    VelkorOutcome japanese = RunVelkor(Run({"--help"}, {"LC_ALL=ja_JP.UTF-8"}));
    EXPECT_EQ(japanese.status, 0);
    EXPECT_NE(japanese.out, help.out);
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    locale_t previous = uselocale(utf8);
    for (const std::string& line : Lines(japanese.out)) {
        std::wstring wide(line.size() + 1, L'\0');
        size_t length = mbstowcs(wide.data(), line.c_str(), wide.size());
        EXPECT_NE(length, static_cast<size_t>(-1)) << line;
        int columns = 0;
        for (size_t i = 0; i < length && length != static_cast<size_t>(-1); ++i)
            columns += std::max(0, wcwidth(wide[i]));
        EXPECT_LE(columns, 80) << line;
    }
    uselocale(previous);
    freelocale(utf8);

    for (const char* option : {"--version", "-V"}) {
        VelkorOutcome version = Velkor({option});
        EXPECT_EQ(version.status, 0);
        lines = Lines(version.out);
        ASSERT_GE(lines.size(), 3u) << version.out;
        EXPECT_EQ(lines[0], "velkor (Velkor) " VELKOR_VERSION);
        EXPECT_EQ(lines[1].rfind("Copyright (C) ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("License", 0), 0u) << lines[2];
    }
}

// Every write to /dev/full fails as on a full disk. The four runs cover what can go to standard
// output: the help, the version, the line about a file and the converted MIDI data itself. Each
// must end with status 2 and a message, even where the conversion as such went well.
TEST_F(Cli, AWriteErrorOnStandardOutputIsAnError)
{
    WriteText(music / "a.mid", sample);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--version"}, {"-o", "out.mid", "-y", "a.mid"}, {"-c", "a.mid"}}) {
        VelkorRun run = Run(args);
        run.stdoutFile = "/dev/full";
        VelkorOutcome full = RunVelkor(run);
        EXPECT_EQ(full.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(Contains(full.err, "velkor: ")) << testing::PrintToString(args);
    }
    EXPECT_EQ(ReadText(music / "a.mid"), sample);
    EXPECT_TRUE(TempIsEmpty());
}

// velkor ... | head: once the reader has gone, the run stops as if interrupted, leaving the
// files it had not finished as they were and no scratch file, and ends as SIGPIPE would end
// it. Started with SIGPIPE ignored, it says so as a write error instead.
TEST_F(Cli, AReaderThatHasGoneStopsTheRunWithNothingLeftBehind)
{
    struct Case {
        std::vector<std::string> args;
        bool sigpipeIgnored;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {{"-y", "a.mid", "b.mid", "c.mid"}, false, 128 + SIGPIPE},
             {{"-y", "-j", "2", "a.mid", "b.mid", "c.mid"}, false, 128 + SIGPIPE},
             {{"-c", "a.mid"}, false, 128 + SIGPIPE},
             {{"-y", "a.mid", "b.mid", "c.mid"}, true, 2},
         }) {
        // This text labels failures and is also searched for "-j" below, to tell the parallel case
        // from the others. The arguments therefore have to stay part of it.
        const std::string what =
            testing::PrintToString(c.args) + (c.sigpipeIgnored ? " ignored" : "");
        for (const char* name : {"a.mid", "b.mid", "c.mid"}) {
            // The cases share one directory, so a backup left by the case before would be in the
            // way and would also be taken for this run's own. std::string(name, 1) is the first
            // character of the name: a.mid becomes a.mi_.
            fs::remove(music / (std::string(name, 1) + ".mi_"));
            WriteText(music / name, sample);
        }
        VelkorRun run = Run(c.args);
        run.stdoutReaderGone = true;
        run.sigpipeIgnored = c.sigpipeIgnored;
        VelkorOutcome outcome = RunVelkor(run);
        EXPECT_EQ(outcome.status, c.status) << what << outcome.err;
        // The message must be there exactly when SIGPIPE was ignored. With the signal at its
        // default the run ends with 128 + SIGPIPE = 141 and says nothing about a write error.
        EXPECT_EQ(Contains(outcome.err, "write error"), c.sigpipeIgnored) << what << outcome.err;
        // A file is either converted whole, its source in its backup, or left as it was.
        for (const char* name : {"a.mid", "b.mid", "c.mid"}) {
            const fs::path backup = music / (std::string(name, 1) + ".mi_");
            // If the backup exists, the file was replaced and the backup must hold the source; if
            // not, the file itself must still be the source. A half-done replacement fails the
            // comparison in either case.
            const fs::path original = fs::exists(backup) ? backup : music / name;
            EXPECT_EQ(ReadText(original), sample) << what << name;
        }
        // One at a time, stopped after the first file's line: the last was never touched.
        if (c.status != 2 && !Contains(what, "-j")) {
            EXPECT_EQ(ReadText(music / "c.mid"), sample) << what;
        }
        EXPECT_TRUE(TempIsEmpty()) << what;
    }
}

TEST_F(Cli, OptionsAreReadAsGetoptLongReadsThem)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "-b.mid", sample);
    struct Case {
        std::vector<std::string> args;
        const char* written;  // the file the run must have written
    };
    // Every case names an output file of its own, so no run can pass on the result of an earlier
    // one and none finds its output name taken.
    const Case cases[] = {
        {{"-yo", "o1.mid", "a.mid"}, "o1.mid"},            // bundled, value in the next word
        {{"-oo2.mid", "a.mid"}, "o2.mid"},                 // value joined to the option
        {{"--al", "--out=o3.mid", "a.mid"}, "o3.mid"},     // abbreviations
        {{"a.mid", "--output", "o4.mid"}, "o4.mid"},       // options after the operand
        {{"-o", "o5.mid", "--", "-b.mid"}, "o5.mid"},      // "--" ends the options
        {{"-o", "-6.mid", "a.mid"}, "-6.mid"},             // a value that looks like an option
        {{"-j", "0", "-o", "o7.mid", "a.mid"}, "o7.mid"},  // -j 0: one job per processor
    };
    for (const Case& c : cases) {
        VelkorOutcome run = Velkor(c.args);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args) << run.err;
        // The first four bytes of a MIDI file are enough here: they show that the option's value
        // was understood as the output name and that a conversion was written there.
        EXPECT_EQ(ReadText(music / c.written).substr(0, 4), "MThd")
            << testing::PrintToString(c.args);
    }
    EXPECT_EQ(ReadText(music / "a.mid"), sample);
}

TEST_F(Cli, UsageErrorsExitWith2)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", sample);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.mid"},
        {"--st", "a.mid"},  // ambiguous: --stats, --stdout
        {"--all=yes", "a.mid"},
        {"--on", "delcp,nonsense", "a.mid"},
        {"-j", "-1", "a.mid"},
        {"-j", "two", "a.mid"},
        {"--work-memory=-1", "a.mid"},
        {"--work-memory=2000000", "a.mid"},
        {"--backup=sometimes", "a.mid"},
        {"-o"},
        {"-o", "single.mid", "*.mid"},
        {"-o", "no/such/dir/x.mid", "a.mid"},
        {"-c", "-o", "x.mid", "a.mid"},
        {"--fixed=x.mid", "-o", "y.mid", "a.mid"},
        {"-c", "a.mid", "b.mid"},
        {"-", "-"},
    };
    for (const auto& args : cases) {
        VelkorOutcome run = Velkor(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.err.rfind("velkor: ", 0), 0u) << testing::PrintToString(args) << run.err;
        EXPECT_TRUE(Contains(run.err, "Try 'velkor --help'")) << testing::PrintToString(args);
        EXPECT_EQ(run.out, "") << testing::PrintToString(args);
    }
    EXPECT_EQ(ReadText(music / "a.mid"), sample);
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, OneLinePerFileAndATotal)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", "this is text, not MIDI");
    WriteText(music / "c.mid", sample);
    fs::create_directories(music / "out");
    VelkorOutcome run = Velkor({"-o", "out", "--all", "*.mid", "missing*.mid"});
    EXPECT_EQ(run.status, 1);
    std::string size = std::to_string(sample.size());
    std::string small = std::to_string(fs::file_size(music / "out" / "a.mid"));
    std::string change = "(-51.9%)";  // 1445 -> 695 bytes
    ASSERT_EQ(sample.size(), 1445u);
    EXPECT_EQ(run.out, "a.mid: " + size + " -> " + small + " bytes " + change + "\n" +
                           "c.mid: " + size + " -> " + small + " bytes " + change + "\n" +
                           "4 files: 2890 -> " + std::to_string(2 * std::stoi(small)) + " bytes " +
                           change + "; 2 not converted\n");
    std::vector<std::string> errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    EXPECT_EQ(errors[0].rfind("velkor: b.mid: ", 0), 0u) << errors[0];
    EXPECT_TRUE(Contains(errors[0], (music / "b.mid").string())) << errors[0];
    EXPECT_EQ(errors[1].rfind("velkor: missing*.mid: ", 0), 0u) << errors[1];
    EXPECT_FALSE(fs::exists(music / "out" / "b.mid"));
    EXPECT_EQ(ReadText(music / "b.mid"), "this is text, not MIDI");

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{"-q"}, {}},
        {{"--no-stats"},
         {"2 files: 2890 -> " + std::to_string(2 * std::stoi(small)) +
          " bytes (-51.9%); 0 not converted"}},
        {{"-v", "--off=mac"},
         {"a.mid: 1445 -> " + small + " bytes (-51.9%)",
          "a.mid: rules: delcp, delkp, innoteoff, p, delmulti, deltext, useuex, delnoteoff, rscc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-y", "-o", "out", "--all"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a.mid");
        if (c.options[0] != "-v") args.push_back("c.mid");
        VelkorOutcome quiet = Velkor(args);
        EXPECT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(Lines(quiet.out), c.out) << testing::PrintToString(c.options);
        EXPECT_EQ(quiet.err, "");
    }
    EXPECT_TRUE(TempIsEmpty());
}

// What a Python script prints with the given text on its standard input.
std::string Python(const fs::path& directory, const std::string& script, const std::string& input)
{
    // RunVelkor serves to start any program, here Python with a pipe as its input. A script that
    // fails, for instance on a line that is not valid JSON, is reported by the status check, and
    // what it had printed until then is still returned.
    VelkorRun parse;
    parse.program = "/usr/bin/python3";
    parse.args = {"-c", script};
    parse.directory = directory.string();
    parse.environment = {"PATH=/usr/bin:/bin"};
    parse.input = input;
    parse.inputFromPipe = true;
    VelkorOutcome parsed = RunVelkor(parse);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    return parsed.out;
}

// Runs body for each JSON line of json, read by Python's parser into o.
std::string ForEachJsonObject(const fs::path& directory, const std::string& body,
                              const std::string& json)
{
    // The body is pasted into the loop as it stands, so each of its lines must begin with at least
    // four spaces to belong to it.
    return Python(directory,
                  "import json, sys\n"
                  "for line in sys.stdin:\n"
                  "    o = json.loads(line)\n" +
                      body,
                  json);
}

// Each JSON line read back by an independent parser, one summary line per object.
std::string ParsedJson(const fs::path& directory, const std::string& json)
{
    // A null in the JSON prints as None, and the output and error fields are reduced to True or
    // False because their text depends on the temporary directory. A converted file gives a line
    // such as "a.mid converted 1445 607 True delcp,p False", with its own size after conversion.
    return ForEachJsonObject(directory,
                             "    if 'total' in o:\n"
                             "        t = o['total']\n"
                             "        print('total', t['files'], t['converted'], t['unchanged'],\n"
                             "              t['skipped'], t['failed'], t['bytes_before'],\n"
                             "              t['bytes_after'])\n"
                             "    else:\n"
                             "        print(o['path'], o['status'], o['bytes_before'],\n"
                             "              o['bytes_after'], o['output'] is not None,\n"
                             "              ','.join(o['rules']), o['error'] is not None)\n",
                             json);
}

TEST_F(Cli, JsonLinesCarryEveryFileAndTheTotal)
{
    WriteText(music / "a.mid", sample);
    // The name is b "odd"\name.mid: its quotes and its backslash must be escaped in the JSON, and
    // the parser must give them back unchanged.
    WriteText(music / "b \"odd\"\\name.mid", "not MIDI");
    fs::create_directories(music / "out");
    VelkorOutcome run = Velkor({"--json", "-o", "out", "--on=delcp,p", "*.mid", "gone.mid"});
    EXPECT_EQ(run.status, 1);
    std::string small = std::to_string(fs::file_size(music / "out" / "a.mid"));
    // The total reads 3 files, 1 converted, 0 unchanged, 0 skipped and 2 failed. Its byte counts
    // cover the converted file alone, since failed files carry no sizes. The failures are still
    // written to standard error as text, one line each.
    EXPECT_EQ(ParsedJson(root, run.out),
              "a.mid converted 1445 " + small +
                  " True delcp,p False\n"
                  "b \"odd\"\\name.mid failed None None False delcp,p True\n"
                  "gone.mid failed None None False delcp,p True\n"
                  "total 3 1 0 0 2 1445 " +
                  small + "\n");
    EXPECT_EQ(Lines(run.err).size(), 2u) << run.err;
}

std::vector<std::string> Names(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted by their bytes before
    // a test compares them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The text in another character set, through the C library's iconv.
std::string Converted(const std::string& text, const char* from, const char* to)
{
    iconv_t converter = iconv_open(to, from);
    // Both failures return a marker instead of text. It cannot equal the message it is compared
    // with, so a missing converter or bytes of the wrong character set show up as a failed
    // comparison that names the reason.
    if (converter == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
    std::string in = text, out(text.size() * 4 + 16, '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(converter);
    if (done == static_cast<size_t>(-1)) return "(not " + std::string(from) + ")";
    // iconv has lowered outLeft by the number of bytes it wrote; what is left over is the unused
    // end of the buffer. With 20 bytes of text the buffer has 96, and 30 bytes written leave 66 to
    // cut off.
    out.resize(out.size() - outLeft);
    return out;
}

TEST_F(Cli, MessagesFollowTheLocale)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", "not MIDI");
    fs::create_directories(music / "out");
    // One set of files gives each kind of message: a.mid converts, b.mid is no MIDI file and c.mid
    // does not exist. The -y is for the second and third locale, which find out/a.mid already
    // written.
    auto inLocale = [&](const char* lang) {
        return RunVelkor(Run({"-y", "--all", "-o", "out", "a.mid", "b.mid", "c.mid"},
                             {std::string("LC_ALL=") + lang}));
    };
    VelkorOutcome english = inLocale("C");
    EXPECT_EQ(english.status, 1);
    for (const std::string& text : {english.out, english.err, Velkor({"--help"}).out}) {
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << text;
    }
    EXPECT_TRUE(Contains(english.err, "velkor: b.mid: ")) << english.err;

    // Japanese as the Windows program has it, and in the terminal's own character set.
    VelkorOutcome japanese = inLocale("ja_JP.UTF-8");
    EXPECT_EQ(japanese.status, 1);
    EXPECT_TRUE(Contains(japanese.err, "velkor: b.mid: MIDファイル " + (music / "b.mid").string() +
                                           " が正しくありません。変換に失敗しました\n"))
        << japanese.err;
    EXPECT_TRUE(Contains(japanese.err, "velkor: c.mid: MIDファイルが見つかりません\n"))
        << japanese.err;
    VelkorOutcome eucJp = inLocale("ja_JP.EUC-JP");
    EXPECT_EQ(Converted(eucJp.err, "EUC-JP", "UTF-8"), japanese.err);
    EXPECT_EQ(Converted(eucJp.out, "EUC-JP", "UTF-8"), japanese.out);
    // Without this, a program that ignored the character set could pass if the conversion above
    // happened to accept its bytes. The messages must be the same text in different bytes.
    EXPECT_NE(eucJp.err, japanese.err);
}

TEST_F(Cli, VerifyIsAnOptionAndASetting)
{
    WriteText(music / "a.mid", sample);
    // Checked results carry their first difference (none) in the JSON; unchecked ones do not.
    struct Case {
        std::vector<std::string> options;
        bool checked;
    };
    const Case cases[] = {
        {{}, false},
        {{"--verify"}, true},
        {{"--verify", "--no-verify"}, false},
    };
    for (bool setting : {false, true}) {
        if (setting) {
            ASSERT_EQ(Velkor({"config", "verify", "on"}).status, 0);
        }
        for (const Case& c : cases) {
            std::vector<std::string> args = {"-y", "--all", "--json", "-o", "out.mid", "a.mid"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            VelkorOutcome run = Velkor(args);
            EXPECT_EQ(run.status, 0) << run.err;
            bool checked = c.checked || (setting && c.options.empty());
            EXPECT_EQ(Contains(run.out, ",\"difference\":null,\"difference_track\":null,"
                                        "\"difference_tick\":null,"),
                      checked)
                << testing::PrintToString(c.options) << setting << run.out;
        }
    }
}

TEST_F(Cli, CompareTellsTheSameMusicTheFirstDifferenceOrAFileItCannotRead)
{
    WriteText(music / "a.mid", sample);
    ASSERT_EQ(Velkor({"--on=delmulti,delnoteoff", "-o", "small.mid", "a.mid"}).status, 0);
    std::string louder = sample;
    size_t noteOn = louder.find("\x90\x3C");
    ASSERT_NE(noteOn, std::string::npos);
    ++louder[noteOn + 2];
    WriteText(music / "louder.mid", louder);

    VelkorOutcome same = Velkor({"compare", "a.mid", "small.mid"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "a.mid and small.mid are the same music\n");
    VelkorOutcome differ = Velkor({"compare", "small.mid", "louder.mid"});
    EXPECT_EQ(differ.status, 1) << differ.err;
    EXPECT_EQ(differ.out.rfind("small.mid and louder.mid differ: track 1, tick 0: The second file "
                               "has a note-on of key 60 at velocity 81",
                               0),
              0u)
        << differ.out;
    VelkorOutcome missing = Velkor({"compare", "a.mid", "missing.mid"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(Contains(missing.err, "a.mid and missing.mid cannot be compared")) << missing.err;
    EXPECT_EQ(Velkor({"-q", "compare", "a.mid", "louder.mid"}).out, "");

    VelkorOutcome json = Velkor({"compare", "--json", "a.mid", "louder.mid"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.rfind("{\"first\":\"a.mid\",\"second\":\"louder.mid\",\"same\":false,"
                             "\"difference\":{\"track\":1,\"tick\":0,\"what\":\"The second",
                             0),
              0u)
        << json.out;
    EXPECT_TRUE(Contains(Velkor({"compare", "--json", "a.mid", "a.mid"}).out,
                         "\"same\":true,\"difference\":null,\"error\":null}"));
    EXPECT_EQ(Velkor({"compare", "a.mid"}).status, 2);

    // In Japanese the difference is told in Japanese, and --json keeps its English.
    const std::vector<std::string> japanese = {"LC_ALL=ja_JP.UTF-8"};
    VelkorOutcome told = RunVelkor(Run({"compare", "small.mid", "louder.mid"}, japanese));
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(
        told.out.rfind("small.mid と louder.mid は違います: トラック 1、ティック 0: "
                       "一つ目のファイルにチャンネル 1 のキー 60、ベロシティ 80 のノートオンが"
                       "あるところで、二つ目のファイルにはチャンネル 1 のキー 60、ベロシティ 81 "
                       "のノートオンがあります\n",
                       0),
        0u)
        << told.out;
    EXPECT_EQ(RunVelkor(Run({"compare", "--json", "a.mid", "louder.mid"}, japanese)).out, json.out);
    VelkorOutcome unreadable = RunVelkor(Run({"compare", "a.mid", "missing.mid"}, japanese));
    EXPECT_TRUE(Contains(unreadable.err, "a.mid と missing.mid は比べられません: 二つ目のファイルを"
                                         "開けません"))
        << unreadable.err;
}

TEST_F(Cli, TheCheckListsWhatTheRemovingRulesTookAwayByKind)
{
    WriteText(music / "a.mid", sample);
    VelkorOutcome text = Velkor({"--on=delcp,deltext", "--verify", "-o", "t.mid", "a.mid"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(Contains(text.out, "\n  removed: 60 channel pressure events, 2 track names, "
                                   "4 markers\n"))
        << text.out;
    // The words of songs only when asked for.
    VelkorOutcome json =
        Velkor({"--on=delcp,deltext,dellyrics", "--verify", "--json", "-o", "j.mid", "a.mid"});
    EXPECT_TRUE(Contains(json.out, ",\"removed\":{\"channel_pressure\":60,\"copyright\":1,"
                                   "\"track_name\":2,\"marker\":4}}"))
        << json.out;
    // Nothing taken away, nothing listed.
    VelkorOutcome none = Velkor({"--on=delmulti", "--verify", "-o", "n.mid", "a.mid"});
    EXPECT_FALSE(Contains(none.out, "removed")) << none.out;
}

// The source itself, not the result, is what the check cannot read: told so in the user's
// language, without an English tail.
TEST_F(Cli, ASourceTheCheckCannotReadIsToldAsSuchInTheUsersLanguage)
{
    // Two bytes after the end-of-track event, inside the track chunk.
    WriteText(music / "a.mid",
              std::string("MThd\0\0\0\6\0\0\0\1\1\xe0"
                          "MTrk\0\0\0\x0e"
                          "\x00\x90\x3c\x64\x60\x80\x3c\x40\x00\xff\x2f\x00\x00\x00",
                          36));
    auto inLocale = [&](const char* lang) {
        return RunVelkor(Run({"--on=delmulti", "--verify", "-o", "out.mid", "a.mid"},
                             {std::string("LC_ALL=") + lang}));
    };
    VelkorOutcome english = inLocale("C");
    EXPECT_EQ(english.status, 1);
    EXPECT_EQ(english.err, "velkor: a.mid: The source " + (music / "a.mid").string() +
                               " cannot be checked: its track 0 cannot be read as MIDI from "
                               "tick 96 on. The conversion failed.\n");
    VelkorOutcome japanese = inLocale("ja_JP.UTF-8");
    EXPECT_EQ(japanese.err, "velkor: a.mid: 元のファイル " + (music / "a.mid").string() +
                                " は確認できません（トラック 0 のティック 96 以降が MIDI として"
                                "読めません）。変換に失敗しました\n");
    EXPECT_FALSE(fs::exists(music / "out.mid"));
}

TEST_F(Cli, TheRenderCheckPlacesAResultWhoseAudioIsTheSame)
{
    WriteText(music / "a.mid", sample);
    VelkorOutcome run =
        Velkor({"--on=delmulti,delnoteoff", "--verify=render", "-o", "r.mid", "a.mid"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(music / "r.mid"));
    VelkorOutcome compare = Velkor({"compare", "--verify=render", "a.mid", "r.mid"});
    EXPECT_EQ(compare.status, 0) << compare.err;
    // A SoundFont that is not there is not a difference of the result.
    VelkorOutcome noFont = Velkor(
        {"--on=delmulti", "--verify=render", "--soundfont=none.sf2", "-o", "n.mid", "a.mid"});
    EXPECT_EQ(noFont.status, 1);
    EXPECT_TRUE(Contains(noFont.err, "cannot be checked: the SoundFont none.sf2 cannot be loaded"))
        << noFont.err;
    EXPECT_FALSE(fs::exists(music / "n.mid"));
    EXPECT_EQ(Velkor({"--verify=sound", "a.mid"}).status, 2);
}

TEST_F(Cli, InPlaceKeepsBackupsAndAsksOnlyWhereItCan)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", sample);
    WriteText(music / "c.txt", "not matched");
    VelkorOutcome first = Velkor({"--on=delmulti", "--no-stats", "*.mid"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("2 files: 2890 -> " +
                                  std::to_string(2 * fs::file_size(music / "a.mid")) + " bytes (",
                              0),
              0u)
        << first.out;
    std::string converted = ReadText(music / "a.mid");
    EXPECT_LT(converted.size(), sample.size());
    EXPECT_EQ(ReadText(music / "a.mi_"), sample);
    EXPECT_EQ(ReadText(music / "b.mi_"), sample);

    // The backup is in the way: with no terminal to ask and with -n, nothing is replaced,
    // and the user is told what was skipped.
    for (const char* answer : {"", "-n"}) {
        std::vector<std::string> args = {"--on=delmulti,delnoteoff", "a.mid"};
        if (answer[0] != 0) args.insert(args.begin(), answer);
        VelkorOutcome second = Velkor(args);
        EXPECT_EQ(second.status, 1) << answer;
        EXPECT_EQ(second.out, "") << answer;
        EXPECT_EQ(second.err.rfind("velkor: a.mid: not replacing " + (music / "a.mi_").string(), 0),
                  0u)
            << second.err;
        EXPECT_TRUE(Contains(second.err, "skipped")) << second.err;
        EXPECT_EQ(ReadText(music / "a.mi_"), sample);
        EXPECT_EQ(ReadText(music / "a.mid"), converted);
    }
    VelkorOutcome third = Velkor({"-y", "--on=delmulti,delnoteoff", "a.mid"});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(ReadText(music / "a.mi_"), converted);

    // Each step switches one more rule on, so that each gains something.
    struct Step {
        const char* backup;
        const char* rules;
        const char* backupFile;          // the new backup, holding the file as it was
        std::vector<std::string> names;  // the directory afterwards
    };
    const Step steps[] = {
        {"--backup=numbered",
         "delmulti,delnoteoff,deltext",
         "a.mi_.~1~",
         {"a.mi_", "a.mi_.~1~", "a.mid", "b.mi_", "b.mid", "c.txt"}},
        {"--backup=existing",
         "delmulti,delnoteoff,deltext,delcp",
         "a.mi_.~2~",
         {"a.mi_", "a.mi_.~1~", "a.mi_.~2~", "a.mid", "b.mi_", "b.mid", "c.txt"}},
        {"--backup=none",
         "delmulti,delnoteoff,deltext,delcp,useuex",
         nullptr,
         {"a.mi_", "a.mi_.~1~", "a.mi_.~2~", "a.mid", "b.mi_", "b.mid", "c.txt"}},
    };
    for (const Step& step : steps) {
        std::string before = ReadText(music / "a.mid");
        VelkorOutcome run = Velkor({step.backup, std::string("--on=") + step.rules, "a.mid"});
        EXPECT_EQ(run.status, 0) << step.backup << run.err;
        EXPECT_EQ(Names(music), step.names) << step.backup;
        EXPECT_LT(ReadText(music / "a.mid").size(), before.size()) << step.backup;
        if (step.backupFile != nullptr) {
            EXPECT_EQ(ReadText(music / step.backupFile), before) << step.backup;
        }
    }

    // Nothing more to gain: the file is left as it is, with its time, and without a backup.
    struct stat was;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &was), 0);
    std::string last = ReadText(music / "a.mid");
    VelkorOutcome again = Velkor({"--on=delmulti,delnoteoff,p,innoteoff,deltext", "a.mid"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "a.mid: unchanged (" + std::to_string(last.size()) + " bytes)\n");
    struct stat now;
    ASSERT_EQ(stat((music / "a.mid").c_str(), &now), 0);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(Names(music), steps[2].names);
    EXPECT_TRUE(TempIsEmpty());
}

// Written where the user asked, a result that is not smaller is the source's own bytes, and a
// dry run says of every file what the real run does with it.
TEST_F(Cli, ResultsAndDryRunsAreHonest)
{
    WriteText(music / "gains.mid", sample);
    ASSERT_EQ(Velkor({"--all", "-o", "small.mid", "gains.mid"}).status, 0);
    const std::string small = ReadText(music / "small.mid");
    // A file with nothing more to gain under the default rules.
    WriteText(music / "tight.mid", small);
    VelkorOutcome out = Velkor({"-o", "out.mid", "tight.mid"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, "tight.mid: unchanged (" + std::to_string(small.size()) + " bytes)\n");
    EXPECT_EQ(ReadText(music / "out.mid"), small);
    VelkorOutcome piped = Velkor({"-c", "tight.mid"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, small);

    // The dry run's JSON is the real run's, in place and under -o DIR.
    for (const std::vector<std::string>& where :
         std::vector<std::vector<std::string>>{{}, {"-o", (root / "out").string()}}) {
        fs::remove_all(music / "tree");
        fs::create_directories(music / "tree");
        fs::copy_file(music / "tight.mid", music / "tree" / "tight.mid");
        // Notes of one status byte each: running status gains on them.
        std::string notes("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\x54", 22);
        for (int i = 0; i < 20; ++i) notes += std::string("\x00\x90\x3c\x64", 4);
        WriteText(music / "tree" / "notes.mid", notes + std::string("\x00\xff\x2f\x00", 4));
        WriteText(music / "tree" / "junk.mid", "not MIDI");
        std::vector<std::string> args = {"--json", "--report", "-r", "tree"};
        args.insert(args.end(), where.begin(), where.end());
        std::vector<std::string> dry = args;
        dry.insert(dry.begin(), "--dry-run");
        VelkorOutcome predicted = Velkor(dry);
        VelkorOutcome done = Velkor(args);
        EXPECT_EQ(predicted.out, done.out) << testing::PrintToString(where);
        EXPECT_EQ(predicted.status, done.status);
        EXPECT_TRUE(Contains(done.out, "\"status\":\"unchanged\"")) << done.out;
        EXPECT_TRUE(Contains(done.out, "\"status\":\"converted\"")) << done.out;
    }

    // -o naming the source itself is the source in place, with its backup.
    WriteText(music / "self.mid", sample);
    VelkorOutcome self = Velkor({"-y", "--all", "-o", "self.mid", "self.mid"});
    EXPECT_EQ(self.status, 0) << self.err;
    EXPECT_EQ(ReadText(music / "self.mid"), small);
    EXPECT_EQ(ReadText(music / "self.mi_"), sample);

    // Binary data goes to a terminal only when forced.
    VelkorOutcome refused = RunVelkorOnTerminal(Run({"--all", "-c", "gains.mid"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Contains(refused.out, "MIDI data is not written to a terminal")) << refused.out;
    EXPECT_FALSE(Contains(refused.out, "MThd"));
    VelkorOutcome forced = RunVelkorOnTerminal(Run({"--all", "-f", "-c", "gains.mid"}));
    EXPECT_EQ(forced.status, 0) << forced.out;
    EXPECT_TRUE(Contains(forced.out, "MThd")) << forced.out;
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, StandardInputAndStandardOutput)
{
    WriteText(music / "song.mid", sample);
    ASSERT_EQ(Velkor({"--all", "-o", "expected.mid", "song.mid"}).status, 0);
    std::string expected = ReadText(music / "expected.mid");

    struct Case {
        std::vector<std::string> args;
        bool fromPipe;
    };
    const Case cases[] = {
        {{"--all", "-"}, true},
        {{"--all", "-o", "-", "-"}, true},
        {{"--all", "-c", "song.mid"}, false},
        {{"--all", "--stdout", "--json", "song.mid"}, false},
    };
    for (const Case& c : cases) {
        VelkorRun run = Run(c.args);
        run.inputFromPipe = c.fromPipe;
        run.input = sample;
        VelkorOutcome piped = RunVelkor(run);
        EXPECT_EQ(piped.status, 0) << testing::PrintToString(c.args) << piped.err;
        EXPECT_EQ(piped.out, expected) << testing::PrintToString(c.args);
        // Every line about the file goes to standard error.
        EXPECT_TRUE(Contains(piped.err, std::to_string(sample.size()) + " -> " +
                                            std::to_string(expected.size())) ||
                    Contains(piped.err, "\"bytes_after\":" + std::to_string(expected.size())))
            << piped.err;
    }
    EXPECT_EQ(ReadText(music / "song.mid"), sample);

    // Standard input to a file, and a pipe that holds no MIDI.
    VelkorRun toFile = Run({"--all", "-o", "from-pipe.mid", "-"});
    toFile.inputFromPipe = true;
    toFile.input = sample;
    EXPECT_EQ(RunVelkor(toFile).status, 0);
    EXPECT_EQ(ReadText(music / "from-pipe.mid"), expected);
    VelkorRun junk = Run({"--all", "-"});
    junk.inputFromPipe = true;
    junk.input = "no MIDI here";
    VelkorOutcome failed = RunVelkor(junk);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err.rfind("velkor: -: ", 0), 0u) << failed.err;
    // Standard input is "-" in the message too, never the scratch file it was copied to.
    EXPECT_TRUE(Contains(failed.err, "The MIDI file - is not valid.")) << failed.err;
    EXPECT_FALSE(Contains(failed.err, temp.string())) << failed.err;
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, TreesWithMixedCaseNamesLinksAndALoop)
{
    fs::create_directories(music / "Disc 1" / "deep");
    fs::create_directories(music / "b");
    fs::create_directories(root / "elsewhere");
    WriteText(music / "Disc 1" / "ONE.MID", sample);
    WriteText(music / "Disc 1" / "deep" / "two.Midi", sample);
    WriteText(music / "b" / "three.kar", sample);
    WriteText(music / "b" / "four.SMF", sample);
    // Before b/ by its bytes ('-' comes before '/'), though a walk finds it after.
    WriteText(music / "b-side.mid", sample);
    WriteText(music / "b" / "notes.txt", "not MIDI");
    WriteText(music / "b" / "song.mi_", "a backup");
    WriteText(root / "elsewhere" / "linked.mid", sample);
    fs::create_directory_symlink(root / "elsewhere", music / "b" / "link");
    // The link leads from b back to the music directory. With -L a walk that did not notice this
    // would go round through b/loop/b/loop and list the same files again and again.
    fs::create_directory_symlink("..", music / "b" / "loop");

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> converted;  // in the order of their relative paths' bytes
    };
    // Capital letters sort before small ones by their bytes, hence "Disc 1" before "b" and
    // "ONE.MID" before "deep". In the last case the order of the arguments comes first, so b is
    // done before Disc 1. Its pattern *.mid matches ONE.MID without regard to case and does not go
    // down into deep.
    const Case cases[] = {
        {{"-r", "."},
         {"./Disc 1/ONE.MID", "./Disc 1/deep/two.Midi", "./b-side.mid", "./b/four.SMF",
          "./b/three.kar"}},
        {{"-rL", "."},
         {"./Disc 1/ONE.MID", "./Disc 1/deep/two.Midi", "./b-side.mid", "./b/four.SMF",
          "./b/link/linked.mid", "./b/three.kar"}},
        {{"-r", "b", "Disc 1/*.mid"}, {"b/four.SMF", "b/three.kar", "Disc 1/ONE.MID"}},
    };
    for (const Case& c : cases) {
        // The output directory is removed before each case so that no earlier result is in the
        // way; the runs have no -y to replace one.
        fs::remove_all(root / "out");
        std::vector<std::string> args = {"--all", "--json", "-o", (root / "out").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        VelkorOutcome run = Velkor(args);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.args) << run.err;
        std::string expected;
        for (const std::string& path : c.converted) expected += path + " converted\n";
        std::string parsed;
        // The line is cut behind the word "converted", which is 10 characters from the space
        // before it. Sizes and rules drop out, and the path and its place in the order remain. The
        // total line is left out.
        for (const std::string& line : Lines(ParsedJson(root, run.out))) {
            if (line.rfind("total", 0) != 0)
                parsed += line.substr(0, line.find(" converted ") + 10) + "\n";
        }
        EXPECT_EQ(parsed, expected) << testing::PrintToString(c.args);
    }
    // The tree is made again under the output directory, beside nothing else.
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(root / "out"))
        if (entry.is_regular_file()) made.push_back(fs::relative(entry.path(), root / "out"));
    std::sort(made.begin(), made.end());
    // These are the files of the last case. They lie directly in the output directory: the part of
    // a path that was given as an argument, b or Disc 1, is not made again there.
    EXPECT_EQ(made, (std::vector<std::string>{"ONE.MID", "four.SMF", "three.kar"}));

    // A directory without -r is an error that names it.
    VelkorOutcome plain = Velkor({"--all", "b"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err.rfind("velkor: b: ", 0), 0u) << plain.err;
    EXPECT_EQ(ReadText(music / "b" / "three.kar"), sample);
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, TwoTreesWithASongOfOneNameGoIntoANewFolderInOrder)
{
    // Both trees' x.mid become out/x.mid, in a folder the run makes: the second finds the
    // first one's result in its way there, and the answer decides as anywhere else.
    fs::create_directories(music / "d1");
    fs::create_directories(music / "d2");
    WriteText(music / "d1" / "x.mid", sample);
    WriteText(music / "d2" / "x.mid", BusySmf(50));
    // Each song is first converted alone to a file of its own name. The two results differ, so the
    // content of out/x.mid tells which of them stands there at the end.
    ASSERT_EQ(Velkor({"--all", "-o", "first.mid", "d1/x.mid"}).status, 0);
    ASSERT_EQ(Velkor({"--all", "-o", "second.mid", "d2/x.mid"}).status, 0);
    // The folder is made as mkdir -p makes one, for others to read where the mask lets them.
    const mode_t mask = umask(022);
    for (const std::string answer : {"-n", "-y"}) {
        // The folder must be missing before each run, since the test is about the run that makes
        // it. With the mask 022 set above, 0777 becomes 0755.
        fs::remove_all(music / "out");
        VelkorOutcome run = Velkor({answer, "-j", "2", "--all", "-r", "-o", "out", "d1", "d2"});
        EXPECT_EQ(fs::status(music / "out").permissions(), fs::perms(0755));
        const bool replaced = answer == "-y";
        // With -n the second song is skipped, which counts as not converted and gives status 1;
        // with -y it replaces the first. Two jobs must not change the order, or the first song
        // could be the one left standing.
        EXPECT_EQ(run.status, replaced ? 0 : 1) << run.err;
        EXPECT_EQ(ReadText(music / "out" / "x.mid"),
                  ReadText(music / (replaced ? "second.mid" : "first.mid")))
            << answer;
        EXPECT_EQ(Names(music / "out"), std::vector<std::string>{"x.mid"});
    }
    // The mask belongs to the whole process and passes to its children, so it is put back for the
    // tests that follow. Only EXPECT checks come before this line, as an ASSERT that failed would
    // return and leave it changed.
    umask(mask);
    EXPECT_TRUE(TempIsEmpty());
}

// Every file under the directory with its bytes and its times, and every directory with its
// modification time (listing a directory sets its access time, as ls and find do).
struct FileState {
    std::string path, bytes;
    // Both times are in nanoseconds since 1970, so that even a change within the same second is
    // seen.
    int64_t modified, accessed;
    // Compares every member. Two lists are equal only if they have the same paths with the same
    // bytes and times in the same order.
    bool operator==(const FileState&) const = default;
};

std::vector<FileState> StateOf(const fs::path& directory)
{
    std::vector<FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        std::string bytes;
        if (entry.is_regular_file()) {
            // Read without touching the access time, as the program must.
            int fd = open(entry.path().c_str(), O_RDONLY | O_NOATIME);
            char buffer[4096];
            // The loop ends at the end of the file, on a read error, or at once if the file could
            // not be opened; the bytes are then those read so far. O_NOATIME is granted to the
            // owner of a file, which the test is for the files it made.
            for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<size_t>(got));
            if (fd >= 0) close(fd);
        }
        // lstat describes a symbolic link itself and not what it points to.
        struct stat st;
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        files.push_back(
            {entry.path().string(), bytes, st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec,
             S_ISDIR(st.st_mode) ? 0 : st.st_atim.tv_sec * 1000000000 + st.st_atim.tv_nsec});
    }
    std::sort(files.begin(), files.end(),
              [](const FileState& a, const FileState& b) { return a.path < b.path; });
    return files;
}

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as FileState. It prints the number of bytes instead of the bytes themselves, which
// keeps a failed comparison readable.
void PrintTo(const FileState& file, std::ostream* out)
{
    *out << file.path << " (" << file.bytes.size() << " bytes, modified " << file.modified
         << ", accessed " << file.accessed << ")";
}

TEST_F(Cli, ADryRunReportsEverythingAndChangesNoFile)
{
    fs::create_directories(music / "sub");
    WriteText(music / "a.mid", sample);
    WriteText(music / "sub" / "b.MID", sample);
    WriteText(music / "sub" / "c.mid", "not MIDI");
    WriteText(music / "sub" / "b.MI_", "an old backup in the way");
    std::vector<FileState> before = StateOf(music);
    // In place, the old backup is in the way of b.MID's, and there is no terminal to ask at.
    const struct {
        std::vector<std::string> where;
        const char* b;
    } cases[] = {
        {{}, "./sub/b.MID skipped 1445 "},
        {{"-o", (root / "out").string()}, "./sub/b.MID converted 1445 "},
        // a.mid's result is in b.MID's way.
        {{"--fixed", (root / "one.mid").string()}, "./sub/b.MID skipped 1445 "},
    };
    for (const auto& [where, b] : cases) {
        std::vector<std::string> args = {"--dry-run", "--all", "--report", "-r", "--json", "."};
        args.insert(args.end(), where.begin(), where.end());
        VelkorOutcome run = Velkor(args);
        EXPECT_EQ(run.status, 1) << run.err;  // c.mid is no MIDI file
        std::string parsed = ParsedJson(root, run.out);
        EXPECT_TRUE(Contains(parsed, "./a.mid converted 1445 ")) << parsed;
        EXPECT_TRUE(Contains(parsed, b)) << parsed;
        EXPECT_TRUE(Contains(parsed, "./sub/c.mid failed None None")) << parsed;
        EXPECT_EQ(StateOf(music), before) << testing::PrintToString(where);
        EXPECT_FALSE(fs::exists(root / "out"));
        EXPECT_FALSE(fs::exists(root / "one.mid"));
    }
    EXPECT_TRUE(TempIsEmpty());
}

// A dry run prints what the run prints, a file in the way and all. Each case runs twice from
// the same files, dry first; the dry run changes nothing and asks nothing.
TEST_F(Cli, ADryRunPredictsWhatTheRunDoesWithAFileInTheWay)
{
    struct Case {
        const char* name;
        std::vector<std::string> inTheWay;  // files standing before the run ("dir/" a folder)
        std::vector<std::string> args;
        const char* status;
        std::vector<std::string> moreSources = {};  // MIDI files besides a.mid
    };
    const Case cases[] = {
        {"an old backup, nobody to ask", {"a.mi_"}, {"a.mid"}, "skipped"},
        {"an old backup, -y", {"a.mi_"}, {"-y", "a.mid"}, "converted"},
        {"an old backup, -n", {"a.mi_"}, {"-n", "a.mid"}, "skipped"},
        {"numbered backups", {"a.mi_", "a.mi_.~1~"}, {"--backup=numbered", "a.mid"}, "converted"},
        {"no backup", {"a.mi_"}, {"--backup=none", "a.mid"}, "converted"},
        {"a folder where the backup goes, -y", {"a.mi_/"}, {"-y", "a.mid"}, "failed"},
        {"an old output, nobody to ask", {"out.mid"}, {"-o", "out.mid", "a.mid"}, "skipped"},
        {"an old output, -y", {"out.mid"}, {"-y", "-o", "out.mid", "a.mid"}, "converted"},
        {"an old output, -n", {"out.mid"}, {"-n", "-o", "out.mid", "a.mid"}, "skipped"},
        // Reached a second time, a file is converted once, not its result again.
        {"one file named twice", {}, {"a.mid", "a.mid"}, "converted"},
        {"one file named and found in a tree", {}, {"-y", "./a.mid", "-r", "."}, "converted"},
        // What the run's first file makes stands in the way of the second.
        {"one fixed output for two files",
         {},
         {"--fixed", "one.mid", "a.mid", "b.mid"},
         "skipped",
         {"b.mid"}},
        {"one fixed output for two files, -y",
         {},
         {"-y", "--fixed", "one.mid", "a.mid", "b.mid"},
         "converted",
         {"b.mid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reset = [&] {
            for (const auto& entry : fs::directory_iterator(music)) fs::remove_all(entry.path());
            WriteText(music / "a.mid", sample);
            for (const std::string& name : c.moreSources) WriteText(music / name, sample);
            for (const std::string& name : c.inTheWay) {
                if (name.back() == '/')
                    fs::create_directories(music / name / "inside");
                else
                    WriteText(music / name, "in the way");
            }
        };
        std::vector<std::string> args = {"--all", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> dry = args;
        dry.insert(dry.begin(), "--dry-run");
        reset();
        const std::vector<FileState> before = StateOf(music);
        VelkorOutcome predicted = Velkor(dry);
        EXPECT_EQ(StateOf(music), before);
        reset();
        VelkorOutcome done = Velkor(args);
        EXPECT_EQ(predicted.out, done.out);
        EXPECT_EQ(predicted.err, done.err);
        EXPECT_EQ(predicted.status, done.status);
        EXPECT_TRUE(Contains(done.out, std::string("\"status\":\"") + c.status + "\"")) << done.out;
    }

    // Where the run would ask at the terminal, the dry run says so and goes on.
    for (const auto& entry : fs::directory_iterator(music)) fs::remove_all(entry.path());
    WriteText(music / "a.mid", sample);
    WriteText(music / "a.mi_", "in the way");
    VelkorOutcome asked = RunVelkorOnTerminal(Run({"--dry-run", "--all", "a.mid"}));
    EXPECT_EQ(asked.status, 1) << asked.out;
    EXPECT_TRUE(Contains(asked.out, "would ask whether to replace")) << asked.out;
    EXPECT_FALSE(Contains(asked.out, "[y/N]")) << asked.out;
    EXPECT_EQ(ReadText(music / "a.mi_"), "in the way");
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, ATreeWalkTouchesNothingALinkLeadsTo)
{
    fs::path outside = root / "outside";
    fs::create_directories(outside);
    fs::create_directories(music / "t" / "sub");
    WriteText(outside / "precious.mid", sample);
    WriteText(music / "t" / "own.mid", sample);
    WriteText(music / "t" / "sub" / "deep.mid", sample);
    fs::create_symlink(outside / "precious.mid", music / "t" / "link.mid");
    fs::create_symlink(outside / "precious.mid", music / "t" / "sub" / "also.kar");
    fs::create_directory_symlink(outside, music / "t" / "folder");
    const std::vector<FileState> untouched = StateOf(outside);
    for (const char* jobs : {"1", "2"}) {
        for (const char* name : {"own.mid", "own.mi_", "sub/deep.mid", "sub/deep.mi_"})
            fs::remove(music / "t" / name);
        WriteText(music / "t" / "own.mid", sample);
        WriteText(music / "t" / "sub" / "deep.mid", sample);
        VelkorOutcome run = Velkor({"--all", "-j", jobs, "-r", "t"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Each link is named in a note; the total counts the two files of the tree alone.
        for (const char* link : {"t/folder", "t/link.mid", "t/sub/also.kar"})
            EXPECT_TRUE(Contains(run.err, std::string("velkor: ") + link +
                                              ": a symbolic link, not followed in a tree"))
                << link << "\n"
                << run.err;
        EXPECT_TRUE(Contains(run.out, "2 files: ")) << run.out;
        EXPECT_EQ(ReadText(music / "t" / "own.mi_"), sample);
        EXPECT_EQ(ReadText(music / "t" / "sub" / "deep.mi_"), sample);
        EXPECT_EQ(StateOf(outside), untouched) << "-j " << jobs;
        EXPECT_TRUE(fs::is_symlink(music / "t" / "link.mid"));
    }
    // Named on the command line, a link's file is converted and the link stays.
    VelkorOutcome named = Velkor({"--all", "t/link.mid"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::is_symlink(music / "t" / "link.mid"));
    EXPECT_LT(fs::file_size(outside / "precious.mid"), sample.size());
    EXPECT_EQ(ReadText(outside / "precious.mi_"), sample);
    EXPECT_TRUE(TempIsEmpty());
}

// An LZH archive made by Debian's jlha in dir from files already there.
void MakeArchive(const fs::path& dir, const std::string& archive,
                 const std::vector<std::string>& members)
{
    std::string command = "cd '" + dir.string() + "' && jlha a '" + archive + "'";
    for (const std::string& member : members) command += " '" + member + "'";
    ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0)
        << "jlha (Debian's jlha-utils) is needed to make test archives";
}

TEST_F(Cli, FoldersAndFilesSwappedForLinksDuringARunAreNotFollowed)
{
    // The run stops at the question about t/a/x.mi_; meanwhile t/a and t/b become links to
    // the victim's folder, and t/a/y.mid (in the folder the run holds) a link to its file.
    // The archive t/a/z.lzh, converted after, has another song than the victim's z.lzh.
    fs::path victim = root / "victim";
    fs::create_directories(victim);
    fs::path t = music / "t";
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");
    for (const char* name : {"a/x.mid", "a/y.mid", "b/z.mid"}) WriteText(t / name, sample);
    WriteText(t / "a" / "x.mi_", "an old backup");
    for (const char* name : {"x.mid", "y.mid", "z.mid"}) WriteText(victim / name, sample);
    WriteText(victim / "x.mi_", "the victim's backup");
    MakeArchive(victim, "z.lzh", {"z.mid"});
    WriteText(music / "z.mid", BusySmf(30));
    MakeArchive(music, "t/a/z.lzh", {"z.mid"});
    ASSERT_EQ(Velkor({"--all", "-o", "expected.mid", "z.mid"}).status, 0);
    fs::remove(music / "z.mid");
    const std::vector<FileState> untouched = StateOf(victim);
    auto swap = [&] {
        fs::rename(t / "a", t / "a-moved");
        fs::create_directory_symlink(victim, t / "a");
        fs::rename(t / "a-moved" / "y.mid", t / "a-moved" / "y-moved.mid");
        fs::create_symlink(victim / "y.mid", t / "a-moved" / "y.mid");
        fs::rename(t / "b", t / "b-moved");
        fs::create_directory_symlink(victim, t / "b");
    };
    VelkorOutcome run = RunVelkorOnTerminal(Run({"--all", "-r", "t"}), "[y/N]", "y\n", swap);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(StateOf(victim), untouched);
    // The file in hand was placed in its own folder, under the name it moved to.
    EXPECT_LT(fs::file_size(t / "a-moved" / "x.mid"), sample.size());
    EXPECT_EQ(ReadText(t / "a-moved" / "x.mi_"), sample);
    EXPECT_TRUE(Contains(run.out, "t/a/y.mid: has turned into a symbolic link")) << run.out;
    EXPECT_TRUE(Contains(run.out, "t/b/z.mid: the folder t/b/ was replaced")) << run.out;
    EXPECT_EQ(ReadText(t / "a-moved" / "y-moved.mid"), sample);
    EXPECT_EQ(ReadText(t / "a-moved" / "z.mid"), ReadText(music / "expected.mid"));
    EXPECT_EQ(ReadText(t / "b-moved" / "z.mid"), sample);
    EXPECT_EQ(Names(t / "b-moved"), std::vector<std::string>{"z.mid"});
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, OutputFoldersSwappedForLinksDuringARunAreNotFollowed)
{
    // The run stops at the question about out/a/x.mid; meanwhile out/a becomes a link to the
    // victim's folder, and out/b, not made yet, one too. Results go only where the run made
    // and holds its folders: out/a's into the folder it moved to, out/b's nowhere.
    fs::path victim = root / "victim";
    fs::create_directories(victim);
    fs::path t = music / "t";
    fs::path out = music / "out";
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");
    fs::create_directories(out / "a");
    for (const char* name : {"a/x.mid", "b/z.mid"}) WriteText(t / name, sample);
    WriteText(out / "a" / "x.mid", "an earlier result");
    for (const char* name : {"x.mid", "z.mid"}) WriteText(victim / name, "the victim's");
    const std::vector<FileState> untouched = StateOf(victim);
    auto swap = [&] {
        fs::rename(out / "a", out / "a-moved");
        fs::create_directory_symlink(victim, out / "a");
        fs::create_directory_symlink(victim, out / "b");
    };
    VelkorOutcome run =
        RunVelkorOnTerminal(Run({"--all", "-r", "-o", "out", "t"}), "[y/N]", "y\n", swap);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(StateOf(victim), untouched);
    EXPECT_LT(fs::file_size(out / "a-moved" / "x.mid"), sample.size());
    EXPECT_EQ(Names(out / "a-moved"), std::vector<std::string>{"x.mid"});
    EXPECT_TRUE(Contains(run.out, "t/b/z.mid: the folder " + (out / "b").string() +
                                      "/ of the output is a symbolic link"))
        << run.out;
    EXPECT_TRUE(TempIsEmpty());

    // A link that was there before the run is followed with -L only.
    fs::remove(out / "a");
    fs::remove(out / "b");
    fs::create_directory_symlink(victim, out / "b");
    VelkorOutcome refused = Velkor({"-y", "--all", "-r", "-o", "out", "t"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(StateOf(victim), untouched);
    VelkorOutcome followed = Velkor({"-y", "-L", "--all", "-r", "-o", "out", "t"});
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_LT(fs::file_size(victim / "z.mid"), sample.size());
}

TEST_F(Cli, AnOutputFolderInsideTheTreeIsNotWalked)
{
    fs::create_directories(music / "t");
    WriteText(music / "t" / "a.mid", sample);
    for (int run = 0; run < 3; ++run) {
        VelkorOutcome done = Velkor({"-y", "--all", "-r", "-o", "t/out", "t"});
        EXPECT_EQ(done.status, 0) << done.err;
    }
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(music / "t"))
        made.push_back(fs::relative(entry.path(), music / "t").string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"a.mid", "out", "out/a.mid"}));
    EXPECT_LT(fs::file_size(music / "t" / "out" / "a.mid"), sample.size());
}

// s1000, s1001, ...: names that sort as they are numbered. (Built with append: gcc 12 warns of
// an overlapping copy, wrongly, in "s" + std::to_string(...).)
std::string SongName(int i)
{
    return std::string("s").append(std::to_string(1000 + i));
}

TEST_F(Cli, ARunAskedToStopTellsOfEveryFileItPlaced)
{
    const int count = 200;
    const std::string song = BusySmf(2000);
    // Each signal that asks a run to stop, at one job, two, and one per processor.
    const struct {
        const char* jobs;
        int stopSignal;
    } cases[] = {{"1", SIGINT}, {"2", SIGTERM}, {"0", SIGHUP}};
    for (const auto& c : cases) {
        const char* jobs = c.jobs;
        const int stopSignal = c.stopSignal;
        for (const bool json : {true, false}) {
            std::string when = std::string("-j ") + jobs + (json ? " --json" : "") + ", signal " +
                               std::to_string(stopSignal);
            fs::remove_all(music);
            fs::create_directories(music);
            std::vector<std::string> args = {"--all", "-j", jobs, "-r", "."};
            if (json) args.push_back("--json");
            for (int i = 0; i < count; ++i) WriteText(music / (SongName(i) + ".mid"), song);
            VelkorRun run = Run(args);
            bool sent = false;
            run.onOutput = [&](pid_t pid, const std::string& out) {
                if (!sent && out.find('\n') != std::string::npos) sent = kill(pid, stopSignal) == 0;
            };
            VelkorOutcome stopped = RunVelkor(run);
            EXPECT_EQ(stopped.status, 128 + stopSignal) << when << stopped.err;
            // The files placed are the ones with a backup, and each has its line.
            std::vector<std::string> placed;
            for (int i = 0; i < count; ++i) {
                std::string name = SongName(i);
                if (fs::exists(music / (name + ".mi_"))) placed.push_back("./" + name + ".mid");
            }
            EXPECT_LT(placed.size(), static_cast<size_t>(count)) << when;
            std::vector<std::string> told;
            std::vector<std::string> lines = Lines(
                json ? ForEachJsonObject(root,
                                         "    if 'total' in o:\n"
                                         "        t = o['total']\n"
                                         "        print('total', t['converted'], t['stopped'])\n"
                                         "    else:\n"
                                         "        print(o['path'], o['status'])\n",
                                         stopped.out)
                     : stopped.out);
            ASSERT_FALSE(lines.empty()) << when;
            for (size_t i = 0; i + 1 < lines.size(); ++i)
                told.push_back(lines[i].substr(0, lines[i].find(json ? " converted" : ": ")));
            EXPECT_EQ(told, placed) << when;
            std::string total = json ? "total " + std::to_string(placed.size()) + " True"
                                     : std::to_string(placed.size()) +
                                           (placed.size() == 1 ? " file: " : " files: ");
            EXPECT_EQ(lines.back().rfind(total, 0), 0u) << when << ": " << lines.back();
            if (!json) {
                EXPECT_TRUE(Contains(lines.back(), "the run was stopped")) << lines.back();
            }
            EXPECT_TRUE(TempIsEmpty()) << when;
        }
    }
}

// The sum of one saved_by_rule object's bytes, the saving of the object it is in, and whether no
// kind but the merging of delta times shows a loss.
std::string SavingSums(const fs::path& directory, const std::string& json)
{
    return ForEachJsonObject(directory,
                             "    o = o.get('total', o)\n"
                             "    kinds = o['saved_by_rule']\n"
                             "    print(sum(k['bytes'] for k in kinds.values()),\n"
                             "          o['bytes_before'] - o['bytes_after'],\n"
                             "          all(k['bytes'] >= 0 for name, k in kinds.items()\n"
                             "              if name != 'delta_times'))\n",
                             json);
}

TEST_F(Cli, TheReportOfEachRuleAddsUpToTheSaving)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", BusySmf(400));
    fs::create_directories(music / "out");
    VelkorOutcome json = Velkor({"--all", "--report", "--json", "-o", "out", "a.mid", "b.mid"});
    EXPECT_EQ(json.status, 0) << json.err;
    std::vector<std::string> sums = Lines(SavingSums(root, json.out));
    ASSERT_EQ(sums.size(), 3u) << json.out;
    int64_t total = 0;
    for (const std::string& line : sums) {
        std::string saving = line.substr(0, line.find(' '));
        EXPECT_EQ(line, saving + " " + saving + " True") << json.out;
        total += std::stoll(saving);
    }
    EXPECT_EQ(total, 2 * std::stoll(sums[2].substr(0, sums[2].find(' '))));

    // In text: the kinds that saved anything under each file, and their sums under the total.
    VelkorOutcome text = Velkor({"-y", "--all", "--report", "-o", "out", "a.mid", "b.mid"});
    EXPECT_EQ(text.status, 0) << text.err;
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 6u) << text.out;
    EXPECT_EQ(lines[0].rfind("a.mid: 1445 -> ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("  running_status ", 0), 0u) << text.out;
    EXPECT_EQ(lines[1].substr(lines[1].size() - 7), " events") << text.out;
    size_t totalLine = text.out.find("2 files: ");
    ASSERT_NE(totalLine, std::string::npos);
    EXPECT_TRUE(Contains(text.out.substr(totalLine), "\n  running_status ")) << text.out;
    // Each rule's line tells its class, and a removing rule's what it takes away.
    EXPECT_TRUE(std::regex_search(text.out, std::regex("\n  delcp +[0-9]+ bytes +[0-9]+ events  "
                                                       "removing: channel pressure\n")))
        << text.out;
    EXPECT_TRUE(std::regex_search(
        text.out, std::regex("\n  delmulti +[0-9]+ bytes +[0-9]+ events  sound-keeping\n")))
        << text.out;
}

TEST_F(Cli, SeveralJobsPrintExactlyWhatOneJobPrints)
{
    for (int i = 0; i < 12; ++i) {
        std::string name = "f" + std::to_string(i) + ".mid";
        // Of the numbers 0 to 11, only 2 and 7 leave a remainder of 2, so f2.mid and f7.mid are
        // the two files that fail.
        WriteText(music / name, i % 5 == 2 ? std::string("not MIDI") : sample);
    }
    fs::create_directories(music / "out");
    WriteText(music / "out" / "f3.mid", "in the way");
    for (const std::vector<std::string>& style :
         std::vector<std::vector<std::string>>{{}, {"--json"}, {"-v", "-n"}}) {
        std::vector<VelkorOutcome> runs;
        for (const char* jobs : {"1", "4"}) {
            // Both runs of a pair must start from the same state. Results left by the run with one
            // job would be in the way of the run with four and change its messages.
            fs::remove_all(music / "out");
            fs::create_directories(music / "out");
            WriteText(music / "out" / "f3.mid", "in the way");
            std::vector<std::string> args = {"-j", jobs, "--all", "-o", "out", "*.mid", "none.mid"};
            args.insert(args.end(), style.begin(), style.end());
            runs.push_back(Velkor(args));
        }
        EXPECT_EQ(runs[0].status, 1);
        EXPECT_EQ(runs[1].status, runs[0].status) << testing::PrintToString(style);
        EXPECT_EQ(runs[1].out, runs[0].out) << testing::PrintToString(style);
        EXPECT_EQ(runs[1].err, runs[0].err) << testing::PrintToString(style);
        EXPECT_EQ(ReadText(music / "out" / "f3.mid"), "in the way");
        EXPECT_EQ(Lines(runs[0].err).size(), 4u) << runs[0].err;  // 2, 7, f3 in the way, none
    }

    // Files that land in one place are done in order, whatever -j says: the last one stands.
    WriteText(music / "f9.mid", BusySmf(50));
    ASSERT_EQ(Velkor({"--all", "-o", "last.mid", "f9.mid"}).status, 0);
    VelkorOutcome fixed = Velkor({"-j", "4", "-y", "--all", "--fixed=fixed.mid", "f*.mid"});
    EXPECT_EQ(fixed.status, 1);  // f2 and f7
    EXPECT_EQ(ReadText(music / "fixed.mid"), ReadText(music / "last.mid"));
    EXPECT_TRUE(TempIsEmpty());
}

// Every regular file under the directory, by its path under it, with its bytes.
std::vector<std::pair<std::string, std::string>> ContentsOf(const fs::path& directory)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file())
            files.emplace_back(fs::relative(entry.path(), directory).string(),
                               ReadText(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(Cli, ManyFilesOnManyThreadsGiveWhatOneThreadGives)
{
    // A tree of three folders: files of many sizes, one that is no MIDI, an archive.
    fs::path tree = root / "tree";
    for (int i = 0; i < 60; ++i) {
        fs::path folder = tree / std::string("part").append(std::to_string(i % 3));
        fs::create_directories(folder);
        std::string name = std::string("f").append(std::to_string(i)).append(".mid");
        WriteText(folder / name, i % 11 == 4  ? std::string("not MIDI")
                                 : i % 7 == 0 ? sample
                                              : BusySmf(40 + 97 * static_cast<size_t>(i)));
    }
    fs::copy_file(std::string(VELKOR_ARCHIVE_FIXTURES) + "/loud.lzh", tree / "part1" / "a.lzh");
    // In place (the backups and the partial files beside the sources) and into a new tree.
    for (const std::vector<std::string>& place :
         std::vector<std::vector<std::string>>{{}, {"-o", "out"}}) {
        std::vector<VelkorOutcome> runs;
        std::vector<std::vector<std::pair<std::string, std::string>>> trees;
        for (const char* jobs : {"1", "8"}) {
            fs::remove_all(music);
            fs::create_directories(music);
            fs::copy(tree, music / "tree", fs::copy_options::recursive);
            std::vector<std::string> args = {"-j", jobs, "--all", "--json", "-r", "tree"};
            args.insert(args.end(), place.begin(), place.end());
            runs.push_back(Velkor(args));
            trees.push_back(ContentsOf(music));
            EXPECT_TRUE(TempIsEmpty()) << "-j " << jobs;
        }
        const std::string where = testing::PrintToString(place);
        EXPECT_EQ(runs[0].status, 1) << runs[0].err;  // the files that are no MIDI
        EXPECT_EQ(runs[1].status, runs[0].status) << where;
        EXPECT_EQ(runs[1].out, runs[0].out) << where;
        EXPECT_EQ(runs[1].err, runs[0].err) << where;
        EXPECT_EQ(Lines(runs[0].out).size(), 62u) << runs[0].out;  // 61 files, the total
        EXPECT_TRUE(trees[1] == trees[0]) << where;
    }
}

TEST_F(Cli, TheRenderCheckOnSeveralThreadsTellsWhatOneThreadTells)
{
    // Several files rendered at once, each with two synthesizers of its own, and the small
    // SoundFont, so that the run stays short; one file is no MIDI.
    for (int i = 0; i < 4; ++i)
        WriteText(music / ("f" + std::to_string(i) + ".mid"),
                  i == 0 ? sample : BusySmf(150 + 120 * static_cast<size_t>(i)));
    WriteText(music / "f4.mid", "not MIDI");
    std::vector<VelkorOutcome> runs;
    std::vector<std::vector<std::pair<std::string, std::string>>> results;
    for (const char* jobs : {"1", "4"}) {
        fs::remove_all(music / "out");
        fs::create_directories(music / "out");
        runs.push_back(
            Velkor({"-j", jobs, "--on=delmulti,delnoteoff", "--verify=render",
                    "--soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2", "-o", "out", "*.mid"}));
        results.push_back(ContentsOf(music / "out"));
    }
    EXPECT_EQ(runs[0].status, 1) << runs[0].err;  // the file that is no MIDI
    EXPECT_EQ(Lines(runs[0].err).size(), 1u) << runs[0].err;
    EXPECT_EQ(results[0].size(), 4u);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_TRUE(results[1] == results[0]);
}

TEST_F(Cli, ASignalStopsEveryJobAndLeavesNothingBehind)
{
    // The first file is done at once; the others are large enough to be under way when the
    // run is told to stop, which is as soon as the first one is reported.
    WriteText(music / "a.mid", sample);
    std::string big = BusySmf(800000);
    for (const char* name : {"b.mid", "c.mid", "d.mid"}) WriteText(music / name, big);
    fs::create_directories(music / "out");
    VelkorRun run = Run({"-j", "2", "--all", "-o", "out", "*.mid"});
    run.stopWhen = [](const std::string& out) { return Contains(out, "\n"); };
    VelkorOutcome stopped = RunVelkor(run);
    ASSERT_TRUE(stopped.stopSent) << stopped.out << stopped.err;
    EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.out << stopped.err;
    // The files done, a.mid first, then the total line, which says the run was stopped. A
    // job that was through before the signal came is told of and its result placed; every
    // other one leaves nothing.
    std::vector<std::string> lines = Lines(stopped.out);
    ASSERT_GE(lines.size(), 2u) << stopped.out;
    EXPECT_EQ(lines[0].rfind("a.mid: ", 0), 0u) << stopped.out;
    EXPECT_TRUE(Contains(lines.back(), "the run was stopped")) << stopped.out;
    std::vector<std::string> told;
    for (size_t i = 0; i + 1 < lines.size(); ++i) told.push_back(lines[i].substr(0, 5));
    EXPECT_EQ(Names(music / "out"), told) << stopped.out;
    // The sources as they were, nothing half-written beside the results, no work directory.
    EXPECT_EQ(ReadText(music / "a.mid"), sample);
    for (const char* name : {"b.mid", "c.mid", "d.mid"}) EXPECT_EQ(ReadText(music / name), big);
    EXPECT_TRUE(TempIsEmpty()) << testing::PrintToString(Names(temp));
}

// Redraws of the bar: each begins with a carriage return after which a bar follows.
std::vector<std::string> Redraws(const std::string& terminal)
{
    std::vector<std::string> redraws;
    // "\r[== ]\r[===]\r\033[K" gives the two entries "\r[== ]" and "\r[===]". The final erase is
    // not taken for a bar, because an escape character and not a bracket follows its carriage
    // return.
    for (size_t at = terminal.find("\r["); at != std::string::npos;
         at = terminal.find("\r[", at + 1))
        redraws.push_back(terminal.substr(at, terminal.find_first_of("\r\n", at + 1) - at));
    return redraws;
}

TEST_F(Cli, AProgressBarOnATerminalThatStaysCalm)
{
    WriteText(music / "big.mid", BusySmf(600000));
    for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
        VelkorOutcome run =
            RunVelkorOnTerminal(Run({"-y", "--all", "-o", "out.mid", "big.mid"}, {term}));
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> redraws = Redraws(run.out);
        // One redraw per change of its text at most: never the same text twice in a row,
        // never more than the hundred positions.
        EXPECT_GE(redraws.size(), 1u) << term;
        // A percentage from 0 to 100 has 101 values, which is the most redraws possible if each
        // one changes the text.
        EXPECT_LE(redraws.size(), 101u) << term;
        for (size_t i = 1; i < redraws.size(); ++i) EXPECT_NE(redraws[i], redraws[i - 1]);
        // The bar is gone before the size line.
        size_t line = run.out.find("big.mid: ");
        ASSERT_NE(line, std::string::npos) << run.out;
        std::string before = run.out.substr(0, line);
        if (std::string(term) == "TERM=dumb") {
            EXPECT_FALSE(Contains(run.out, "\033")) << "escape sequence on a dumb terminal";
            EXPECT_EQ(before.back(), '\r');
            // A dumb terminal has no erase sequence, so the bar is overwritten with spaces between
            // two carriage returns. In "\r[##]\r    \r" the search for the earlier return starts
            // at 9 and finds it at 5; from 6 on, the first character that is no space is the last
            // return at 10. Remains of the bar would be found sooner.
            EXPECT_EQ(before.find_first_not_of(' ', before.rfind('\r', before.size() - 2) + 1),
                      before.size() - 1);
        } else {
            // The four characters are a carriage return and the escape sequence that erases to the
            // end of the line.
            EXPECT_EQ(before.substr(before.size() - 4), "\r\033[K");
        }
    }
    // Not a terminal: no bar at all.
    VelkorOutcome piped = Velkor({"-y", "--all", "-o", "out.mid", "big.mid"});
    EXPECT_EQ(piped.err, "");
    EXPECT_FALSE(Contains(piped.out, "\r"));
}

TEST_F(Cli, AQuestionOnATerminalClearsTheBarAndTakesTheAnswer)
{
    WriteText(music / "big.mid", BusySmf(300000));
    WriteText(music / "out.mid", "in the way");
    // There is no -y, so the file in the way makes the program ask. The helper waits for the
    // prompt "[y/N] " and then types the answer.
    VelkorOutcome run = RunVelkorOnTerminal(
        Run({"--all", "-o", "out.mid", "big.mid"}, {"TERM=xterm"}), "[y/N] ", "y\n");
    EXPECT_EQ(run.status, 0) << run.out;
    size_t question = run.out.find("velkor: ");
    ASSERT_NE(question, std::string::npos) << run.out;
    EXPECT_TRUE(Contains(run.out.substr(question), (music / "out.mid").string()));
    std::string before = run.out.substr(0, question);
    // Whether a bar was drawn before the question depends on how fast the conversion ran. Only if
    // there was one must it have been erased just before the question.
    if (Contains(before, "\r[")) {
        EXPECT_EQ(before.substr(before.size() - 4), "\r\033[K");
    }
    EXPECT_EQ(ReadText(music / "out.mid").substr(0, 4), "MThd");
}

TEST_F(Cli, SeveralJobsAskTheirQuestionInTheOrderOfTheFiles)
{
    const std::vector<std::string> names = {"a.mid", "b.mid", "c.mid", "d.mid", "e.mid"};
    for (const std::string& name : names) WriteText(music / name, BusySmf(20000));
    for (const char* jobs : {"1", "3"}) {
        fs::remove_all(music / "out");
        fs::create_directories(music / "out");
        WriteText(music / "out" / "c.mid", "in the way");
        VelkorOutcome run = RunVelkorOnTerminal(
            Run({"-j", jobs, "--all", "-o", "out", "*.mid"}, {"TERM=xterm"}), "[y/N] ", "y\n");
        EXPECT_EQ(run.status, 0) << run.out;
        // The files before the one in the way, the question, then it and the rest in order.
        std::vector<size_t> at;
        for (const std::string& part :
             {std::string("a.mid: "), std::string("b.mid: "), std::string("[y/N] "),
              std::string("c.mid: "), std::string("d.mid: "), std::string("e.mid: ")})
            at.push_back(run.out.find(part));
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos)
            << "-j " << jobs << ": " << run.out;
        EXPECT_EQ(ReadText(music / "out" / "c.mid").substr(0, 4), "MThd") << "-j " << jobs;
    }

    // Of an archive, only the member that asked is done again: the one a thread placed meanwhile
    // is not asked about as a file in the way. A second question would take the "n".
    MakeArchive(music, "x.lzh", {"a.mid", "b.mid"});
    for (const char* jobs : {"1", "3"}) {
        fs::remove_all(music / "out");
        fs::create_directories(music / "out");
        WriteText(music / "out" / "x.a.mid", "in the way");
        VelkorOutcome run = RunVelkorOnTerminal(
            Run({"-j", jobs, "--all", "-o", "out", "x.lzh", "c.mid"}, {"TERM=xterm"}), "[y/N] ",
            "y\nn\n");
        EXPECT_EQ(run.status, 0) << run.out;
        const size_t asked = run.out.find("[y/N] ");
        EXPECT_EQ(run.out.find("[y/N] ", asked + 1), std::string::npos) << run.out;
        std::vector<size_t> at;
        for (const char* part : {"x.lzh/a.mid: ", "x.lzh/b.mid: ", "c.mid: ", "3 files: "})
            at.push_back(run.out.find(part, asked));
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos)
            << "-j " << jobs << ": " << run.out;
        for (const char* name : {"x.a.mid", "x.b.mid", "c.mid"})
            EXPECT_EQ(ReadText(music / "out" / name).substr(0, 4), "MThd") << name;
    }
}

TEST_F(Cli, StartsThePlayerWithTheOutputAsItsLastArgument)
{
    fs::path player = root / "player";
    fs::path record = root / "player-args";
    // The player is a small script that writes each of its arguments on a line of its own, so the
    // record shows how many there were and where each one ended.
    WriteText(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                          record.string() + "'\n");
    fs::permissions(player, fs::perms::owner_all);
    // A shell would act on the quotes, the $( ) and the semicolon in this name. It has to arrive
    // as one plain file name.
    std::string odd = "it's $(echo x); \"odd\".mid";
    WriteText(music / odd, sample);
    VelkorOutcome run =
        Velkor({"--play=" + player.string(), "--no-stats", "-o", "result.mid", odd});
    EXPECT_EQ(run.status, 0) << run.err;
    // The player may still be starting when the program has ended, so the test waits for the
    // record up to 100 times 20 ms, two seconds in all.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) usleep(20000);
    EXPECT_EQ(ReadText(record), (music / "result.mid").string() + "\n");

    VelkorOutcome missing = Velkor(
        {"--play=" + (root / "no-player").string(), "--no-stats", "-y", "-o", "result.mid", odd});
    // The song itself was converted, so a player that is missing only leads to a message and the
    // status stays 0.
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.err.rfind("velkor: " + odd + ": ", 0), 0u) << missing.err;
    EXPECT_TRUE(Contains(missing.err, "No player was found. Check the settings."));
}

TEST_F(Cli, WithoutTheArchiveLibraryArchivesAreReportedAndMidiStillConverts)
{
    // A copy of the program in a directory of its own finds no archive library beside it.
    fs::path alone = root / "alone";
    fs::create_directories(alone);
    fs::copy_file(VELKOR_BINARY, alone / "velkor");
    WriteText(music / "x.lzh", "-lh5- not really an archive");
    WriteText(music / "a.mid", sample);
    fs::create_directories(music / "out");
    VelkorRun run = Run({"-o", "out", "--no-stats", "x.lzh", "a.mid"});
    run.program = (alone / "velkor").string();
    VelkorOutcome outcome = RunVelkor(run);
    // The archive is the only failure. It makes the status 1, while a.mid after it is converted as
    // usual.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err.rfind("velkor: x.lzh: ", 0), 0u) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "libvelkor-unlha.so was not found")) << outcome.err;
    EXPECT_TRUE(fs::exists(music / "out" / "a.mid"));
    EXPECT_FALSE(fs::exists(music / "out" / "x.lzh"));
}

TEST_F(Cli, AllTellsOnATerminalOnceWhatItRemoves)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", sample);
    fs::create_directories(music / "out");
    const std::string notice = "velkor: --all also removes from every file: delcp (channel "
                               "pressure), delkp (key pressure), deltext (text events); --best "
                               "keeps the sound";
    auto count = [](const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    const VelkorOutcome all = RunVelkorOnTerminal(Run({"-y", "--all", "-o", "out", "*.mid"}));
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_EQ(count(all.out, notice), 1u) << all.out;
    // Nothing of it where no rule removes anything, where the user asked for quiet or for JSON,
    // nor for a script, which chose its options.
    struct Case {
        std::vector<std::string> args;
        bool onTerminal;
    } quietCases[] = {
        {{"--best"}, true},      {{"--all", "--off=delcp,delkp,deltext"}, true},
        {{"--all", "-q"}, true}, {{"--all", "--json"}, true},
        {{"--all"}, false},
    };
    for (const Case& c : quietCases) {
        std::vector<std::string> args = {"-y", "-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("a.mid");
        const VelkorOutcome run =
            c.onTerminal ? RunVelkorOnTerminal(Run(args)) : RunVelkor(Run(args));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_FALSE(Contains(run.out + run.err, "also removes")) << testing::PrintToString(args);
    }
    // In Japanese, the kinds too.
    const VelkorOutcome japanese =
        RunVelkorOnTerminal(Run({"-y", "--all", "-o", "out", "a.mid"}, {"LC_ALL=ja_JP.UTF-8"}));
    EXPECT_TRUE(Contains(japanese.out, "--all はすべてのファイルから次のものも削除します"))
        << japanese.out;
}

TEST_F(Cli, EveryMidiFileOfAnArchiveIsConvertedAndReported)
{
    WriteText(music / "a.mid", sample);
    WriteText(music / "b.mid", BusySmf(50));
    MakeArchive(music, "two.lzh", {"a.mid", "b.mid"});
    MakeArchive(music, "one.lzh", {"b.mid"});
    ASSERT_EQ(Velkor({"--all", "-o", "a-alone.mid", "a.mid"}).status, 0);
    ASSERT_EQ(Velkor({"--all", "-o", "b-alone.mid", "b.mid"}).status, 0);
    const std::string a = std::to_string(fs::file_size(music / "a-alone.mid"));
    const std::string b = std::to_string(fs::file_size(music / "b-alone.mid"));
    const std::string bBefore = std::to_string(BusySmf(50).size());

    VelkorOutcome run = Velkor({"--all", "two.lzh", "one.lzh"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "two.lzh/a.mid: 1445 -> " + a + " bytes (-51.9%)");
    EXPECT_EQ(lines[1].rfind("two.lzh/b.mid: " + bBefore + " -> " + b + " bytes (", 0), 0u);
    EXPECT_EQ(lines[2].rfind("one.lzh/b.mid: " + bBefore + " -> " + b + " bytes (", 0), 0u);
    EXPECT_EQ(lines[3].rfind("3 files: ", 0), 0u);
    EXPECT_EQ(ReadText(music / "two.a.mid"), ReadText(music / "a-alone.mid"));
    EXPECT_EQ(ReadText(music / "two.b.mid"), ReadText(music / "b-alone.mid"));
    EXPECT_EQ(ReadText(music / "one.mid"), ReadText(music / "b-alone.mid"));
    EXPECT_FALSE(fs::exists(music / "two.mid"));

    // Under -o DIR, in JSON, and with several workers the same.
    for (const char* jobs : {"-j1", "-j3"}) {
        fs::create_directories(music / "out");
        VelkorOutcome json = Velkor({"--all", "--json", jobs, "-o", "out", "two.lzh", "one.lzh"});
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(ForEachJsonObject(root,
                                    "    t = o.get('total')\n"
                                    "    print(*([t['files'], t['converted']] if t else\n"
                                    "            [o['path'], o['status'], o['output']]))\n",
                                    json.out),
                  "two.lzh/a.mid converted " + (music / "out" / "two.a.mid").string() +
                      "\n"
                      "two.lzh/b.mid converted " +
                      (music / "out" / "two.b.mid").string() +
                      "\n"
                      "one.lzh/b.mid converted " +
                      (music / "out" / "one.mid").string() + "\n3 3\n");
        EXPECT_EQ(Names(music / "out"),
                  (std::vector<std::string>{"one.mid", "two.a.mid", "two.b.mid"}));
        fs::remove_all(music / "out");
    }

    // Standard output takes one result: an archive of several fails, and prints nothing.
    VelkorOutcome piped = Velkor({"--all", "-c", "two.lzh"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_TRUE(Contains(piped.err, "velkor: two.lzh/a.mid: standard output takes one result"))
        << piped.err;
    EXPECT_TRUE(TempIsEmpty());
}

// A small archive that unpacks to 512 MiB is refused after the first bytes of its member, or
// unread for its size, and the user is told why.
TEST_F(Cli, ArchiveBombsFailAtOnceAndWriteNothing)
{
    for (const char* bomb : {"zero.lzh", "loud.lzh"})
        fs::copy_file(std::string(VELKOR_ARCHIVE_FIXTURES) + "/" + bomb, music / bomb);
    std::vector<std::string> before = Names(music);
    VelkorOutcome run = Velkor({"--all", "zero.lzh", "loud.lzh"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{
                  "velkor: zero.lzh: Members of the archive " + (music / "zero.lzh").string() +
                      " are named as MIDI files but are none; they were not unpacked. The "
                      "conversion failed.",
                  "velkor: loud.lzh: Members of the archive " + (music / "loud.lzh").string() +
                      " are larger than 64 MiB (the setting unpacklimit); they were not "
                      "unpacked. The conversion failed."}));
    EXPECT_EQ(Names(music), before);
    EXPECT_TRUE(TempIsEmpty());

    // The limit is a setting, in MiB.
    WriteText(music / "big.mid", BusySmf(100000));
    MakeArchive(music, "big.lzh", {"big.mid"});
    ASSERT_EQ(Velkor({"--all", "-o", "kept.mid", "big.lzh"}).status, 0);
    ASSERT_EQ(Velkor({"config", "unpacklimit", "1"}).status, 0);
    VelkorOutcome limited = Velkor({"--all", "-o", "refused.mid", "big.lzh"});
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(Contains(limited.err, "are larger than 1 MiB")) << limited.err;
    EXPECT_FALSE(fs::exists(music / "refused.mid"));
}

// The C library's words for an error, in the locale given.
std::string ErrorTextIn(const char* locale, int error)
{
    std::string previous = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, locale);
    std::string text = strerror(error);
    setlocale(LC_ALL, previous.c_str());
    return text;
}

// A failed file call says why, in the user's language, and in a JSON field of its own.
TEST_F(Cli, FileErrorsSayWhyInTheUsersLanguage)
{
    struct Case {
        const char* options;  // of a small tmpfs
        int error;
    };
    std::string big = sample;
    while (big.size() < 20000) big += sample.substr(22);
    WriteText(music / "big.mid", big);
    for (const Case& c : {Case{"size=4k", ENOSPC}, Case{"ro,size=64k", EROFS}}) {
        fs::path small = root / "small";
        fs::create_directories(small);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here";
        WriteText(small / "filler", std::string(3000, 'x'));
        if (c.error == EROFS) {
            ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, c.options), 0);
        }
        const std::string out = (small / "out.mid").string();
        VelkorOutcome text = Velkor({"-o", out, "big.mid"});
        VelkorOutcome json = Velkor({"--json", "-o", out, "big.mid"});
        VelkorOutcome japanese = RunVelkor(Run({"-o", out, "big.mid"}, {"LC_ALL=ja_JP.UTF-8"}));
        bool leftOver = fs::exists(small / "out.mid");
        umount(small.c_str());
        const std::string reason = strerror(c.error);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.err, "velkor: big.mid: File error on " + out + ": " + reason +
                                ". The conversion failed.\n");
        EXPECT_TRUE(Contains(json.out, "\"reason\":\"" + reason + "\"")) << json.out;
        EXPECT_TRUE(Contains(json.out, "\"error\":\"File error on " + out + ": " + reason))
            << json.out;
        const std::string japaneseReason = ErrorTextIn("ja_JP.UTF-8", c.error);
        EXPECT_NE(japaneseReason, reason) << "the C library has no Japanese messages (libc-l10n)";
        EXPECT_TRUE(Contains(japanese.err, japaneseReason)) << japanese.err;
        EXPECT_FALSE(leftOver);
        EXPECT_EQ(ReadText(music / "big.mid"), big);
    }
    EXPECT_TRUE(TempIsEmpty());

    // A folder the user may not write. Root may write anywhere: as root the program runs as
    // nobody, with the work and settings folders open to it.
    fs::path locked = root / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms(0555));
    const std::string out = (locked / "out.mid").string();
    for (const std::string locale : {"C", "ja_JP.UTF-8"}) {
        VelkorRun run = Run({"-o", out, "big.mid"}, {"LC_ALL=" + locale});
        if (geteuid() == 0) {
            for (const fs::path& open : {temp, config}) fs::permissions(open, fs::perms::all);
            run.args.insert(run.args.begin(),
                            {"--reuid=65534", "--regid=65534", "--clear-groups", run.program});
            run.program = "/usr/bin/setpriv";
        }
        VelkorOutcome refused = RunVelkor(run);
        EXPECT_EQ(refused.status, 1) << refused.err;
        const std::string reason = ErrorTextIn(locale.c_str(), EACCES);
        EXPECT_TRUE(Contains(refused.err, out + ": " + reason)) << refused.err;
    }
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(Cli, AFullDiskLeavesNoHalfWrittenFile)
{
    fs::path small = root / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    WriteText(small / "filler", std::string(3000, 'x'));
    std::string big = sample;
    while (big.size() < 20000) big += sample.substr(22);
    WriteText(music / "big.mid", big);
    VelkorOutcome run = Velkor({"--fixed", (small / "out.mid").string(), "big.mid"});
    bool leftOver = fs::exists(small / "out.mid");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(small))
        names.push_back(entry.path().filename());
    umount(small.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("velkor: big.mid: ", 0), 0u) << run.err;
    EXPECT_TRUE(Contains(run.err, (small / "out.mid").string())) << run.err;
    EXPECT_TRUE(Contains(run.err, "File error on " + (small / "out.mid").string() +
                                      ": No space left on device. The conversion failed."))
        << run.err;
    EXPECT_FALSE(leftOver);
    EXPECT_EQ(names, std::vector<std::string>{"filler"});
    EXPECT_EQ(ReadText(music / "big.mid"), big);
    EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
