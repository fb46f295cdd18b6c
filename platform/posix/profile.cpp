// Profile (INI) files on POSIX: a reader and writer of our own with the semantics of the
// Windows profile functions, so that one settings file means the same on both systems.
//
// A line is a section header "[name]", a key line "name=value", or anything else (blank
// lines, ";" comments, stray text), which is kept as it stands and otherwise ignored.
#include "platform.h"
#include "ascii_case.h"
#include "posix_helpers.h"
#include "system_call_table.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

ParsedLine ParseLine(std::string_view line)
{
    ParsedLine parsed;
    line = Trim(line);
    if (line.empty() || line.front() == ';') {
        return parsed;
    }
    if (line.front() == '[') {
        const size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = Trim(line.substr(1, close - 1));
        }
        return parsed;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return parsed;
    }
    parsed.name = Trim(line.substr(0, equals));
    if (!parsed.name.empty()) {
        parsed.kind = LineKind::Key;
        parsed.value = Trim(line.substr(equals + 1));
    }
    return parsed;
}

// The lines of a file, each with its own line end (the last one may have none).
std::vector<std::string_view> SplitLines(std::string_view content)
{
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const size_t length = end == std::string_view::npos ? content.size() : end + 1;
        lines.push_back(content.substr(0, length));
        content.remove_prefix(length);
    }
    return lines;
}

// False with errno ENOENT for a missing file; any other failure is a real one.
bool ReadWholeFile(const char* file, std::string* content)
{
    content->clear();
    OsFile fd = OsNoFile;
    if (OsOpenRegularFile(file, OsLockNone, &fd, nullptr) != OsOpened) {
        return false;
    }
    const bool read = OsReadWholeFile(fd, content);
    const int error = errno;
    OsCloseFile(fd);
    errno = error;
    return read;
}

// The value of the key in the first section of that name, as the file holds it (trimmed).
bool FindValue(const char* section, const char* key, const char* file, std::string* value)
{
    std::string content;
    if (section == nullptr || key == nullptr || file == nullptr || !ReadWholeFile(file, &content)) {
        return false;
    }
    bool inSection = false;
    bool seenSection = false;
    for (std::string_view line : SplitLines(content)) {
        const ParsedLine parsed = ParseLine(line);
        if (parsed.kind == LineKind::Section) {
            if (seenSection) {
                return false;
            }
            inSection = SameIgnoringAsciiCase(parsed.name, section);
            seenSection = inSection;
        } else if (inSection && parsed.kind == LineKind::Key &&
                   SameIgnoringAsciiCase(parsed.name, key)) {
            value->assign(parsed.value);
            return true;
        }
    }
    return false;
}

std::string_view StripQuotes(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Replaces the file by the new text in one step: a scratch file beside it takes its name
// only once the whole text is on the disk, so a full disk leaves the old file as it was.
bool ReplaceFile(const char* file, const std::string& text)
{
    std::string target(file);
    char resolved[PATH_MAX];
    if (SYS(realpath)(file, resolved) != nullptr) {
        target = resolved;  // a settings file kept as a symbolic link stays one
    }
    struct stat existing;
    const bool existed = SYS(stat)(target.c_str(), &existing) == 0;
    const mode_t mode = existed ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string scratch = JoinPath(DirectoryOf(target.c_str()), ".velkor-ini-XXXXXX");
    const int fd = SYS(mkostemp)(scratch.data(), O_CLOEXEC);
    if (fd < 0) {
        // A directory we may not create files in, holding a file we may write: rewrite the
        // file where it stands, as the Windows profile functions always do.
        if (!existed || (errno != EACCES && errno != EPERM && errno != EROFS)) {
            return false;
        }
        const int inPlace = SYS(open)(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
        if (inPlace < 0) {
            return false;
        }
        const bool written = WriteAll(inPlace, text.data(), text.size(), SYS(write));
        return SYS(close)(inPlace) == 0 && written;
    }
    bool written = WriteAll(fd, text.data(), text.size(), SYS(write)) &&
                   SYS(fchmod)(fd, mode) == 0 && SYS(fsync)(fd) == 0;
    int error = errno;
    if (SYS(close)(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && SYS(rename)(scratch.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        SYS(unlink)(scratch.c_str());
        errno = error;
    }
    return written;
}

std::string_view LineEnd(std::string_view line)
{
    if (line.ends_with("\r\n")) {
        return "\r\n";
    }
    return line.ends_with('\n') ? "\n" : "";
}

bool HasLineBreak(const char* text)
{
    return std::strpbrk(text, "\r\n") != nullptr;
}

}  // namespace

size_t OsReadProfileText(const char* section, const char* key, const char* defaultValue, char* out,
                         size_t size, const char* file)
{
    if (out == nullptr || size == 0) {
        return 0;
    }
    std::string stored;
    std::string_view value;
    if (FindValue(section, key, file, &stored)) {
        value = StripQuotes(stored);
    } else {
        // Trailing blanks of a default are dropped, as GetPrivateProfileString does.
        value = defaultValue != nullptr ? defaultValue : "";
        while (!value.empty() && value.back() == ' ') {
            value.remove_suffix(1);
        }
    }
    const size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
    return length;
}

int32_t OsReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                         const char* file)
{
    std::string stored;
    if (!FindValue(section, key, file, &stored)) {
        return defaultValue;
    }
    const std::string_view value = StripQuotes(stored);
    if (value.empty()) {
        return defaultValue;
    }
    size_t i = 0;
    bool negative = false;
    if (value[i] == '-' || value[i] == '+') {
        negative = value[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps the way the Windows reader does with too many digits.
    uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10u + static_cast<uint32_t>(value[i] - '0');
    }
    if (negative) {
        number = 0u - number;
    }
    return static_cast<int32_t>(number);
}

bool OsWriteProfileText(const char* section, const char* key, const char* value, const char* file)
{
    // A line break in a name or value would write lines of its own into the file.
    if (section == nullptr || key == nullptr || value == nullptr || file == nullptr ||
        key[0] == '\0' || std::strchr(key, '=') != nullptr ||
        std::strchr(section, ']') != nullptr || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value)) {
        errno = EINVAL;
        return false;
    }
    std::string content;
    if (!ReadWholeFile(file, &content) && errno != ENOENT) {
        return false;  // an unreadable file must not be replaced by one holding a single key
    }
    const char* newline = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (std::string_view line : SplitLines(content)) {
        lines.emplace_back(line);
    }
    const auto terminate = [&](size_t index) {
        if (index < lines.size() && (lines[index].empty() || lines[index].back() != '\n')) {
            lines[index] += newline;
        }
    };

    size_t sectionLine = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = ParseLine(lines[i]);
        if (parsed.kind == LineKind::Section && SameIgnoringAsciiCase(parsed.name, section)) {
            sectionLine = i;
            break;
        }
    }

    if (sectionLine == lines.size()) {
        if (!lines.empty()) {
            terminate(lines.size() - 1);
            if (!Trim(lines.back()).empty()) {
                lines.emplace_back(newline);
            }
        }
        lines.push_back(std::string("[") + section + "]" + newline);
        lines.push_back(std::string(key) + "=" + value + newline);
    } else {
        // Append after the last key of the section, not after comments or blank lines that
        // lead into the next section.
        size_t insertAfter = sectionLine;
        bool replaced = false;
        for (size_t i = sectionLine + 1; i < lines.size(); ++i) {
            const ParsedLine parsed = ParseLine(lines[i]);
            if (parsed.kind == LineKind::Section) {
                break;
            }
            if (parsed.kind != LineKind::Key) {
                continue;
            }
            if (SameIgnoringAsciiCase(parsed.name, key)) {
                const std::string name(parsed.name);  // the file's own spelling of the key
                lines[i] = name + "=" + value + std::string(LineEnd(lines[i]));
                replaced = true;
                break;
            }
            insertAfter = i;
        }
        if (!replaced) {
            terminate(insertAfter);
            lines.insert(lines.begin() + static_cast<ptrdiff_t>(insertAfter) + 1,
                         std::string(key) + "=" + value + newline);
        }
    }

    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return ReplaceFile(file, text);
}
