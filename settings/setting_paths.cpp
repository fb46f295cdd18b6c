/*
 * Splits a player command into words and rebuilds it so that its program no longer depends on the
 * current directory. AnchorPlayerCommand splits the text, passes the first word through
 * AbsoluteSettingPath and quotes each word again, so QuotedWord and SplitPlayerCommand must agree
 * on the quotation rules. Nothing is kept between calls, but results depend on the current
 * directory and on which files exist at that moment.
 */
#include "setting_paths.h"

#include "platform.h"

#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A drive letter counts only where the separator is a backslash: on POSIX "a:b" is a name.
bool IsRooted(const char* path)
{
    return OsIsPathSeparator(path[0]) ||
           (OsPathSeparator == '\\' && path[0] != '\0' && path[1] == ':');
}

bool HasDirectoryPart(const char* path)
{
    return OsFileNamePart(path) != path;
}

// The word as SplitPlayerCommand reads it back: bare when it needs no quotation marks,
// otherwise in "..." with any '"' of its own in '...'.
std::string QuotedWord(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" \t\"'") == std::string::npos) {
        return word;
    }
    std::string quoted;
    char open = '\0';
    // The marks change whenever the next character needs the other kind: a"b c becomes "a"'"'"b
    // c", which reads back as one word because a closing mark does not end a word.
    for (char c : word) {
        const char wanted = c == '"' ? '\'' : '"';
        if (open != wanted) {
            if (open != '\0') {
                quoted += open;
            }
            quoted += wanted;
            open = wanted;
        }
        quoted += c;
    }
    // Only an empty word gets here; without the pair of marks it would vanish when read back.
    if (open == '\0') {
        return "\"\"";
    }
    quoted += open;
    return quoted;
}

}  // namespace

bool AbsoluteSettingPath(const char* path, std::string* out)
{
    if (IsRooted(path)) {
        *out = path;
        return out->size() < PathBufferSize;
    }
    char current[PathBufferSize];
    if (!OsGetCurrentDirectory(current, sizeof current) ||
        !OsAppendSeparator(current, sizeof current)) {
        return false;
    }
    *out = std::string(current) + path;
    return out->size() < PathBufferSize;
}

bool SplitPlayerCommand(const char* text, std::vector<std::string>* words)
{
    words->clear();
    // This must come before the split: /opt/my player/run would otherwise be cut at its blank.
    if (HasDirectoryPart(text) && OsFileExists(text) && !OsIsDirectory(text)) {
        words->emplace_back(text);
        return true;
    }
    std::string word;
    bool inWord = false;
    char quote = '\0';
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (quote != '\0') {
            if (c == quote) {
                quote = '\0';
            } else {
                // A backslash is an ordinary character, not an escape, so Windows paths come
                // through whole.
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (IsBlank(c)) {
            if (inWord) {
                words->push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != '\0') {
        words->clear();
        return false;
    }
    if (inWord) {
        words->push_back(word);
    }
    return true;
}

bool AnchorPlayerCommand(const char* text, std::string* out)
{
    std::vector<std::string> words;
    if (!SplitPlayerCommand(text, &words)) {
        return false;
    }
    const bool relativePath =
        !words.empty() && HasDirectoryPart(words[0].c_str()) && !IsRooted(words[0].c_str());
    if (!relativePath) {
        *out = text;
        return true;
    }
    // A local string, because AbsoluteSettingPath may fill its output even when it fails.
    std::string program;
    if (!AbsoluteSettingPath(words[0].c_str(), &program)) {
        return false;
    }
    // The current directory may bring in blanks: bin/play -q under /home/my user becomes "/home/my
    // user/bin/play" -q.
    std::string command = QuotedWord(program);
    for (size_t i = 1; i < words.size(); ++i) {
        command += ' ' + QuotedWord(words[i]);
    }
    *out = command;
    return true;
}
