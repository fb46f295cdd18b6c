#include "report_lines.h"

#include <cinttypes>
#include <cstdio>

#include "translation.h"

namespace {

std::string Number(int64_t value)
{
    char text[32];
    snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// The change in size as a signed percentage with one decimal, worked out in whole numbers so
// that it reads the same in every locale: "-58.0%".
std::string SizeChange(int64_t before, int64_t after)
{
    if (before <= 0) return "0.0%";
    int64_t difference = after - before;
    int64_t magnitude = difference < 0 ? -difference : difference;
    int64_t tenths = (magnitude * 1000 + before / 2) / before;
    char text[48];
    snprintf(text, sizeof text, "%s%" PRId64 ".%" PRId64 "%%",
             tenths == 0 ? "" : (difference < 0 ? "-" : "+"), tenths / 10, tenths % 10);
    return text;
}

std::string Printed(const char* format, const std::string& a, const std::string& b = "",
                    const std::string& c = "", const std::string& d = "")
{
    char text[4096];
    snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text;
}

std::string JoinedRules(const std::vector<std::string>& rules)
{
    if (rules.empty()) return _("none");
    std::string joined;
    for (const std::string& rule : rules) joined += (joined.empty() ? "" : ", ") + rule;
    return joined;
}

std::string JsonRules(const std::vector<std::string>& rules)
{
    std::string list = "[";
    for (const std::string& rule : rules) {
        if (list.size() > 1) list += ',';
        list += JsonString(rule);
    }
    return list + "]";
}

std::string JsonNumberOrNull(int64_t value)
{
    return value < 0 ? "null" : Number(value);
}

std::string JsonTextOrNull(const std::string& text)
{
    return text.empty() ? "null" : JsonString(text);
}

bool HasResult(const JobReport& report)
{
    return report.outcome == JobConverted;
}

}  // namespace

const char* StatusName(JobOutcome outcome)
{
    switch (outcome) {
    case JobConverted:
        return "converted";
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
    if (style.json) {
        std::string object = "{\"path\":" + JsonString(shownPath) +
                             ",\"output\":" + JsonTextOrNull(report.outputPath) +
                             ",\"status\":" + JsonString(StatusName(report.outcome)) +
                             ",\"bytes_before\":" + JsonNumberOrNull(report.bytesBefore) +
                             ",\"bytes_after\":" + JsonNumberOrNull(report.bytesAfter) +
                             ",\"rules\":" + JsonRules(style.rules) +
                             ",\"error\":" + JsonTextOrNull(report.message);
        printout->Out(object + "}\n");
        return;
    }
    if (style.quiet || !HasResult(report)) return;
    if (style.stats) {
        // TRANSLATORS: path, size before, size after, change in percent ("-58.0%").
        printout->Out(Printed(_("%s: %s -> %s bytes (%s)\n"), shownPath, Number(report.bytesBefore),
                              Number(report.bytesAfter),
                              SizeChange(report.bytesBefore, report.bytesAfter)));
    }
    if (style.verbose)
        printout->Out(Printed(_("%s: rules: %s\n"), shownPath, JoinedRules(style.rules)));
}

void RunTotals::Add(const JobReport& report)
{
    ++files;
    switch (report.outcome) {
    case JobConverted:
        ++converted;
        bytesBefore += report.bytesBefore;
        bytesAfter += report.bytesAfter;
        break;
    case JobDeclined:
        ++skipped;
        break;
    case JobFailed:
        ++failed;
        break;
    }
}

void AddTotalLines(const RunTotals& totals, const OutputStyle& style, Printout* printout)
{
    if (style.json) {
        printout->Out("{\"total\":{\"files\":" + Number(totals.files) + ",\"converted\":" +
                      Number(totals.converted) + ",\"unchanged\":" + Number(totals.unchanged) +
                      ",\"skipped\":" + Number(totals.skipped) + ",\"failed\":" +
                      Number(totals.failed) + ",\"bytes_before\":" + Number(totals.bytesBefore) +
                      ",\"bytes_after\":" + Number(totals.bytesAfter) + "}}\n");
        return;
    }
    if (style.quiet || totals.files < 2) return;
    char text[1024];
    // TRANSLATORS: files, size before, size after, change in percent, files not converted.
    snprintf(text, sizeof text,
             ngettext("%d file: %s -> %s bytes (%s); %d not converted\n",
                      "%d files: %s -> %s bytes (%s); %d not converted\n",
                      static_cast<unsigned long>(totals.files)),
             totals.files, Number(totals.bytesBefore).c_str(), Number(totals.bytesAfter).c_str(),
             SizeChange(totals.bytesBefore, totals.bytesAfter).c_str(),
             totals.files - totals.converted - totals.unchanged);
    printout->Out(text);
}

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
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
            bool whole = length != 0 && c <= 0xF4 && i + length <= size;
            for (size_t k = 1; whole && k < length; ++k) whole = (bytes[i + k] & 0xC0) == 0x80;
            if (whole && length == 3) {
                unsigned char next = bytes[i + 1];
                whole = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
            }
            if (whole && length == 4) {
                unsigned char next = bytes[i + 1];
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
