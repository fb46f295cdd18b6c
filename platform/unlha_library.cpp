// The LZH library's work, the same on every system. It understands the one command the program
// gives:
//     e [-mBYTES] "ARCHIVE" "DESTDIR/" PATTERN...
// and puts every file member whose name matches a pattern (ASCII case ignored) and whose first
// decoded bytes are MIDI directly into DESTDIR under its own base name; a second member of
// the same base name becomes NAME-2.mid, and so on. An archive costs no more than its music:
// a member that is not MIDI is passed over after its first bytes, and one that is, or says it
// is, larger than BYTES (64 MiB unless the switch says otherwise) is never written whole.
// The output buffer tells "unlha: E extracted, F failed, N not MIDI, L over the limit".
// Member names come from whoever made the archive, so the directories stored with them are
// dropped, names that are empty, "." or ".." are skipped, directory and symbolic-link members
// are never made, and every file is created new inside DESTDIR by the system's part: nothing
// already there is replaced or followed, and nothing lands outside it.
#include "unlha_library.h"
#include "shift_jis.h"
#include "wildcard.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <lhasa.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int UnlhaSuccess = 0;
constexpr int UnlhaBadCommand = 1;      // not the form above
constexpr int UnlhaBadArchive = 2;      // cannot be read, or holds no LZH member
constexpr int UnlhaMemberFailed = 3;    // a matching member could not be written whole
constexpr int UnlhaBadDestination = 4;  // DESTDIR is not a directory we can open

// Far above any real MIDI file, and far below what a small archive of zeros unpacks to.
constexpr uint64_t DefaultMemberLimit = uint64_t{64} << 20;

struct UnlhaCommand {
    uint64_t memberLimit = DefaultMemberLimit;
    std::string archive;
    std::string destination;
    std::vector<std::string> patterns;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The patterns are the unquoted words at the end. The two paths before them are split at
// the last '"' blank '"': the destination is the program's own scratch directory, while the
// archive's name is the user's and may itself hold quotation marks.
bool ParseCommandLine(const char* line, UnlhaCommand* command)
{
    if (line == nullptr) {
        return false;
    }
    std::string_view rest = TrimBlanks(line);
    if (rest.size() < 2 || (rest[0] != 'e' && rest[0] != 'E') || !IsBlank(rest[1])) {
        return false;
    }
    rest = TrimBlanks(rest.substr(1));
    if (!rest.empty() && rest.front() == '-') {
        // -mBYTES: the largest member unpacked.
        size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end])) {
            ++end;
        }
        const std::string_view word = rest.substr(0, end);
        if (word.size() < 3 || word[1] != 'm' ||
            word.find_first_not_of("0123456789", 2) != std::string_view::npos || word.size() > 20) {
            return false;
        }
        command->memberLimit = std::stoull(std::string(word.substr(2)));
        rest = TrimBlanks(rest.substr(end));
    }
    while (!rest.empty() && rest.back() != '"') {
        size_t start = rest.size();
        while (start > 0 && !IsBlank(rest[start - 1])) {
            --start;
        }
        command->patterns.insert(command->patterns.begin(), std::string(rest.substr(start)));
        rest = TrimBlanks(rest.substr(0, start));
    }
    if (command->patterns.empty()) {
        command->patterns.emplace_back("*");
    }
    if (rest.size() < 4 || rest.front() != '"' || rest.back() != '"') {
        return false;
    }
    const std::string_view inner = rest.substr(1, rest.size() - 2);
    const size_t openDestination = inner.rfind('"');
    if (openDestination == std::string_view::npos) {
        return false;
    }
    size_t closeArchive = openDestination;
    while (closeArchive > 0 && IsBlank(inner[closeArchive - 1])) {
        --closeArchive;
    }
    if (closeArchive == openDestination || closeArchive == 0 || inner[closeArchive - 1] != '"') {
        return false;
    }
    command->archive = inner.substr(0, closeArchive - 1);
    command->destination = inner.substr(openDestination + 1);
    return !command->archive.empty() && !command->destination.empty();
}

// The member's name as it was stored, folders and all. liblhasa hands it over split at its
// last '/' into path and filename, having turned every 0x5C of an old-style header into '/',
// the second byte of a Shift-JIS character (表, ソ, 十) too. No Shift-JIS character ends in
// 0x2F, so a '/' right after a first byte was such a 0x5C, and is made one again.
std::string StoredName(const LHAFileHeader* header)
{
    std::string name = header->path != nullptr ? header->path : "";
    name += header->filename;
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (IsShiftJisLeadByte(static_cast<unsigned char>(name[i]))) {
            if (name[i + 1] == '/') {
                name[i + 1] = '\\';
            }
            ++i;
        }
    }
    return name;
}

// The part of a stored name after its last separator that is a character of its own: '/',
// and the backslash that archives made on DOS and Windows may still carry.
std::string BaseName(const std::string& stored)
{
    const size_t last = LastSeparatorOf(stored.c_str(), "/\\");
    return last == std::string_view::npos ? stored : stored.substr(last + 1);
}

bool IsUsableName(const std::string& name)
{
    return !name.empty() && name != "." && name != "..";
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name)
{
    for (const std::string& pattern : patterns) {
        if (MatchWildcard(pattern.c_str(), name.c_str(), true)) {
            return true;
        }
    }
    return false;
}

// CRC-16 with the polynomial 0xA001 (reflected 0x8005), the check value of LZH members.
constexpr std::array<uint16_t, 256> MakeCrc16Table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ 0xA001 : value >> 1;
        }
        table[i] = static_cast<uint16_t>(value);
    }
    return table;
}

constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();

uint16_t UpdateCrc16(uint16_t crc, const unsigned char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ Crc16Table[(crc ^ data[i]) & 0xFF]);
    }
    return crc;
}

// The first bytes of a MIDI file: a Standard MIDI File, a RIFF MIDI file, or either behind the
// 128 bytes of a MacBinary header (whose first byte is always 0).
constexpr size_t MacBinaryHeaderSize = 128;
constexpr size_t MidiProbeSize = MacBinaryHeaderSize + 4;

bool StartsLikeMidi(const unsigned char* data, size_t length)
{
    auto chunkAt = [&](size_t at) {
        return length >= at + 4 &&
               (std::memcmp(data + at, "MThd", 4) == 0 || std::memcmp(data + at, "RIFF", 4) == 0);
    };
    return chunkAt(0) || (length > 0 && data[0] == 0 && chunkAt(MacBinaryHeaderSize));
}

// Reads up to length decoded bytes of the current member; fewer only at its end.
size_t ReadDecoded(LHAReader* reader, unsigned char* buffer, size_t length)
{
    size_t filled = 0;
    while (filled < length) {
        const size_t got = lha_reader_read(reader, buffer + filled, length - filled);
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

// Creates a new file for the member in the destination: under its own name, or, when an
// earlier member took that name, NAME-2.EXT, NAME-3.EXT and so on. Null when none could be
// made.
UnlhaMemberFile* CreateNumberedMemberFile(UnlhaDestination* destination, const std::string& name)
{
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(stem.size());
    for (int number = 1; number <= 999; ++number) {
        const std::string candidate =
            number == 1 ? name : stem + "-" + std::to_string(number) + extension;
        UnlhaMemberFile* file = nullptr;
        const MemberFileCreation creation = CreateMemberFile(destination, candidate, &file);
        if (creation != MemberFileCreation::NameTaken) {
            return creation == MemberFileCreation::Created ? file : nullptr;
        }
    }
    return nullptr;
}

enum class MemberOutcome { Extracted, Failed, NotMidi, OverLimit };

// Decodes the current member into a new file in the destination. Nothing is
// written until the first bytes say it is MIDI, and nothing beyond the limit. A member that
// does not decode to its stated length and check value is removed again, so only whole
// members are ever left behind.
MemberOutcome ExtractMember(LHAReader* reader, const LHAFileHeader* header,
                            UnlhaDestination* destination, const std::string& name, uint64_t limit)
{
    unsigned char buffer[64 * 1024];
    size_t got = ReadDecoded(reader, buffer, MidiProbeSize);
    if (!StartsLikeMidi(buffer, got)) {
        return MemberOutcome::NotMidi;
    }
    if (header->length > limit) {
        return MemberOutcome::OverLimit;
    }
    UnlhaMemberFile* const file = CreateNumberedMemberFile(destination, name);
    if (file == nullptr) {
        return MemberOutcome::Failed;
    }
    MemberOutcome outcome = MemberOutcome::Extracted;
    uint16_t crc = 0;
    uint64_t total = 0;
    while (got > 0) {
        crc = UpdateCrc16(crc, buffer, got);
        total += got;
        if (total > header->length) {
            outcome = MemberOutcome::Failed;  // more than it said, and so never past the limit
            break;
        }
        if (!WriteMemberFile(file, buffer, got)) {
            outcome = MemberOutcome::Failed;
            break;
        }
        got = lha_reader_read(reader, buffer, sizeof buffer);
    }
    if (outcome == MemberOutcome::Extracted && (total != header->length || crc != header->crc)) {
        outcome = MemberOutcome::Failed;
    }
    if (!FinishMemberFile(file, outcome == MemberOutcome::Extracted)) {
        outcome = MemberOutcome::Failed;
    }
    return outcome;
}

void Report(char* output, uint32_t outputSize, const char* format, ...)
{
    if (output == nullptr || outputSize == 0) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(output, outputSize, format, arguments);
    va_end(arguments);
}

}  // namespace

int RunUnlha(const char* commandLine, char* output, uint32_t outputSize)
{
    Report(output, outputSize, "");
    UnlhaCommand command;
    if (!ParseCommandLine(commandLine, &command)) {
        Report(output, outputSize, "unlha: command not understood\n");
        return UnlhaBadCommand;
    }
    UnlhaDestination* const destination = OpenUnlhaDestination(command.destination);
    if (destination == nullptr) {
        Report(output, outputSize, "unlha: %s: not a directory\n", command.destination.c_str());
        return UnlhaBadDestination;
    }
    FILE* file = OpenArchiveFile(command.archive);
    LHAInputStream* stream = file != nullptr ? lha_input_stream_from_FILE(file) : nullptr;
    LHAReader* reader = stream != nullptr ? lha_reader_new(stream) : nullptr;

    int members = 0;
    int extracted = 0;
    int failed = 0;
    int notMidi = 0;
    int overLimit = 0;
    while (reader != nullptr) {
        const LHAFileHeader* header = lha_reader_next_file(reader);
        if (header == nullptr) {
            break;
        }
        ++members;
        if (std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0 ||
            header->symlink_target != nullptr || header->filename == nullptr) {
            continue;  // directories and links are never made
        }
        const std::string name = BaseName(StoredName(header));
        if (!IsUsableName(name) || !MatchesAny(command.patterns, name)) {
            continue;
        }
        switch (ExtractMember(reader, header, destination, name, command.memberLimit)) {
        case MemberOutcome::Extracted:
            ++extracted;
            break;
        case MemberOutcome::Failed:
            ++failed;
            break;
        case MemberOutcome::NotMidi:
            ++notMidi;
            break;
        case MemberOutcome::OverLimit:
            ++overLimit;
            break;
        }
    }

    if (reader != nullptr) {
        lha_reader_free(reader);
    }
    if (stream != nullptr) {
        lha_input_stream_free(stream);
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    CloseUnlhaDestination(destination);

    if (members == 0) {
        Report(output, outputSize, "unlha: %s: not an LZH archive\n", command.archive.c_str());
        return UnlhaBadArchive;
    }
    Report(output, outputSize, "unlha: %d extracted, %d failed, %d not MIDI, %d over the limit\n",
           extracted, failed, notMidi, overLimit);
    return failed == 0 ? UnlhaSuccess : UnlhaMemberFailed;
}
