// libvelkor as a program that links it uses it: through velkor.h alone, against the shared
// library, on real MIDI files, and against the velkor command on the same files.
#include "velkor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <libintl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../cli/run_velkor.h"
#include "scratch_dir.h"

namespace {

// Sorted because a directory is listed in no fixed order, while tests pick files by position, such
// as at(3). The extension must match in case too, and a missing directory makes the iterator
// throw.
std::vector<std::string> RealFiles()
{
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/share/games/openttd/baseset/openmsx")) {
        if (entry.path().extension() == ".mid") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One conversion's outcome with the bytes copied out of the library's buffer, so that tests need
// not free anything. After a failure bytes stays empty, and code and report tell why.
struct Converted {
    int code;
    std::string bytes;
    velkor_report report;
};

// Runs the in-memory conversion and owns the library's buffer for its whole life: the bytes are
// copied first and the buffer freed last. The buffer goes in uninitialised, so on failure the
// library itself has to set data to null; that is expected here on every failing call, and it is
// also what lets the free below run on both paths.
Converted Convert(const std::string& source, const velkor_options* options)
{
    Converted converted{};
    velkor_buffer result;
    converted.code =
        velkor_convert(source.data(), source.size(), options, &result, &converted.report);
    if (converted.code == VELKOR_OK)
        converted.bytes.assign(reinterpret_cast<const char*>(result.data), result.size);
    else
        EXPECT_EQ(result.data, nullptr);
    velkor_buffer_free(&result);
    return converted;
}

// The velkor command's result for a file, with no settings file.
std::string CommandResult(const std::string& path, std::vector<std::string> options,
                          const std::string& extension = ".mid")
{
    // A copy: the command locks what it converts, and other tests convert the same files.
    ScratchDir home;
    WriteBytes(home / ("song" + extension), ReadBytes(path));
    // The options under test come first, the fixed ones and the file last. The result is taken
    // from standard output and compared byte for byte, so nothing else may be printed there.
    options.insert(options.end(), {"-q", "-c", home / ("song" + extension)});
    VelkorRun command;
    command.program = VELKOR_PROGRAM;
    command.args = options;
    command.directory = home.str();
    // Pointing the settings directory at the fresh scratch directory keeps the settings of whoever
    // runs the tests from changing the result.
    command.environment = {"XDG_CONFIG_HOME=" + home.str(), "TMPDIR=" + home.str(), "LANG=C"};
    VelkorOutcome run = RunVelkor(command);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The braces fill velkor_options by position, so the order rules, preset, verify must stay that of
// the struct.
velkor_options Options(uint32_t rules, uint32_t preset = VELKOR_PRESET_NONE, int verify = 0)
{
    return {rules, preset, verify};
}

// The place the report gives as numbers is the place its text names.
void ExpectPlaceAsInTheText(const velkor_report& report, const std::string& text)
{
    // A failed ASSERT leaves only this helper; the calling test goes on. Both numbers must be set,
    // as -1 stands for no place.
    ASSERT_GE(report.difference_track, 0) << report.difference;
    ASSERT_GE(report.difference_tick, 0) << report.difference;
    // rfind with position 0 can match only at the start, so this asks for a prefix. With "track ",
    // track 1 and tick 480, the text must begin "track 1, tick 480: ".
    EXPECT_EQ(std::string(report.difference)
                  .rfind(text + std::to_string(report.difference_track) + ", tick " +
                             std::to_string(report.difference_tick) + ": ",
                         0),
              0u)
        << report.difference;
}

// Ten of the eleven rules, without dellyrics; the tests hold this set equal to the command's
// --all. The bits are looked up by name, and an unknown name yields 0, so a misspelt one would
// just be missing from the set.
velkor_options AllRules()
{
    velkor_options options{};
    for (const char* rule : {"mac", "delcp", "delkp", "innoteoff", "p", "delmulti", "deltext",
                             "useuex", "delnoteoff", "rscc"})
        options.rules |= velkor_rule_bit(rule);
    return options;
}

// Holds library and command to the same bytes, once with null options, which mean no rules, and
// once with AllRules against --all. Both sides get the same source, so a mismatch lies in how one
// of them sets up the conversion or hands out its result.
TEST(Library, ConvertsAsTheCommandDoesWithNoSettingsAndWithEveryRule)
{
    const std::vector<std::string> files = RealFiles();
    ASSERT_GE(files.size(), 10u) << "the real files of openttd-openmsx are missing";
    const velkor_options all = AllRules();
    // Takes every fifth file, since each one starts the command twice. The ten files asked for
    // above guarantee at least two rounds, at 0 and 5.
    for (size_t i = 0; i < files.size(); i += 5) {
        SCOPED_TRACE(files[i]);
        const std::string source = ReadBytes(files[i]);
        const Converted plain = Convert(source, nullptr);
        ASSERT_EQ(plain.code, VELKOR_OK);
        EXPECT_EQ(plain.bytes, CommandResult(files[i], {}));
        const Converted everyRule = Convert(source, &all);
        ASSERT_EQ(everyRule.code, VELKOR_OK);
        EXPECT_EQ(everyRule.bytes, CommandResult(files[i], {"--all"}));
        // Strictly smaller, so that a rule set the library ignored could not pass unnoticed.
        EXPECT_LT(everyRule.bytes.size(), plain.bytes.size());

        // The account adds up to what the rules saved.
        const velkor_report& report = everyRule.report;
        EXPECT_EQ(report.bytes_before, static_cast<int64_t>(source.size()));
        EXPECT_EQ(report.bytes_after, static_cast<int64_t>(everyRule.bytes.size()));
        // The kinds must share out the whole difference, with no byte counted twice or left over:
        // a file going from 5000 to 4200 bytes needs kinds that add up to 800. A kind may be
        // negative and then lowers the sum.
        int64_t saved = 0;
        for (int kind = 0; kind < report.kind_count; ++kind) saved += report.kinds[kind].bytes;
        EXPECT_EQ(saved, report.bytes_before - report.bytes_after);
    }
}

// Each rule's credit in the report is what switching that rule off would cost, to the byte,
// even where running status leaves out status bytes only because of it; and no kind but the
// merging of delta times, which may lengthen one, shows a loss over the real files.
TEST(Library, CreditsEachRuleWithWhatItReallySaved)
{
    // Leaves out delcp, delkp, deltext and dellyrics.
    uint32_t keeping = 0;
    for (const char* rule : {"mac", "innoteoff", "p", "delmulti", "useuex", "delnoteoff", "rscc"})
        keeping |= velkor_rule_bit(rule);
    int64_t totals[VELKOR_SAVING_KIND_MAX] = {};
    for (const std::string& path : RealFiles()) {
        SCOPED_TRACE(path);
        const std::string source = ReadBytes(path);
        const velkor_options all = Options(keeping);
        const Converted every = Convert(source, &all);
        ASSERT_EQ(every.code, VELKOR_OK);
        for (int kind = 0; kind < every.report.kind_count; ++kind)
            totals[kind] += every.report.kinds[kind].bytes;
        // Converts again with just this rule taken out and compares sizes. If the full set gives
        // 4000 bytes and the set without rscc 4150, the report of the full run must credit rscc
        // with exactly 150.
        for (const char* rule : {"delnoteoff", "rscc"}) {
            const velkor_options without = Options(keeping & ~velkor_rule_bit(rule));
            const Converted other = Convert(source, &without);
            ASSERT_EQ(other.code, VELKOR_OK);
            // The search compares names until one matches and has no other end, so a rule added to
            // the list above must also be the name of a saving kind.
            int kind = 0;
            while (std::strcmp(velkor_saving_name(kind), rule) != 0) ++kind;
            EXPECT_EQ(every.report.kinds[kind].bytes,
                      static_cast<int64_t>(other.bytes.size() - every.bytes.size()))
                << rule;
        }
    }
    for (int kind = 0; velkor_saving_name(kind) != nullptr; ++kind) {
        if (std::strcmp(velkor_saving_name(kind), "delta_times") != 0) {
            EXPECT_GE(totals[kind], 0) << velkor_saving_name(kind);
        }
    }
    // The equalities above would also hold if each side were 0; this makes sure that delnoteoff
    // saved something over the files.
    int kind = 0;
    while (std::strcmp(velkor_saving_name(kind), "delnoteoff") != 0) ++kind;
    EXPECT_GT(totals[kind], 0);
}

// Pins the names, bits, classes and presets that callers build on, then checks that each bit, set
// alone, gives the same bytes as the command's --on with the same key.
TEST(Library, NamesItsRulesByTheSettingsKeys)
{
    // The length of this table, eleven, also bounds the loop over velkor_rule_name below. A new
    // rule has to be added here, or the check that the name just past the end is null fails.
    const struct {
        const char* key;
        uint32_t bit;
    } rules[] = {{"mac", VELKOR_RULE_MAC},
                 {"delcp", VELKOR_RULE_DELCP},
                 {"delkp", VELKOR_RULE_DELKP},
                 {"innoteoff", VELKOR_RULE_INNOTEOFF},
                 {"p", VELKOR_RULE_P},
                 {"delmulti", VELKOR_RULE_DELMULTI},
                 {"deltext", VELKOR_RULE_DELTEXT},
                 {"useuex", VELKOR_RULE_USEUEX},
                 {"delnoteoff", VELKOR_RULE_DELNOTEOFF},
                 {"dellyrics", VELKOR_RULE_DELLYRICS},
                 {"rscc", VELKOR_RULE_RSCC}};
    for (const auto& rule : rules) EXPECT_EQ(velkor_rule_bit(rule.key), rule.bit) << rule.key;
    EXPECT_EQ(velkor_rule_bit("verify"), 0u);  // a key, but no rule
    // Names are matched with their case, and one that is not found gives 0 instead of an error.
    EXPECT_EQ(velkor_rule_bit("DELCP"), 0u);
    EXPECT_STREQ(velkor_saving_name(0), "running_status");
    EXPECT_EQ(velkor_saving_name(VELKOR_SAVING_KIND_MAX), nullptr);

    // The rules one by one, in the order of their bits, with their classes and presets.
    uint32_t soundKeeping = 0;
    // The index is the bit number: the name at index 2 must have the bit 1 << 2, which is 4. This
    // lets a caller list the rules without knowing them, stopping at the first null name.
    for (int index = 0; index < static_cast<int>(std::size(rules)); ++index) {
        const char* name = velkor_rule_name(index);
        ASSERT_NE(name, nullptr) << index;
        EXPECT_EQ(velkor_rule_bit(name), 1u << index) << name;
        const char* description = velkor_rule_description(name);
        ASSERT_NE(description, nullptr) << name;
        EXPECT_GT(std::strlen(description), 10u) << name;
        const int ruleClass = velkor_rule_class(name);
        EXPECT_TRUE(ruleClass == VELKOR_RULE_CLASS_SOUND_KEEPING ||
                    ruleClass == VELKOR_RULE_CLASS_REMOVING)
            << name;
        // Collects the mask of the sound-keeping rules from their classes, to be held against the
        // presets below.
        if (ruleClass == VELKOR_RULE_CLASS_SOUND_KEEPING) soundKeeping |= 1u << index;
    }
    EXPECT_EQ(velkor_rule_name(static_cast<int>(std::size(rules))), nullptr);
    EXPECT_EQ(velkor_rule_name(-1), nullptr);
    EXPECT_EQ(velkor_rule_class("delcp"), VELKOR_RULE_CLASS_REMOVING);
    EXPECT_EQ(velkor_rule_class("delmulti"), VELKOR_RULE_CLASS_SOUND_KEEPING);
    EXPECT_EQ(velkor_rule_class("verify"), 0);
    EXPECT_EQ(velkor_rule_description("verify"), nullptr);
    // The best preset must be exactly the sound-keeping rules, so a new rule of that class belongs
    // in the preset as well. For the empty preset it is enough that no removing rule is in it.
    EXPECT_EQ(velkor_preset_rules(VELKOR_PRESET_BEST), soundKeeping);
    EXPECT_EQ(velkor_preset_rules(VELKOR_PRESET_NONE) & ~soundKeeping, 0u);
    // An unknown preset has no rules here, whereas velkor_convert refuses one as a bad argument.
    EXPECT_EQ(velkor_preset_rules(7), 0u);

    // One rule alone does what the command does with that rule on.
    const std::string path = RealFiles().at(3);
    for (const auto& rule : rules) {
        const velkor_options one = Options(rule.bit);
        EXPECT_EQ(Convert(ReadBytes(path), &one).bytes,
                  CommandResult(path, {std::string("--on=") + rule.key}))
            << rule.key;
    }
}

// Rules given along with a preset are added to it: deltext with the best preset must equal the
// command with best=0 in its settings and --on=deltext.
TEST(Library, ThePresetIsTheBestSettingOfTheCommand)
{
    ScratchDir dir;
    // Kept in a directory of this test's own, because CommandResult makes and drops a new one at
    // each call. The path goes in through --ini, which replaces the lack of settings there.
    WriteBytes(dir / "velkor.ini", "[velkor]\nbest=0\n");
    const velkor_options best = Options(0, VELKOR_PRESET_BEST);
    const velkor_options bestAndText = Options(VELKOR_RULE_DELTEXT, VELKOR_PRESET_BEST);
    for (const std::string& path : RealFiles()) {
        SCOPED_TRACE(path);
        const std::string source = ReadBytes(path);
        EXPECT_EQ(Convert(source, &best).bytes,
                  CommandResult(path, {"--ini=" + (dir / "velkor.ini")}));
        EXPECT_EQ(Convert(source, &bestAndText).bytes,
                  CommandResult(path, {"--ini=" + (dir / "velkor.ini"), "--on=deltext"}));
    }
}

// Tells bad content from bad calls: bytes that are no MIDI, even none at all, give NOT_MIDI, while
// null pointers and unknown options give BAD_ARGUMENT.
TEST(Library, RefusesWhatIsNoMidiAndWhatItCannotDo)
{
    velkor_buffer result;
    EXPECT_EQ(Convert("RIFF not MIDI", nullptr).code, VELKOR_ERROR_NOT_MIDI);
    EXPECT_EQ(Convert("", nullptr).code, VELKOR_ERROR_NOT_MIDI);
    // A null source counts as a bad argument here because its size is 4, not 0; in the next call
    // it is the place for the result that is missing.
    EXPECT_EQ(velkor_convert(nullptr, 4, nullptr, &result, nullptr), VELKOR_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(velkor_convert("MThd", 4, nullptr, nullptr, nullptr), VELKOR_ERROR_BAD_ARGUMENT);
    // The eleven rules take bits 0 to 10, so bit 31 is none of them. The source is real MIDI here,
    // which leaves the options as the only cause for a refusal.
    const velkor_options unknownRule = Options(1u << 31);
    EXPECT_EQ(Convert(ReadBytes(VELKOR_SAMPLE_MIDI), &unknownRule).code, VELKOR_ERROR_BAD_ARGUMENT);
    const velkor_options unknownPreset = Options(0, 99);
    EXPECT_EQ(Convert(ReadBytes(VELKOR_SAMPLE_MIDI), &unknownPreset).code,
              VELKOR_ERROR_BAD_ARGUMENT);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELKOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Compilers without the two macros above are asked through __has_feature. The question sits in an
// #if of its own because a preprocessor that lacks __has_feature could not parse it in the outer
// condition.
#define VELKOR_SANITIZED 1
#endif
#endif

// Runs the conversion in a child process with a limit on its address space and expects the error
// code back, rather than an exception or an abort.
TEST(Library, TellsAResultMemoryCannotHoldAsNoMemory)
{
#ifdef VELKOR_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
    // 192 MiB of note-ons and note-offs without running status, in a process that may map
    // 320 MiB: the result, three quarters of the source, finds no room beside it.
    constexpr size_t trackBytes = size_t{192} << 20;
    // The lengths are passed along because the literal holds null bytes. It is the header of a
    // format 0 file with one track and 0x01E0, 480, ticks to the quarter note.
    std::string source = std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14) + "MTrk";
    // Writes the track length with its highest byte first. 192 MiB is 0x0C000000, and the 4 bytes
    // of the end-of-track event make it 0x0C000004, written as 0C 00 00 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        source += static_cast<char>((trackBytes + 4) >> shift & 0xFF);
    // Without this the string would grow by reallocation and could end up with far more capacity
    // than it uses, which would count against the child's limit and blur what the test measures.
    source.reserve(source.size() + trackBytes + 4);
    for (size_t at = 0; at < trackBytes; at += 8) source.append("\0\x90\x3C\x40\0\x80\x3C\x40", 8);
    source.append("\0\xFF\x2F\0", 4);
    // Reports in two ways, as the death test can only see the exit status and standard error:
    // status 0 for the expected code and 1 for others, with the number printed so that a failure
    // shows what came instead.
    const auto convertWithinLimit = [&source] {
        const rlimit limit = {size_t{320} << 20, size_t{320} << 20};
        setrlimit(RLIMIT_AS, &limit);
        velkor_buffer result;
        const int code = velkor_convert(source.data(), source.size(), nullptr, &result, nullptr);
        fprintf(stderr, "code %d\n", code);
        exit(code == VELKOR_ERROR_NO_MEMORY ? 0 : 1);
    };
    // EXPECT_EXIT evaluates the call in a child, so neither the lowered limit nor the exit touches
    // the tests that follow.
    EXPECT_EXIT(convertWithinLimit(), testing::ExitedWithCode(0), "code -5");
#endif
}

// The in-memory result is the measure for both file conversions: first with source and result the
// same path, then with a new path, where the source must stay as it was.
TEST(Library, ConvertsAFileInPlaceAndIntoANewFile)
{
    ScratchDir dir;
    const std::string source = ReadBytes(VELKOR_SAMPLE_MIDI);
    const velkor_options all = AllRules();
    const std::string expected = Convert(source, &all).bytes;

    WriteBytes(dir / "song.mid", source);
    // A mode that a newly created file would not usually get, so a result written under default
    // permissions shows up in the check below.
    chmod((dir / "song.mid").c_str(), 0640);
    velkor_report report;
    ASSERT_EQ(
        velkor_convert_file((dir / "song.mid").c_str(), (dir / "song.mid").c_str(), &all, &report),
        VELKOR_OK);
    EXPECT_EQ(ReadBytes(dir / "song.mid"), expected);
    EXPECT_EQ(report.bytes_after, static_cast<int64_t>(expected.size()));
    struct stat status;
    ASSERT_EQ(stat((dir / "song.mid").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "the result keeps the mode of the file it replaces";

    // The conversion in place has replaced the source, so it is written anew for the second half.
    WriteBytes(dir / "song.mid", source);
    ASSERT_EQ(
        velkor_convert_file((dir / "song.mid").c_str(), (dir / "new.mid").c_str(), &all, nullptr),
        VELKOR_OK);
    EXPECT_EQ(ReadBytes(dir / "new.mid"), expected);
    EXPECT_EQ(ReadBytes(dir / "song.mid"), source);
    // Counts every entry, hidden ones too: just song.mid and new.mid may be there.
    const auto files = std::distance(std::filesystem::directory_iterator(dir.path),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 2) << "a partial file was left behind";
}

TEST(Library, TakesAKarFileForKaraokeAsTheCommandDoes)
{
    // Under deltext a karaoke file keeps its text events, the words sung.
    ScratchDir dir;
    // 21 bytes: a text event "hello" (9), a note-on (4), its note-off 0x60 = 96 ticks later (4)
    // and the end of track (4). The length must be given, as the first byte is already a null.
    const std::string track("\x00\xFF\x01\x05hello\x00\x90\x3C\x40\x60\x80\x3C\x40\x00\xFF\x2F\x00",
                            21);
    // The 21 here is the 14-byte header, "MTrk" and the three high bytes of the track length. The
    // lowest byte follows as one char, so the track has to stay under 256 bytes.
    const std::string source = std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0", 21) +
                               static_cast<char>(track.size()) + track;
    WriteBytes(dir / "song.kar", source);
    // Verification is on, so the check inside the conversion must also take the file for karaoke;
    // otherwise it would miss the deletion of the words and report a difference.
    const velkor_options deltext = Options(VELKOR_RULE_DELTEXT, VELKOR_PRESET_NONE, 1);
    velkor_report report;
    ASSERT_EQ(velkor_convert_file((dir / "song.kar").c_str(), (dir / "out.kar").c_str(), &deltext,
                                  &report),
              VELKOR_OK)
        << report.difference;
    EXPECT_EQ(ReadBytes(dir / "out.kar"),
              CommandResult(dir / "song.kar", {"--on=deltext"}, ".kar"));
    EXPECT_NE(ReadBytes(dir / "out.kar").find("hello"), std::string::npos);
    // The same bytes in memory have no file name, and nothing inside them marks karaoke, so here
    // the words must go.
    EXPECT_EQ(Convert(source, &deltext).bytes.find("hello"), std::string::npos)
        << "a file not taken for karaoke loses the text";
}

TEST(Library, ComparesAKaraokeFileAsItsConversionTookIt)
{
    // The mark of a karaoke file, a text "@KMIDI KARAOKE FILE", in a second track after the
    // words of the first: the words stay under deltext, in memory as in a file named .mid.
    ScratchDir dir;
    const std::string words("\x00\xFF\x01\x05hello\x00\x90\x3C\x40\x60\x80\x3C\x40\x00\xFF\x2F\x00",
                            21);
    // 0x13 is 19, the length of the mark's text; with 4 bytes before it and the 4 of the end of
    // track, that makes 27.
    const std::string mark("\x00\xFF\x01\x13@KMIDI KARAOKE FILE\x00\xFF\x2F\x00", 27);
    auto track = [](const std::string& events) {
        return std::string("MTrk\0\0\0", 7) + static_cast<char>(events.size()) + events;
    };
    // A format 1 file with two tracks. As the mark comes after the words, it has to be looked for
    // in the whole file before any text of the first track is dropped.
    const std::string karaoke =
        std::string("MThd\0\0\0\x06\0\x01\0\x02\x01\xE0", 14) + track(words) + track(mark);
    const velkor_options deltext = Options(VELKOR_RULE_DELTEXT);
    const std::string kept = Convert(karaoke, &deltext).bytes;
    ASSERT_NE(kept.find("hello"), std::string::npos);
    EXPECT_EQ(
        velkor_compare(karaoke.data(), karaoke.size(), kept.data(), kept.size(), &deltext, nullptr),
        VELKOR_OK);
    WriteBytes(dir / "song.mid", karaoke);
    WriteBytes(dir / "out.mid", kept);
    EXPECT_EQ(velkor_compare_files((dir / "song.mid").c_str(), (dir / "out.mid").c_str(), &deltext,
                                   nullptr),
              VELKOR_OK);

    // Without the mark the words are no karaoke text, and a result that kept them differs.
    std::string plain = karaoke;
    // Changes one letter of the mark in place. All lengths stay right, so the file is still valid
    // MIDI and differs only in no longer being marked.
    plain.replace(plain.find("@K"), 2, "@k");
    std::string unmarked = kept;
    unmarked.replace(unmarked.find("@K"), 2, "@k");
    EXPECT_EQ(velkor_compare(plain.data(), plain.size(), unmarked.data(), unmarked.size(), &deltext,
                             nullptr),
              VELKOR_ERROR_DIFFERS);
    // A file named .kar is karaoke by its name.
    WriteBytes(dir / "plain.kar", plain);
    // Only the first file is named .kar. Its name alone decides that the words are to be expected,
    // though the second is called .mid.
    WriteBytes(dir / "unmarked.mid", unmarked);
    EXPECT_EQ(velkor_compare_files((dir / "plain.kar").c_str(), (dir / "unmarked.mid").c_str(),
                                   &deltext, nullptr),
              VELKOR_OK);
    // With dellyrics the words go whatever the file is.
    const velkor_options words_too = Options(VELKOR_RULE_DELTEXT | VELKOR_RULE_DELLYRICS);
    // Both inputs are the marked ones that compared equal above; only the added rule turns the
    // kept words into a difference.
    EXPECT_EQ(velkor_compare(karaoke.data(), karaoke.size(), kept.data(), kept.size(), &words_too,
                             nullptr),
              VELKOR_ERROR_DIFFERS);
}

// Each row fails at another step: opening the source, reading a directory as a file, recognising
// MIDI, creating the result in a missing folder, and putting it where a directory stands.
TEST(Library, ReportsFilesItCannotReadOrWrite)
{
    ScratchDir dir;
    WriteBytes(dir / "song.mid", ReadBytes(VELKOR_SAMPLE_MIDI));
    WriteBytes(dir / "notes.mid", "not MIDI at all");
    std::filesystem::create_directory(dir / "folder");
    const struct {
        const char* source;
        const char* result;
        int code;
    } cases[] = {
        {"missing.mid", "out.mid", VELKOR_ERROR_UNREADABLE},
        {"folder", "out.mid", VELKOR_ERROR_UNREADABLE},
        {"notes.mid", "out.mid", VELKOR_ERROR_NOT_MIDI},
        {"song.mid", "no/such/folder/out.mid", VELKOR_ERROR_UNWRITABLE},
        {"song.mid", "folder", VELKOR_ERROR_UNWRITABLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velkor_convert_file((dir / c.source).c_str(), (dir / c.result).c_str(), nullptr,
                                      nullptr),
                  c.code)
            << c.source << " -> " << c.result;
    }
    // A failure must leave nothing behind: no result from the rows that name out.mid, and no
    // partial file inside the folder that was named as a result.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

// Covers both kinds of comparison. velkor_compare and velkor_compare_files take the options of a
// conversion and allow just what those rules change; velkor_compare_music takes none and asks
// whether two files play alike.
TEST(Library, ComparesTheMusicOfTwoFiles)
{
    ScratchDir dir;
    const std::string source = ReadBytes(VELKOR_SAMPLE_MIDI);
    const velkor_options all = AllRules();
    const std::string converted = Convert(source, &all).bytes;
    velkor_report report;
    EXPECT_EQ(velkor_compare(source.data(), source.size(), converted.data(), converted.size(), &all,
                             &report),
              VELKOR_OK);
    // When the music is equal the report must say so in full: an empty text, and -1 for both track
    // and tick.
    EXPECT_STREQ(report.difference, "");
    EXPECT_EQ(report.difference_track, -1);
    EXPECT_EQ(report.difference_tick, -1);
    // Under no rules the deleted events are missed.
    EXPECT_EQ(velkor_compare(source.data(), source.size(), converted.data(), converted.size(),
                             nullptr, &report),
              VELKOR_ERROR_DIFFERS);
    EXPECT_NE(report.difference[0], '\0');

    // A note moved to another key is another piece of music, in memory and on disk.
    std::string changed = Convert(source, nullptr).bytes;
    // Takes the first 0x90 byte for a note-on status, with the key in the byte after it. A
    // different sample file would have to keep that true.
    const size_t noteOn = changed.find('\x90');
    ASSERT_NE(noteOn, std::string::npos);
    // Flipping the lowest bit moves the key by one, 60 to 61 or 61 to 60, and can never leave the
    // range 0 to 127.
    changed[noteOn + 1] = static_cast<char>(changed[noteOn + 1] ^ 1);
    EXPECT_EQ(velkor_compare(source.data(), source.size(), changed.data(), changed.size(), nullptr,
                             &report),
              VELKOR_ERROR_DIFFERS);
    ExpectPlaceAsInTheText(report, "track ");

    // Made by anyone: every encoding that plays alike is the same music, as velkor compare says
    // (a master volume in another form is another message to it).
    const velkor_options encodings = Options(VELKOR_RULE_P | VELKOR_RULE_DELMULTI |
                                             VELKOR_RULE_INNOTEOFF | VELKOR_RULE_DELNOTEOFF);
    const std::string bestResult = Convert(source, &encodings).bytes;
    // Shows that the rules did change the encoding; comparing two equal byte strings would prove
    // nothing.
    ASSERT_LT(bestResult.size(), Convert(source, nullptr).bytes.size());
    EXPECT_EQ(velkor_compare_music(source.data(), source.size(), bestResult.data(),
                                   bestResult.size(), &report),
              VELKOR_OK)
        << report.difference;
    // Here the encodings differ as well as one note, and the note alone has to be what is found.
    EXPECT_EQ(velkor_compare_music(bestResult.data(), bestResult.size(), changed.data(),
                                   changed.size(), &report),
              VELKOR_ERROR_DIFFERS);
    ExpectPlaceAsInTheText(report, "track ");
    // The same words in Japanese, chosen as velkor_error_message chooses its language.
    EXPECT_STREQ(velkor_difference_message(&report, "en"), report.difference);
    // A null language gives the English text, the same as "en".
    EXPECT_STREQ(velkor_difference_message(&report, nullptr), report.difference);
    const std::string japanese(velkor_difference_message(&report, "ja"));
    EXPECT_EQ(japanese.rfind("トラック 1、ティック ", 0), 0u) << japanese;
    EXPECT_NE(japanese.find("二つ目のファイル"), std::string::npos) << japanese;
    const std::string text = "not MIDI at all";
    // Unlike velkor_convert, which answers NOT_MIDI to such bytes, a comparison calls them
    // UNREADABLE, and the report still carries a text.
    EXPECT_EQ(velkor_compare_music(source.data(), source.size(), text.data(), text.size(), &report),
              VELKOR_ERROR_UNREADABLE);
    EXPECT_NE(report.difference[0], '\0');
    EXPECT_EQ(velkor_compare_music(nullptr, 4, source.data(), source.size(), nullptr),
              VELKOR_ERROR_BAD_ARGUMENT);
    WriteBytes(dir / "a.mid", source);
    WriteBytes(dir / "b.mid", changed);
    EXPECT_EQ(
        velkor_compare_files((dir / "a.mid").c_str(), (dir / "b.mid").c_str(), nullptr, nullptr),
        VELKOR_ERROR_DIFFERS);
    EXPECT_EQ(
        velkor_compare_files((dir / "a.mid").c_str(), (dir / "a.mid").c_str(), nullptr, nullptr),
        VELKOR_OK);
    EXPECT_EQ(
        velkor_compare_files((dir / "a.mid").c_str(), (dir / "none.mid").c_str(), nullptr, nullptr),
        VELKOR_ERROR_UNREADABLE);
}

// A program built against the first velkor.h, whose report ended after difference, gets the
// calls of the library's first symbol version: they fill its record and write nothing past it.
TEST(Library, AProgramBuiltForTheFirstReportGetsItWholeAndNothingMore)
{
    using ConvertCall =
        int (*)(const void*, size_t, const velkor_options*, velkor_buffer*, velkor_report*);
    using CompareCall = int (*)(const void*, size_t, const void*, size_t, velkor_report*);
    // dlvsym looks a symbol up under a given version, which an ordinary link cannot choose: this
    // program is bound to the newest one. The casts must match the C signatures, as nothing checks
    // them.
    const auto firstConvert =
        reinterpret_cast<ConvertCall>(dlvsym(RTLD_DEFAULT, "velkor_convert", "VELKOR_1"));
    const auto firstCompare =
        reinterpret_cast<CompareCall>(dlvsym(RTLD_DEFAULT, "velkor_compare_music", "VELKOR_1"));
    ASSERT_NE(firstConvert, nullptr) << dlerror();
    ASSERT_NE(firstCompare, nullptr) << dlerror();
    // This program itself is linked to today's.
    EXPECT_EQ(dlvsym(RTLD_DEFAULT, "velkor_convert", "VELKOR_1.1"),
              reinterpret_cast<void*>(&velkor_convert));

    // difference_ja is the first field the older record lacks, so its offset is that record's
    // size. Fields may only be added from there on for this to hold.
    constexpr size_t firstSize = offsetof(velkor_report, difference_ja);
    const std::string source = ReadBytes(VELKOR_SAMPLE_MIDI);
    std::string changed = Convert(source, nullptr).bytes;
    changed[changed.find('\x90') + 1] ^= 1;
    for (int call = 0; call < 2; ++call) {
        // The old record, with what lies after it in the caller's memory.
        std::vector<unsigned char> memory(firstSize + 1024, 0xa5);
        // Only firstSize bytes belong to the record; the other 1024 are a guard filled with 0xa5,
        // and a byte written there with another value is found below.
        auto* report = reinterpret_cast<velkor_report*>(memory.data());
        velkor_buffer result;
        const int code = call == 0
                             ? firstConvert(source.data(), source.size(), nullptr, &result, report)
                             : firstCompare(source.data(), source.size(), changed.data(),
                                            changed.size(), report);
        EXPECT_EQ(code, call == 0 ? VELKOR_OK : VELKOR_ERROR_DIFFERS);
        if (call == 0) {
            EXPECT_EQ(report->bytes_after, static_cast<int64_t>(result.size));
            velkor_buffer_free(&result);
        } else {
            EXPECT_EQ(std::string(report->difference).rfind("track ", 0), 0u) << report->difference;
        }
        // A comparison converts nothing and must set the size to -1. As the memory was filled with
        // 0xa5, this also shows that the field was written at all.
        EXPECT_EQ(report->bytes_before, call == 0 ? static_cast<int64_t>(source.size()) : -1);
        EXPECT_TRUE(std::all_of(memory.begin() + firstSize, memory.end(),
                                [](unsigned char byte) { return byte == 0xa5; }))
            << "call " << call << " wrote past the first record";
    }
}

// With verify set, the library compares its own result with the source before returning it, so
// VELKOR_OK here means that conversion and comparison agree on what the rules may change.
TEST(Library, VerifiesEveryResultWhenAsked)
{
    const velkor_options checked = Options(AllRules().rules, VELKOR_PRESET_NONE, 1);
    const velkor_options best = Options(0, VELKOR_PRESET_BEST, 1);
    for (const std::string& path : RealFiles()) {
        const std::string source = ReadBytes(path);
        for (const velkor_options* options : {&checked, &best}) {
            const Converted result = Convert(source, options);
            EXPECT_EQ(result.code, VELKOR_OK) << path << ": " << result.report.difference;
        }
    }
    // A source cut short converts as far as it goes, but cannot be checked: the report says why.
    const std::string source = ReadBytes(RealFiles().at(0));
    const std::string cut = source.substr(0, source.size() / 2);
    EXPECT_EQ(Convert(cut, nullptr).code, VELKOR_OK);
    // The same cut bytes that converted just above fail once they have to be verified. Convert
    // also expects that no result is handed out in that case.
    const Converted checkedCut = Convert(cut, &best);
    EXPECT_EQ(checkedCut.code, VELKOR_ERROR_UNREADABLE);
    EXPECT_NE(std::string(checkedCut.report.difference).find("cannot be read"), std::string::npos)
        << checkedCut.report.difference;
    ExpectPlaceAsInTheText(checkedCut.report, "track ");
}

// Compares the library's Japanese texts with what gettext finds in the catalog for the English
// ones, so the two cannot drift apart.
TEST(Library, SaysItsErrorsInEnglishAndInTheCatalogsJapanese)
{
    // dgettext translates by the locale of the process, so without this it would return the
    // English text. The codeset set below makes its bytes comparable with the library's UTF-8.
    ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr)
        << "the ja_JP.UTF-8 locale is missing (scripts/install-deps.sh generates it)";
    ASSERT_NE(bindtextdomain("velkor", VELKOR_CATALOG_DIR), nullptr);
    bind_textdomain_codeset("velkor", "UTF-8");
    // The last number is no known code; it too must have a message in both languages.
    const int codes[] = {VELKOR_OK,
                         VELKOR_ERROR_UNREADABLE,
                         VELKOR_ERROR_NOT_MIDI,
                         VELKOR_ERROR_UNWRITABLE,
                         VELKOR_ERROR_DIFFERS,
                         VELKOR_ERROR_NO_MEMORY,
                         VELKOR_ERROR_BAD_ARGUMENT,
                         -1000};
    for (int code : codes) {
        const std::string english = velkor_error_message(code, "en");
        const std::string japanese = velkor_error_message(code, "ja");
        // Null means English even now, while the locale of the process is Japanese.
        EXPECT_EQ(velkor_error_message(code, nullptr), english);
        // dgettext returns its argument when the catalog has no entry, so the comparison below
        // would also pass for a message nobody translated. This one catches that.
        EXPECT_NE(japanese, english) << code;
        EXPECT_EQ(japanese, dgettext("velkor", english.c_str())) << code;
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
    EXPECT_STRNE(velkor_error_message(VELKOR_ERROR_NOT_MIDI, "en"),
                 velkor_error_message(VELKOR_ERROR_UNREADABLE, "en"));
}

// Converts everything on one thread first and keeps the results, then has eight threads repeat the
// same work at once. State shared between calls would show as bytes that differ.
TEST(Library, ConvertsOnManyThreadsAsOnOne)
{
    const std::vector<std::string> files = RealFiles();
    const velkor_options optionSets[] = {velkor_options{}, AllRules(),
                                         Options(VELKOR_RULE_P, VELKOR_PRESET_NONE, 1)};
    std::vector<std::string> sources, expected;
    for (const std::string& path : files) {
        sources.push_back(ReadBytes(path));
        // Results are stored file by file with three option sets each, so entry i belongs to file
        // i / 3 and set i % 3. The 3 in the loops below must stay the number of sets.
        for (const velkor_options& options : optionSets)
            expected.push_back(Convert(sources.back(), &options).bytes);
    }
    constexpr int Threads = 8;
    // Each thread counts in an element of its own, so no lock is needed.
    std::vector<int> wrong(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread goes through the files from a place of its own.
            for (size_t n = 0; n < sources.size() * 3; ++n) {
                // Thread 2 starts at entry 14, which is file 4 with set 2, and wraps round at the
                // end. Each thread thus covers all entries, while different files and options are
                // in work at the same time.
                const size_t i = (n + static_cast<size_t>(t) * 7) % (sources.size() * 3);
                if (Convert(sources[i / 3], &optionSets[i % 3]).bytes != expected[i]) ++wrong[t];
            }
        });
    }
    // The counts may be read only after every thread has been joined.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
