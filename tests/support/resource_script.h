// The texts of the Windows resource script, shell/velkor.rc, read from the script itself as the
// resource compiler reads them, so that a test compares the program's texts with the script
// and never with a copy of them.
#pragma once

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

// The resource script's names and their values, as its headers define them: numbers
// (#define IDS_TITLE 6) and texts (#define VELKOR_VERSION "1.10").
struct ResourceNames {
    std::map<std::string, int> numbers;
    std::map<std::string, std::string> texts;
};

inline void AddResourceNames(ResourceNames& names, const std::string& headerPath)
{
    const std::string header = ReadBytes(headerPath);
    const std::regex number(R"(#define\s+(\w+)\s+(\d+))");
    for (std::sregex_iterator it(header.begin(), header.end(), number), end; it != end; ++it)
        names.numbers[(*it)[1]] = std::stoi((*it)[2]);
    const std::regex text(R"re(#define\s+(\w+)\s+"([^"]*)")re");
    for (std::sregex_iterator it(header.begin(), header.end(), text), end; it != end; ++it)
        names.texts[(*it)[1]] = (*it)[2];
}

// One quoted string of the script as the compiler reads it: "" is a quotation mark, \n and \r
// the two halves of a line break, \t a tab, \036 an octal byte, \\ a backslash.
inline std::string RcString(const std::string& quoted)
{
    std::string text;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') {
            text += '"';
            ++i;
        } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[++i];
            if (next >= '0' && next <= '7') {
                int value = 0;
                for (int digits = 0;
                     digits < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7';
                     ++digits, ++i)
                    value = value * 8 + (quoted[i] - '0');
                --i;
                text += static_cast<char>(value);
            } else {
                text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
            }
        } else {
            text += quoted[i];
        }
    }
    return text;
}

// The text that starts at the front of rest: quoted strings and names of texts, side by side
// as the compiler joins them ("Velkor v" VELKOR_VERSION). Nothing when rest starts otherwise.
inline std::optional<std::string> RcText(const std::string& rest, const ResourceNames& names)
{
    static const std::regex part(R"re(^\s*(?:"((?:[^"]|"")*)"|([A-Z_][A-Z0-9_]*)\b))re");
    std::optional<std::string> text;
    std::smatch match;
    for (std::string left = rest; std::regex_search(left, match, part);) {
        if (match[1].matched) {
            text = text.value_or("") + RcString(match[1]);
        } else {
            const auto named = names.texts.find(match[2]);
            if (named == names.texts.end()) break;  // a name of a number or a style
            text = text.value_or("") + named->second;
        }
        left = match.suffix();
    }
    return text;
}

// The lines between the BEGIN and END that follow the line starting with head.
inline std::vector<std::string> RcBlock(const std::string& script, const std::string& head)
{
    std::vector<std::string> lines;
    const size_t start = script.find("\n" + head);
    if (start == std::string::npos) return lines;
    const size_t begin = script.find("\nBEGIN", start);
    const size_t end = script.find("\nEND", begin);
    size_t at = script.find('\n', begin + 1) + 1;
    while (at < end) {
        const size_t next = script.find('\n', at);
        lines.push_back(script.substr(at, next - at));
        at = next + 1;
    }
    return lines;
}

// The STRINGTABLE, by number.
inline std::map<int, std::string> RcStringTable(const std::string& script,
                                                const ResourceNames& names)
{
    std::map<int, std::string> texts;
    const std::regex entry(R"(^\s*(IDS_\w+)\s+(.*)$)");
    for (const std::string& line : RcBlock(script, "STRINGTABLE")) {
        std::smatch match;
        if (!std::regex_match(line, match, entry)) continue;
        const auto number = names.numbers.find(match[1]);
        const std::optional<std::string> text = RcText(match[2], names);
        if (number == names.numbers.end()) ADD_FAILURE() << match[1] << " has no number";
        if (!text) ADD_FAILURE() << match[1] << " has a text the test cannot read";
        if (number != names.numbers.end() && text) texts[number->second] = *text;
    }
    return texts;
}

// The text of each control of a dialog, in template order; nothing for a control with none
// (an edit field, an icon).
inline std::vector<std::optional<std::string>>
RcDialogTexts(const std::string& script, const std::string& dialog, const ResourceNames& names)
{
    std::vector<std::optional<std::string>> texts;
    const std::regex control(R"(^\s+[A-Z]+\s+(.*)$)");
    for (const std::string& line : RcBlock(script, dialog + " DIALOG")) {
        std::smatch match;
        if (std::regex_match(line, match, control)) texts.push_back(RcText(match[1], names));
    }
    return texts;
}

// The caption of a dialog, from its head.
inline std::optional<std::string> RcCaption(const std::string& script, const std::string& dialog,
                                            const ResourceNames& names)
{
    const size_t start = script.find("\n" + dialog + " DIALOG");
    const size_t caption = script.find("\nCAPTION ", start);
    if (start == std::string::npos || caption > script.find("\nBEGIN", start)) return {};
    return RcText(script.substr(caption + 9, script.find('\n', caption + 1) - caption - 9), names);
}

// A menu's pop-up titles and items in order: "POPUP title", an item's label, or nothing for a
// separator.
inline std::vector<std::optional<std::string>>
RcMenuTexts(const std::string& script, const std::string& menu, const ResourceNames& names)
{
    std::vector<std::optional<std::string>> texts;
    const size_t start = script.find("\n" + menu + " MENU");
    if (start == std::string::npos) return texts;
    // The pop-ups' own BEGIN and END are indented; the menu's END is not.
    const size_t end = script.find("\nEND", start);
    const std::string rest = script.substr(start, end - start);
    const std::regex entry(R"re(\n\s+(POPUP|MENUITEM)\s+(SEPARATOR|.*))re");
    for (std::sregex_iterator it(rest.begin(), rest.end(), entry), stop; it != stop; ++it) {
        if ((*it)[2] == "SEPARATOR") {
            texts.push_back(std::nullopt);
            continue;
        }
        const std::optional<std::string> text = RcText((*it)[2], names);
        texts.push_back((*it)[1] == "POPUP" ? "POPUP " + text.value_or("") : text.value_or(""));
    }
    return texts;
}
