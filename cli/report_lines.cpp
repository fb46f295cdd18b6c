/*
 * Turns the outcome of conversions into text: one account for each file and one for the whole run,
 * either as translated lines for a reader or as JSON objects, one to a line. AddFileLines and
 * AddTotalLines choose the form from the OutputStyle and append it to the Printout they are given.
 * RunTotals::Add gathers the sums in between, so it has to see each job's report before the totals
 * are written. Both forms share the same number formatting and the same table of removed event
 * kinds. JSON keys and status words stay untranslated, while the readable lines go through the
 * message catalogue.
 */
#include "report_lines.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform.h"
#include "setting_keys.h"
#include "translation.h"

namespace {

std::string Number(int64_t value)
{
    // The longest int64_t takes 20 characters with its sign, so 32 leave room for it and the
    // terminating zero. PRId64 is needed because the type behind int64_t differs between
    // platforms.
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// The change in size as a signed percentage with one decimal, worked out in whole numbers so
// that it reads the same in every locale: "-58.0%".
std::string SizeChange(int64_t before, int64_t after)
{
    // Nothing can be divided by a size of zero, as in a run where no file gave a result.
    if (before <= 0) return "0.0%";
    int64_t difference = after - before;
    int64_t magnitude = difference < 0 ? -difference : difference;
    // Counts tenths of a percent, and half the divisor is added first so that the division rounds
    // to nearest. From 3 bytes to 2: (1 * 1000 + 1) / 3 = 333, shown as "-33.3%".
    int64_t tenths = (magnitude * 1000 + before / 2) / before;
    char text[48];
    // The sign is chosen after rounding, so a change too small to show has none: one byte less of
    // 2001 gives (1000 + 1000) / 2001 = 0 and reads "0.0%", not "-0.0%".
    snprintf(text, sizeof text, "%s%" PRId64 ".%" PRId64 "%%",
             tenths == 0 ? "" : (difference < 0 ? "-" : "+"), tenths / 10, tenths % 10);
    return text;
}

std::string JoinedRules(const std::vector<std::string>& rules)
{
    if (rules.empty()) return _("none");
    std::string joined;
    for (const std::string& rule : rules) joined += (joined.empty() ? "" : ", ") + rule;
    return joined;
}

// Members written one after the other: {"key":value,...}.
struct JsonObject {
    // Holds the object without its closing brace; Close returns a finished copy and leaves this
    // open.
    std::string text = "{";

    // The value goes in as it stands, so it must be JSON already: a Number, a JsonString or
    // another object's Close. The key is not escaped either, which suits the fixed plain names
    // used here.
    void Add(const char* key, const std::string& value)
    {
        // A length above 1 means that a member already follows the opening brace.
        if (text.size() > 1) text += ',';
        text += '"';
        text += key;
        text += "\":";
        text += value;
    }
    std::string Close() const { return text + "}"; }
};

std::string JsonRules(const std::vector<std::string>& rules)
{
    std::string list = "[";
    for (const std::string& rule : rules) {
        if (list.size() > 1) list += ',';
        list += JsonString(rule);
    }
    return list + "]";
}

// A negative value stands for "not known" and becomes null; zero is a real value and is written as
// 0.
std::string JsonNumberOrNull(int64_t value)
{
    return value < 0 ? "null" : Number(value);
}

// An empty text becomes null rather than "", so a reader of the JSON tests for one thing only.
std::string JsonTextOrNull(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

// What each kind of reduction saved, by kind: {"running_status":{"bytes":..,"events":..},...}.
std::string JsonSavings(const ConversionReport& savings)
{
    // Every kind is listed, those with zeros too, so the set of keys is the same for each file and
    // for the totals.
    JsonObject kinds;
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        JsonObject saving;
        saving.Add("bytes", Number(savings.kinds[kind].bytes));
        saving.Add("events", Number(savings.kinds[kind].events));
        kinds.Add(SavingKindNames[kind], saving.Close());
    }
    return kinds.Close();
}

// One line for each kind that changed anything: its name, the bytes and the events, and for a
// rule its class, with what a removing rule takes away.
void AddSavingLines(const ConversionReport& savings, Printout* printout)
{
    for (int kind = 0; kind < SavingKindCount; ++kind) {
        const Saving& saving = savings.kinds[kind];
        // Both must be zero to skip the line: a kind can change events without saving a byte, or
        // the other way round.
        if (saving.bytes == 0 && saving.events == 0) continue;
        std::string name = SavingKindNames[kind];
        // Looked up before the padding below, which would change the name. Null means that the
        // kind is no rule of the settings, and its line then carries no class.
        const SettingKey* rule = FindRuleKey(name.c_str());
        // Pads short names to 15 columns so that the figures line up; the maximum keeps a longer
        // name from being cut.
        name.resize(std::max<size_t>(name.size(), 15), ' ');
        const std::string bytes = Number(saving.bytes), events = Number(saving.events);
        std::string figures;
        if (rule == nullptr) {
            // TRANSLATORS: the bytes saved and the events removed or rewritten by one kind of
            // reduction, after its name.
            figures = Printed(_("%10s bytes %8s events\n"), bytes, events);
        } else if (rule->ruleClass == RuleClass::Removing) {
            // TRANSLATORS: the same for a rule that deletes something on purpose, then what.
            figures = Printed(_("%10s bytes %8s events  removing: %s\n"), bytes, events,
                              _(rule->removes));
        } else {
            // TRANSLATORS: the same for a rule whose result plays exactly as the source.
            figures = Printed(_("%10s bytes %8s events  sound-keeping\n"), bytes, events);
        }
        printout->Out("  " + name + " " + figures);
    }
}

// What a removing rule took away, by kind, as the check counted it: its JSON name and count.
struct RemovedKind {
    const char* name;
    uint64_t count;
};

// The order is a contract with CountedKind, which finds its words by position. Entries with a
// count of zero therefore stay in the list, and the callers leave them out when writing.
std::vector<RemovedKind> RemovedKinds(const VerifyRemoved& removed)
{
    std::vector<RemovedKind> kinds = {
        {"channel_pressure", removed.channelPressure},
        {"key_pressure", removed.keyPressure},
        {"text", removed.text[1]},
        {"copyright", removed.text[2]},
        {"track_name", removed.text[3]},
        {"instrument_name", removed.text[4]},
        {"lyric", removed.text[5]},
        {"marker", removed.text[6]},
        {"cue_point", removed.text[7]},
    };
    uint64_t other = 0;
    // Text types 8 to 14 have no name of their own here and are summed under one entry, the tenth
    // and last.
    for (int type = 8; type <= 14; ++type) other += removed.text[type];
    kinds.push_back({"other_text", other});
    return kinds;
}

// The count and the words of the kind of event at index of RemovedKinds.
std::string CountedKind(size_t index, uint64_t count)
{
    unsigned long n = static_cast<unsigned long>(count);
    // TRANSLATORS: kinds of events a removing rule takes away, after their number.
    const char* words[] = {
        ngettext("channel pressure event", "channel pressure events", n),
        ngettext("key pressure event", "key pressure events", n),
        ngettext("text event", "text events", n),
        ngettext("copyright notice", "copyright notices", n),
        ngettext("track name", "track names", n),
        ngettext("instrument name", "instrument names", n),
        ngettext("lyric", "lyrics", n),
        ngettext("marker", "markers", n),
        ngettext("cue point", "cue points", n),
        ngettext("other text event", "other text events", n),
    };
    return Number(static_cast<int64_t>(count)) + " " + words[index];
}

std::string JsonRemoved(const VerifyRemoved& removed)
{
    JsonObject kinds;
    for (const RemovedKind& kind : RemovedKinds(removed)) {
        // Unlike the savings, kinds that lost nothing are left out, so a result that lacks nothing
        // gives {}.
        if (kind.count != 0) kinds.Add(kind.name, Number(static_cast<int64_t>(kind.count)));
    }
    return kinds.Close();
}

// One line with what the result lacks by the removing rules, when it lacks anything.
void AddRemovedLine(const VerifyRemoved& removed, Printout* printout)
{
    std::string list;
    std::vector<RemovedKind> kinds = RemovedKinds(removed);
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Skipped here and not filtered out beforehand, since i must remain the position in the
        // full list for CountedKind.
        if (kinds[i].count == 0) continue;
        if (!list.empty()) list += ", ";
        list += CountedKind(i, kinds[i].count);
    }
    // TRANSLATORS: what the removing rules took away, as a list of counts and kinds.
    if (!list.empty()) printout->Out(Printed(_("  removed: %s\n"), list));
}

bool HasResult(const JobReport& report)
{
    return report.outcome == JobConverted || report.outcome == JobUnchanged;
}

}  // namespace

// The words are part of the JSON output. A failed job leaves the switch for the last return, which
// also gives a value outside the four outcomes a name.
const char* StatusName(JobOutcome outcome)
{
    switch (outcome) {
    case JobConverted:
        return "converted";
    case JobUnchanged:
        return "unchanged";
    case JobDeclined:
        return "skipped";
    case JobFailed:
        break;
    }
    return "failed";
}

void AddFileLines(const std::string& shownPath, const JobReport& report, const OutputStyle& style,
                  Printout* printout)
{
    // Comes before the test for quiet and for a result, so JSON gives a line for skipped and
    // failed files too, with their error and reason.
    if (style.json) {
        JsonObject file;
        file.Add("path", JsonString(shownPath));
        file.Add("output", JsonTextOrNull(report.outputPath));
        file.Add("status", JsonString(StatusName(report.outcome)));
        file.Add("bytes_before", JsonNumberOrNull(report.bytesBefore));
        file.Add("bytes_after", JsonNumberOrNull(report.bytesAfter));
        file.Add("rules", JsonRules(style.rules));
        file.Add("error", JsonTextOrNull(report.message));
        file.Add("reason", JsonTextOrNull(report.reason));
        if (style.report) file.Add("saved_by_rule", JsonSavings(report.savings));
        if (style.verify) {
            file.Add("difference", JsonTextOrNull(report.difference));
            file.Add("difference_track", JsonNumberOrNull(report.differenceTrack));
            file.Add("difference_tick", JsonNumberOrNull(report.differenceTick));
            file.Add("removed", JsonRemoved(report.removed));
        }
        printout->Out(file.Close() + "\n");
        return;
    }
    // Files without a result add nothing to the readable lines.
    if (style.quiet || !HasResult(report)) return;
    if (style.stats && report.outcome == JobUnchanged) {
        // TRANSLATORS: a file the conversion could not make smaller, left as it was.
        printout->Out(
            Printed(_("%s: unchanged (%s bytes)\n"), shownPath, Number(report.bytesBefore)));
    } else if (style.stats) {
        // TRANSLATORS: path, size before, size after, change in percent ("-58.0%").
        printout->Out(Printed(_("%s: %s -> %s bytes (%s)\n"), shownPath, Number(report.bytesBefore),
                              Number(report.bytesAfter),
                              SizeChange(report.bytesBefore, report.bytesAfter)));
    }
    if (style.verbose)
        printout->Out(Printed(_("%s: rules: %s\n"), shownPath, JoinedRules(style.rules)));
    if (style.report) AddSavingLines(report.savings, printout);
    if (style.verify) AddRemovedLine(report.removed, printout);
}

// Only files with a result add to the sizes. A skipped or failed file is counted, but its bytes
// would distort the percentage of the run.
void RunTotals::Add(const JobReport& report)
{
    ++files;
    switch (report.outcome) {
    case JobConverted:
        ++converted;
        bytesBefore += report.bytesBefore;
        bytesAfter += report.bytesAfter;
        for (int kind = 0; kind < SavingKindCount; ++kind) {
            savings.kinds[kind].bytes += report.savings.kinds[kind].bytes;
            savings.kinds[kind].events += report.savings.kinds[kind].events;
        }
        break;
    case JobUnchanged:
        ++unchanged;
        bytesBefore += report.bytesBefore;
        // The size before is added to both sums, so the file weighs in as no change. With one file
        // going from 100 to 50 bytes and another unchanged at 100, the run reads 200 -> 150,
        // "-25.0%".
        bytesAfter += report.bytesBefore;
        break;
    case JobDeclined:
        ++skipped;
        break;
    case JobFailed:
        ++failed;
        break;
    }
}

void AddTotalLines(const RunTotals& totals, const OutputStyle& style, bool stopped,
                   Printout* printout)
{
    if (style.json) {
        JsonObject sums;
        sums.Add("files", Number(totals.files));
        sums.Add("converted", Number(totals.converted));
        sums.Add("unchanged", Number(totals.unchanged));
        sums.Add("skipped", Number(totals.skipped));
        sums.Add("failed", Number(totals.failed));
        sums.Add("bytes_before", Number(totals.bytesBefore));
        sums.Add("bytes_after", Number(totals.bytesAfter));
        if (style.report) sums.Add("saved_by_rule", JsonSavings(totals.savings));
        sums.Add("stopped", stopped ? "true" : "false");
        JsonObject total;
        total.Add("total", sums.Close());
        printout->Out(total.Close() + "\n");
        return;
    }
    // For a single file the total would repeat that file's own line; a stopped run is told of even
    // so.
    if (style.quiet || (totals.files < 2 && !stopped)) return;
    char text[1024];
    // TRANSLATORS: files, size before, size after, change in percent, files not converted.
    const char* format = stopped ? ngettext("%d file: %s -> %s bytes (%s); %d not converted; "
                                            "the run was stopped\n",
                                            "%d files: %s -> %s bytes (%s); %d not converted; "
                                            "the run was stopped\n",
                                            static_cast<unsigned long>(totals.files))
                                 : ngettext("%d file: %s -> %s bytes (%s); %d not converted\n",
                                            "%d files: %s -> %s bytes (%s); %d not converted\n",
                                            static_cast<unsigned long>(totals.files));
    // The last figure is what remains after the converted and unchanged files, that is the skipped
    // and failed ones together: 5 files with 3 converted and 1 unchanged give 1.
    snprintf(text, sizeof text, format, totals.files, Number(totals.bytesBefore).c_str(),
             Number(totals.bytesAfter).c_str(),
             SizeChange(totals.bytesBefore, totals.bytesAfter).c_str(),
             totals.files - totals.converted - totals.unchanged);
    printout->Out(text);
    if (style.report) AddSavingLines(totals.savings, printout);
}

std::string JsonString(const std::string& shown)
{
    // JSON is UTF-8, whatever the program's code page.
    const std::string text = OsUtf8Text(shown);
    std::string json = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    // Each branch moves i on by what it consumed, at least one byte, so the loop ends on malformed
    // input as well.
    for (size_t i = 0; i < size;) {
        unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            static const char Hex[] = "0123456789abcdef";
            switch (c) {
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                json += std::string("\\u00") + Hex[c >> 4] + Hex[c & 15];
            }
            ++i;
        } else if (c < 0x80) {
            json += static_cast<char>(c);
            ++i;
        } else {
            // One whole UTF-8 character (no overlong form, no surrogate), or U+FFFD.
            size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // Length 0 covers stray continuation bytes and the leads 0xC0 and 0xC1, which could
            // only begin overlong forms. The size is tested before the loop below reads the
            // following bytes, so a character cut off at the end is not read past it.
            bool whole = length != 0 && c <= 0xF4 && i + length <= size;
            for (size_t k = 1; whole && k < length; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
            if (whole && length == 3) {
                unsigned char next = bytes[i + 1];
                // After 0xE0 a second byte below 0xA0 would encode something under U+0800, which
                // fits in two bytes; after 0xED one from 0xA0 up would be a surrogate.
                whole = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
            }
            if (whole && length == 4) {
                unsigned char next = bytes[i + 1];
                // The same for four bytes: after 0xF0 a second byte below 0x90 is overlong, and
                // after 0xF4 one from 0x90 up lies beyond U+10FFFF.
                whole = !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
            }
            if (whole) {
                json.append(text, i, length);
                i += length;
            } else {
                json += "\\ufffd";
                ++i;
            }
        }
    }
    return json + "\"";
}
