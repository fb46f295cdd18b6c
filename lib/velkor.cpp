// The C API over the engine and the check.
#include "velkor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ascii_case.h"
#include "conversion_rules.h"
#include "engine.h"
#include "engine_state.h"
#include "platform.h"
#include "setting_keys.h"
#include "settings.h"
#include "velkor_version.h"
#include "verify.h"

// Marks an English text for the message catalog, which holds the Japanese beside it.
#define N_(text) text

static_assert(SavingKindCount <= VELKOR_SAVING_KIND_MAX);

namespace {

// A rule's bit is its place among the rule keys of the settings' key table.
uint32_t RuleBit(const SettingKey& rule)
{
    uint32_t bit = 1;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (&key == &rule) return bit;
        if (key.group == SettingGroup::Rule) bit <<= 1;
    }
    return 0;
}

// The rules a conversion with these options goes by: those of a settings record with the
// defaults, and the rules and the preset of options at their keys' on values. False for a bit
// no rule has or an unknown preset.
bool RecordOf(const velkor_options* options, SettingsRecord* rules)
{
    SettingsRecord defaults;
    SetDefaultSettings(&defaults);
    *rules = RulesInForce(defaults);
    if (options == nullptr) return true;
    SettingsRecord* record = &defaults;
    uint32_t unknown = options->rules;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group != SettingGroup::Rule || key.word == nullptr) continue;
        const uint32_t bit = RuleBit(key);
        if ((options->rules & bit) != 0) StoreFlag(key, true, record);
        unknown &= ~bit;
    }
    if (options->preset == VELKOR_PRESET_BEST) SetFlag(record, &SettingsRecord::best, true);
    *rules = RulesInForce(defaults);
    return unknown == 0 &&
           (options->preset == VELKOR_PRESET_NONE || options->preset == VELKOR_PRESET_BEST);
}

int CodeOfPassResult(int16_t result)
{
    switch (result) {
    case ResultSuccess:
        return VELKOR_OK;
    case ResultSourceUnreadable:
        return VELKOR_ERROR_UNREADABLE;
    case ResultNotSmf:
        return VELKOR_ERROR_NOT_MIDI;
    default:
        return VELKOR_ERROR_UNWRITABLE;
    }
}

void StartReport(velkor_report* report)
{
    if (report == nullptr) return;
    *report = velkor_report{};
    report->bytes_before = report->bytes_after = -1;
    report->difference_track = -1;
    report->difference_tick = -1;
    report->kind_count = SavingKindCount;
}

// text into a buffer of size bytes, cut where it does not fit before a UTF-8 character.
template <size_t size>
void CopyText(char (&buffer)[size], const std::string& text)
{
    size_t length = std::min(text.size(), size - 1);
    while (length > 0 && length < text.size() && (text[length] & 0xC0) == 0x80) --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void TellDifference(const VerifyDifference& difference, velkor_report* report)
{
    if (report == nullptr) return;
    CopyText(report->difference, DifferenceText(difference));
    CopyText(report->difference_ja, DifferenceText(difference, JapaneseOfCheck));
    report->difference_track = difference.track;
    report->difference_tick = difference.tick;
}

// The answer of a check as a result code, with the difference, or why a file could not be
// checked (a source damaged from some tick on), in the report as the command line tells it.
int CodeOfCheck(VerifyResult result, const VerifyDifference& difference, velkor_report* report)
{
    if (result == VerifySame) return VELKOR_OK;
    TellDifference(difference, report);
    return result == VerifyDiffers ? VELKOR_ERROR_DIFFERS : VELKOR_ERROR_UNREADABLE;
}

// karaoke: the conversion took the source for a karaoke file, whose texts deltext keeps.
int Compare(const VerifyInput& source, const VerifyInput& result, const SettingsRecord& record,
            bool karaoke, velkor_report* report)
{
    VerifyRules rules = VerifyRulesOf(record);
    rules.karaoke = karaoke;
    VerifyDifference difference;
    return CodeOfCheck(VerifyConversion(source, result, rules, &difference), difference, report);
}

// For two files compared, whether the check takes the source for karaoke, as a conversion of
// it would have: by its name or its mark, looked for only where the rules make it matter.
bool SourceIsKaraoke(const VerifyInput& source, const SettingsRecord& record)
{
    const VerifyRules rules = VerifyRulesOf(record);
    if (!rules.deltext || rules.dellyrics) return false;
    return (source.path != nullptr && EndsWithIgnoringAsciiCase(source.path, ".kar")) ||
           VerifyHasKaraokeMark(source);
}

// The whole conversion in memory, with the check when the options ask for it; sourceName is
// the file's, where it has one (a .kar file is karaoke).
int Convert(const unsigned char* source, size_t size, const velkor_options* options,
            std::vector<unsigned char>* result, velkor_report* report, const char* sourceName = "")
{
    StartReport(report);
    SettingsRecord record;
    if (!RecordOf(options, &record)) return VELKOR_ERROR_BAD_ARGUMENT;
    // Each call its own state, so that calls on any number of threads run side by side.
    // Default-initialised: the passes set up their buffers and tables themselves.
    std::unique_ptr<EngineState> engine(new (std::nothrow) EngineState);
    if (engine == nullptr) return VELKOR_ERROR_NO_MEMORY;
    FillEngineOptions(record, &engine->Options);
    const int16_t outcome = ConvertInMemory(*engine, source, size, result, sourceName);
    if (report != nullptr) {
        const ConversionReport& done = engine->Report;
        for (int kind = 0; kind < SavingKindCount; ++kind)
            report->kinds[kind] = {done.kinds[kind].bytes, done.kinds[kind].events};
    }
    if (report != nullptr) report->bytes_before = static_cast<int64_t>(size);
    // The result goes to memory only: a result it cannot write is one memory cannot hold.
    if (outcome == ResultTargetNotCreated) return VELKOR_ERROR_NO_MEMORY;
    if (outcome != ResultSuccess) return CodeOfPassResult(outcome);
    if (options != nullptr && options->verify != 0) {
        int same = Compare({nullptr, source, size}, {nullptr, result->data(), result->size()},
                           record, engine->KaraokeFile, report);
        if (same != VELKOR_OK) return same;
    }
    if (report != nullptr) report->bytes_after = static_cast<int64_t>(result->size());
    return VELKOR_OK;
}

bool ReadFile(const char* path, std::string* bytes)
{
    OsFile file = OsNoFile;
    if (OsOpenRegularFile(path, OsLockNone, &file, nullptr) != OsOpened) return false;
    bool read = OsReadWholeFile(file, bytes);
    return OsCloseFile(file) && read;
}

// Writes bytes under path through a partial file beside it, put on the disk and renamed into
// place: whatever fails, path holds either what it held or all of the new bytes.
bool WriteFileSafely(const char* named, const std::vector<unsigned char>& bytes)
{
    // Through a symbolic link to the file it names, which keeps its place.
    char path[PathBufferSize];
    if (!OsResolveLink(named, path, sizeof path)) return false;
    char partial[PathBufferSize];
    if (!OsCreateScratchFile(DirectoryOf(path).c_str(), "velkor", partial, sizeof partial))
        return false;
    FILE* file = OsOpenStream(partial, "wb");
    bool written = file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                   fflush(file) == 0 && DefaultEngineFiles.sync(file) == 0;
    written = file != nullptr && fclose(file) == 0 && written;
    // The result is the user's file as the one it replaces was, or as a new file is.
    OsFileInfo standing;
    const bool replacing = OsGetPathInfo(path, &standing);
    if (written && replacing) written = OsSetFileAttributes(partial, standing, false, false, false);
    if (written && !replacing) {
        OsFileInfo user;
        user.permissions = 0666;
        written = OsSetFileAttributes(partial, user, true, false, false);
    }
    if (written)
        written = replacing ? OsReplaceFile(path, partial, nullptr) : OsMoveFile(partial, path);
    if (!written) OsDeleteFile(partial);
    return written;
}

struct Message {
    int code;
    const char* english;
    const char* japanese;  // the catalog's translation of english, to the byte
};

constexpr Message Messages[] = {
    {VELKOR_OK, N_("No error."), "エラーはありません。"},
    {VELKOR_ERROR_UNREADABLE, N_("The MIDI file cannot be read."), "MIDファイルが読めません。"},
    {VELKOR_ERROR_NOT_MIDI, N_("The MIDI file is not valid."), "MIDファイルが正しくありません。"},
    {VELKOR_ERROR_UNWRITABLE, N_("The result cannot be written."), "変換結果を書き込めません。"},
    {VELKOR_ERROR_DIFFERS, N_("The result is not the same music as the file itself."),
     "変換結果は元の曲と一致しません。"},
    {VELKOR_ERROR_NO_MEMORY, N_("There is not enough memory."), "メモリが足りません。"},
    {VELKOR_ERROR_BAD_ARGUMENT, N_("An argument is not valid."), "引数が正しくありません。"},
};
constexpr Message UnknownCode = {0, N_("Unknown error."), "不明なエラーです。"};

}  // namespace

extern "C" {

int velkor_convert(const void* source, size_t size, const velkor_options* options,
                   velkor_buffer* result, velkor_report* report)
{
    if (result == nullptr) return VELKOR_ERROR_BAD_ARGUMENT;
    *result = {nullptr, 0, nullptr};
    if (source == nullptr && size > 0) return VELKOR_ERROR_BAD_ARGUMENT;
    try {
        // The passes write the result straight into the buffer the caller gets.
        auto bytes = std::make_unique<std::vector<unsigned char>>();
        int code =
            Convert(static_cast<const unsigned char*>(source), size, options, bytes.get(), report);
        if (code != VELKOR_OK) return code;
        result->data = bytes->data();
        result->size = bytes->size();
        result->owner = bytes.release();
        return VELKOR_OK;
    } catch (const std::bad_alloc&) {
        return VELKOR_ERROR_NO_MEMORY;
    }
}

int velkor_convert_file(const char* source_path, const char* result_path,
                        const velkor_options* options, velkor_report* report)
{
    StartReport(report);
    if (source_path == nullptr || result_path == nullptr) return VELKOR_ERROR_BAD_ARGUMENT;
    try {
        std::string source;
        if (!ReadFile(source_path, &source)) return VELKOR_ERROR_UNREADABLE;
        std::vector<unsigned char> bytes;
        int code = Convert(reinterpret_cast<const unsigned char*>(source.data()), source.size(),
                           options, &bytes, report, source_path);
        if (code != VELKOR_OK) return code;
        if (!WriteFileSafely(result_path, bytes)) {
            if (report != nullptr) report->bytes_after = -1;
            return VELKOR_ERROR_UNWRITABLE;
        }
        return VELKOR_OK;
    } catch (const std::bad_alloc&) {
        return VELKOR_ERROR_NO_MEMORY;
    }
}

int velkor_compare(const void* source, size_t source_size, const void* result, size_t result_size,
                   const velkor_options* options, velkor_report* report)
{
    StartReport(report);
    SettingsRecord record;
    if ((source == nullptr && source_size > 0) || (result == nullptr && result_size > 0) ||
        !RecordOf(options, &record))
        return VELKOR_ERROR_BAD_ARGUMENT;
    try {
        const VerifyInput first{nullptr, static_cast<const unsigned char*>(source), source_size};
        return Compare(first, {nullptr, static_cast<const unsigned char*>(result), result_size},
                       record, SourceIsKaraoke(first, record), report);
    } catch (const std::bad_alloc&) {
        return VELKOR_ERROR_NO_MEMORY;
    }
}

int velkor_compare_music(const void* first, size_t first_size, const void* second,
                         size_t second_size, velkor_report* report)
{
    StartReport(report);
    if ((first == nullptr && first_size > 0) || (second == nullptr && second_size > 0))
        return VELKOR_ERROR_BAD_ARGUMENT;
    try {
        VerifyDifference difference;
        const VerifyResult result =
            CompareMidiFiles({nullptr, static_cast<const unsigned char*>(first), first_size},
                             {nullptr, static_cast<const unsigned char*>(second), second_size},
                             VerifyRules{}.releaseMilliseconds, &difference);
        return CodeOfCheck(result, difference, report);
    } catch (const std::bad_alloc&) {
        return VELKOR_ERROR_NO_MEMORY;
    }
}

int velkor_compare_files(const char* source_path, const char* result_path,
                         const velkor_options* options, velkor_report* report)
{
    StartReport(report);
    SettingsRecord record;
    if (source_path == nullptr || result_path == nullptr || !RecordOf(options, &record))
        return VELKOR_ERROR_BAD_ARGUMENT;
    try {
        const VerifyInput first{source_path, nullptr, 0};
        return Compare(first, {result_path, nullptr, 0}, record, SourceIsKaraoke(first, record),
                       report);
    } catch (const std::bad_alloc&) {
        return VELKOR_ERROR_NO_MEMORY;
    }
}

void velkor_buffer_free(velkor_buffer* buffer)
{
    if (buffer == nullptr) return;
    delete static_cast<std::vector<unsigned char>*>(buffer->owner);
    *buffer = {nullptr, 0, nullptr};
}

uint32_t velkor_rule_bit(const char* name)
{
    const SettingKey* key = FindRuleKey(name);
    return key == nullptr ? 0 : RuleBit(*key);
}

const char* velkor_rule_name(int index)
{
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        if (SettingKeys[i].group == SettingGroup::Rule && index-- == 0) return SettingKeys[i].name;
    }
    return nullptr;
}

int velkor_rule_class(const char* name)
{
    const SettingKey* key = FindRuleKey(name);
    if (key == nullptr) return 0;
    return KeepsSound(*key) ? VELKOR_RULE_CLASS_SOUND_KEEPING : VELKOR_RULE_CLASS_REMOVING;
}

const char* velkor_rule_description(const char* name)
{
    const SettingKey* key = FindRuleKey(name);
    return key == nullptr ? nullptr : key->meaning;
}

uint32_t velkor_preset_rules(uint32_t preset)
{
    const velkor_options options = {0, preset, 0};
    SettingsRecord record;
    if (!RecordOf(&options, &record)) return 0;
    uint32_t rules = 0;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        const SettingKey& key = SettingKeys[i];
        if (key.group == SettingGroup::Rule && SettingIsOn(key, record)) rules |= RuleBit(key);
    }
    return rules;
}

const char* velkor_saving_name(int kind)
{
    return kind >= 0 && kind < SavingKindCount ? SavingKindNames[kind] : nullptr;
}

const char* velkor_error_message(int code, const char* language)
{
    const Message* message = &UnknownCode;
    for (const Message& m : Messages) {
        if (m.code == code) message = &m;
    }
    const bool japanese = language != nullptr && std::strcmp(language, "ja") == 0;
    return japanese ? message->japanese : message->english;
}

const char* velkor_difference_message(const velkor_report* report, const char* language)
{
    if (report == nullptr) return "";
    const bool japanese = language != nullptr && std::strcmp(language, "ja") == 0;
    return japanese ? report->difference_ja : report->difference;
}

const char* velkor_version(void)
{
    return VELKOR_VERSION;
}

}  // extern "C"
