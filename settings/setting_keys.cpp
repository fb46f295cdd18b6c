/*
 * Ties settings names to fields of SettingsRecord through one constant table, then looks up,
 * parses, formats and stores values by walking it. The constexpr builders fill the rows; a row has
 * exactly one of its three field pointers set, the one its kind calls for, so the code here must
 * pick the pointer by kind. Text from a user goes through StoreSettingValue, which finishes its
 * checks before it writes to the record, and FormatSettingValue makes the trip back for a listing.
 * What counts as on differs from key to key and is mostly 0, so flags are compared with the key's
 * own numbers and not tested for being nonzero.
 */
#include "setting_keys.h"
#include "ascii_case.h"

#include "platform.h"
#include "setting_paths.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Marks an English text for the message catalog; the front end translates it when it shows it.
#define N_(text) text

namespace {

// The kind passed in must be Path or Command. The word and number pointers stay null, so a row
// built here must not reach StoredNumber or StoreNumber, which would go through a null member
// pointer.
constexpr SettingKey TextKey(const char* name, SettingKind kind, SettingGroup group,
                             char (SettingsRecord::*field)[SettingsTextSize],
                             const char* defaultText, const char* meaning)
{
    return {name,
            kind,
            group,
            false,
            defaultText,
            0,
            0,
            0,
            field,
            nullptr,
            nullptr,
            meaning,
            RuleClass::SoundKeeping,
            nullptr};
}

// Takes the on and off values as arguments because the words do not agree: mac is on at -1 and off
// at 0, the reverse of the keys built by FlagKey.
constexpr SettingKey WordKey(const char* name, SettingGroup group, int16_t SettingsRecord::*field,
                             int32_t defaultValue, int32_t onValue, int32_t offValue,
                             const char* meaning)
{
    return {name,
            SettingKind::Flag16,
            group,
            false,
            nullptr,
            defaultValue,
            onValue,
            offValue,
            nullptr,
            field,
            nullptr,
            meaning,
            RuleClass::SoundKeeping,
            nullptr};
}

// Most option words are on at 0 and off (the default) at -1, the options sheet's two values.
constexpr SettingKey FlagKey(const char* name, SettingGroup group, int16_t SettingsRecord::*field,
                             const char* meaning)
{
    return WordKey(name, group, field, -1, 0, -1, meaning);
}

// Serves Flag32, Number and Seconds alike, as all three live in a 32-bit field. The on and off
// values count for Flag32; rows of the other two kinds pass 0 for both.
constexpr SettingKey IntKey(const char* name, SettingKind kind, SettingGroup group,
                            int32_t SettingsRecord::*field, int32_t defaultValue, int32_t onValue,
                            int32_t offValue, const char* meaning)
{
    return {name,
            kind,
            group,
            false,
            nullptr,
            defaultValue,
            onValue,
            offValue,
            nullptr,
            nullptr,
            field,
            meaning,
            RuleClass::SoundKeeping,
            nullptr};
}

// A rule that deletes something on purpose; removes says what, for the report.
constexpr SettingKey Removing(SettingKey key, const char* removes)
{
    // The key came in by value, so this changes a copy that becomes the table row. Leaving the
    // SoundKeeping class is what keeps the rule out of KeepsSound, and so out of the best preset.
    key.ruleClass = RuleClass::Removing;
    key.removes = removes;
    return key;
}

constexpr SettingKey CommandLineOnly(SettingKey key)
{
    key.commandLineOnly = true;
    return key;
}

// A whole decimal number with an optional sign, within [low, high].
bool ParseNumber(const char* text, int64_t low, int64_t high, int32_t* number)
{
    // strtoll skips leading blanks, so a leading space or tab has to be refused here. Empty text
    // must be caught too: strtoll would give 0 with end at the terminator, which passes the later
    // test as a valid 0.
    if (text[0] == '\0' || text[0] == ' ' || text[0] == '\t') {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The range is tested on the 64-bit value, before the cast narrows it: 2147483648 parses
    // without error but is above INT32_MAX and is refused. Trailing characters, as in "12px",
    // leave end short of the terminator.
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *number = static_cast<int32_t>(value);
    return true;
}

// The words a user may give a flag, with what each means.
struct FlagWord {
    const char* word;
    bool on;
};

// The words give a meaning, not the number stored. For a key built by FlagKey, "1" means on and
// stores 0, while "0" means off and stores -1.
constexpr FlagWord FlagWords[] = {
    {"on", true},   {"yes", true}, {"true", true},   {"1", true},
    {"off", false}, {"no", false}, {"false", false}, {"0", false},
};

// For keys that hold a number. A 16-bit word widens with its sign, so a stored -1 still equals an
// offValue of -1.
int32_t StoredNumber(const SettingKey& key, const SettingsRecord& record)
{
    return key.kind == SettingKind::Flag16 ? record.*key.word : record.*key.number;
}

void StoreNumber(const SettingKey& key, int32_t value, SettingsRecord* record)
{
    if (key.kind == SettingKind::Flag16) {
        // The narrowing loses nothing for the table's own values, which are 0 and -1 for the
        // 16-bit keys.
        record->*key.word = static_cast<int16_t>(value);
    } else {
        record->*key.number = value;
    }
}

void StoreText(const SettingKey& key, const char* value, SettingsRecord* record)
{
    char(&field)[SettingsTextSize] = record->*key.text;
    // Clears the whole field first, so no tail of a longer earlier text stays behind the new
    // terminator. For the same reason value must not point into this field: it would be wiped
    // before it is copied.
    std::memset(field, 0, SettingsTextSize);
    std::snprintf(field, SettingsTextSize, "%s", value);
}

}  // namespace

// Constant-initialized, so the defaults can be set before any other initializer runs.
constinit const SettingKey SettingKeys[] = {
    TextKey("smffile", SettingKind::Path, SettingGroup::Window, &SettingsRecord::smffile, nullptr,
            N_("the path last named in the window")),
    WordKey("mac", SettingGroup::Rule, &SettingsRecord::mac, 0, -1, 0,
            N_("remove a MacBinary header in front of a file")),
    FlagKey("n", SettingGroup::Conversion, &SettingsRecord::n,
            N_("write every result to newmiddir, not over the source")),
    FlagKey("rsflg", SettingGroup::Window, &SettingsRecord::rsflg,
            N_("running status (always applied: this changes nothing)")),
    Removing(FlagKey("delcp", SettingGroup::Rule, &SettingsRecord::delcp,
                     N_("delete channel pressure (aftertouch), which players hear")),
             N_("channel pressure")),
    Removing(FlagKey("delkp", SettingGroup::Rule, &SettingsRecord::delkp,
                     N_("delete key pressure, which players hear")),
             N_("key pressure")),
    FlagKey("innoteoff", SettingGroup::Rule, &SettingsRecord::innoteoff,
            N_("keep the last change while a channel's notes have died away")),
    FlagKey("p", SettingGroup::Rule, &SettingsRecord::p,
            N_("turn sustain-pedal use into note lengths")),
    FlagKey("play", SettingGroup::Conversion, &SettingsRecord::play,
            N_("start the player on each result")),
    FlagKey("delmulti", SettingGroup::Rule, &SettingsRecord::delmulti,
            N_("delete controller and pitch-bend values that repeat")),
    Removing(FlagKey("deltext", SettingGroup::Rule, &SettingsRecord::deltext,
                     N_("delete text events but the title, lyrics and copyright")),
             N_("text events")),
    FlagKey("useuex", SettingGroup::Rule, &SettingsRecord::useuex,
            N_("replace GS and XG master volume by the Universal message")),
    FlagKey("delnoteoff", SettingGroup::Rule, &SettingsRecord::delnoteoff,
            N_("write note-offs as note-ons of velocity 0")),
    TextKey("newmiddir", SettingKind::Path, SettingGroup::Conversion, &SettingsRecord::newmiddir,
            "", N_("the fixed output file (a file, despite the name)")),
    TextKey("playerfile", SettingKind::Command, SettingGroup::Conversion,
            &SettingsRecord::playerfile, "",
            N_("the player and its arguments (empty: the desktop's player)")),
    IntKey("xpos", SettingKind::Number, SettingGroup::Window, &SettingsRecord::xpos, 0, 0, 0,
           N_("left edge of the window")),
    IntKey("ypos", SettingKind::Number, SettingGroup::Window, &SettingsRecord::ypos, 0, 0, 0,
           N_("top edge of the window")),
    IntKey("comp", SettingKind::Flag32, SettingGroup::Conversion, &SettingsRecord::comp, 1, 1, 0,
           N_("print the sizes of each result")),
    CommandLineOnly(FlagKey("verify", SettingGroup::Conversion, &SettingsRecord::verify,
                            N_("check each result is the same music before placing it"))),
    CommandLineOnly(FlagKey("best", SettingGroup::Conversion, &SettingsRecord::best,
                            N_("every rule that keeps the sound, whatever their own keys say"))),
    CommandLineOnly(IntKey("unpacklimit", SettingKind::Number, SettingGroup::Conversion,
                           &SettingsRecord::unpacklimit, 64, 0, 0,
                           N_("the largest archive member unpacked, in MiB"))),
    CommandLineOnly(
        Removing(FlagKey("dellyrics", SettingGroup::Rule, &SettingsRecord::dellyrics,
                         N_("with deltext, delete lyrics, karaoke text, copyright too")),
                 N_("lyrics, karaoke text and copyright notices"))),
    CommandLineOnly(IntKey("release", SettingKind::Seconds, SettingGroup::Conversion,
                           &SettingsRecord::release, DefaultReleaseMilliseconds, 0, 0,
                           N_("seconds a note may sound after its note-off, for innoteoff"))),
    CommandLineOnly(IntKey("workmemory", SettingKind::Number, SettingGroup::Conversion,
                           &SettingsRecord::workmemory, 96, 0, 0,
                           N_("the largest work file kept in memory, in MiB (0: none)"))),
    CommandLineOnly(FlagKey("rscc", SettingGroup::Rule, &SettingsRecord::rscc,
                            N_("leave out a control change's status byte where it repeats"))),
};

const size_t SettingKeyCount = sizeof SettingKeys / sizeof SettingKeys[0];

// Scans in table order and returns a pointer into the constant table, so the caller neither frees
// it nor has to worry about its lifetime.
const SettingKey* FindSettingKey(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const SettingKey& key : SettingKeys) {
        if (SameIgnoringAsciiCase(key.name, name)) {
            return &key;
        }
    }
    return nullptr;
}

// Stricter than FindSettingKey: "DELCP" finds a key there but not here, and "comp" finds none here
// because it is not in the Rule group. A null name fails the condition on every row and gives
// null.
const SettingKey* FindRuleKey(const char* name)
{
    for (const SettingKey& key : SettingKeys) {
        if (key.group == SettingGroup::Rule && name != nullptr &&
            std::strcmp(key.name, name) == 0) {
            return &key;
        }
    }
    return nullptr;
}

bool KeepsSound(const SettingKey& key)
{
    return key.group == SettingGroup::Rule && key.ruleClass == RuleClass::SoundKeeping;
}

// Stores the key's own on value, so mac becomes -1 while delmulti, p and the like become 0.
// Removing rules such as delcp keep whatever the record says.
void ApplyBestPreset(SettingsRecord* record)
{
    // best is on at 0, so any other value leaves the record alone. A record that is merely
    // zero-filled counts as best being on; the defaults must be in place before this is called.
    if (record->best != 0) return;
    for (const SettingKey& key : SettingKeys) {
        if (KeepsSound(key)) StoreNumber(key, key.onValue, record);
    }
}

// Works in integers, so decimals are exact: "2.5" gives 2, then 2000, then 5 * 100 more, 2500 in
// all. A point with no digits after it is accepted, so "5." is 5000. The text must not be null,
// and *milliseconds is written only on success.
bool ParseSettingSeconds(const char* text, int32_t* milliseconds)
{
    // Whole seconds, then up to three decimals; no sign, no exponent.
    int64_t value = 0;
    const char* at = text;
    if (*at < '0' || *at > '9') return false;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        // Testing after every digit stops a long run of digits before it can overflow value.
        if (value > MaxReleaseSeconds) return false;
    }
    value *= 1000;
    if (*at == '.') {
        ++at;
        int64_t scale = 100;
        for (; *at >= '0' && *at <= '9'; ++at, scale /= 10) {
            // scale runs 100, 10, 1 and then 0, so a fourth decimal is refused, even a zero,
            // instead of being dropped silently.
            if (scale == 0) return false;
            value += (*at - '0') * scale;
        }
    }
    // The loop above limited the whole seconds alone; "600.001" gets past it and is stopped here,
    // as 600001 is above 600000.
    if (*at != '\0' || value > int64_t{MaxReleaseSeconds} * 1000) return false;
    *milliseconds = static_cast<int32_t>(value);
    return true;
}

void FormatSettingSeconds(int32_t milliseconds, char* out, size_t size)
{
    // The padding to three digits carries the value: 2050 must print as "2.050" and shorten to
    // "2.05", where unpadded it would read "2.50". snprintf returns the length the full text
    // needs, so the length < size tests below leave a cut-off text alone and keep the index inside
    // out.
    int length = std::snprintf(out, size, "%" PRId32 ".%03" PRId32, milliseconds / 1000,
                               milliseconds % 1000);
    // "2.500" reads as "2.5", "5.000" as "5".
    while (length > 0 && static_cast<size_t>(length) < size && out[length - 1] == '0')
        out[--length] = '\0';
    // The point stopped the zero loop, which protects the zeros of whole seconds: 10000 goes from
    // "10.000" to "10." and then to "10".
    if (length > 0 && static_cast<size_t>(length) < size && out[length - 1] == '.')
        out[--length] = '\0';
}

bool SettingIsOn(const SettingKey& key, const SettingsRecord& record)
{
    // Keys of other kinds have an onValue of 0 as a filler; without this test a window position of
    // 0 would count as on.
    if (key.kind != SettingKind::Flag16 && key.kind != SettingKind::Flag32) {
        return false;
    }
    return StoredNumber(key, record) == key.onValue;
}

void SetSettingDefault(const SettingKey& key, SettingsRecord* record)
{
    if (!HoldsText(key)) {
        StoreNumber(key, key.defaultValue, record);
    } else {
        StoreText(key, SettingDefaultText(key), record);
    }
}

const char* SettingDefaultText(const SettingKey& key)
{
    // Static, because the pointer returned must outlive the call. A null default differs from an
    // empty one: smffile gets the separator, newmiddir and playerfile get "".
    static const char separator[2] = {OsPathSeparator, '\0'};
    return key.defaultText != nullptr ? key.defaultText : separator;
}

void FormatSettingValue(const SettingKey& key, const SettingsRecord& record, char* out, size_t size)
{
    if (size == 0) {
        return;
    }
    switch (key.kind) {
    case SettingKind::Path:
    case SettingKind::Command:
        // The precision limits how much of the field is read, so a field filled to its last byte
        // without a terminator is not read past its end.
        std::snprintf(out, size, "%.*s", static_cast<int>(SettingsTextSize - 1), record.*key.text);
        return;
    case SettingKind::Number:
        std::snprintf(out, size, "%" PRId32, record.*key.number);
        return;
    case SettingKind::Seconds:
        FormatSettingSeconds(record.*key.number, out, size);
        return;
    case SettingKind::Flag16:
    case SettingKind::Flag32: {
        const int32_t value = StoredNumber(key, record);
        if (value == key.onValue) {
            std::snprintf(out, size, "on");
        } else if (value == key.offValue) {
            std::snprintf(out, size, "off");
        } else {
            // With on at 0 and off at -1, a stored 5 is shown as "off (5)", in step with
            // SettingIsOn, which takes nothing but the exact on value.
            std::snprintf(out, size, "off (%" PRId32 ")", value);
        }
        return;
    }
    }
}

// Each kind parses into a local variable and stores last, which is how a refused value leaves the
// record as it was. On success *error is not touched, so the caller must go by the return value.
bool StoreSettingValue(const SettingKey& key, const char* value, SettingsRecord* record,
                       const char** error)
{
    const char* ignored = nullptr;
    // Points message at a local when the caller wants no text, so the branches below can set it
    // without a null test.
    const char** message = error != nullptr ? error : &ignored;
    if (value == nullptr) {
        *message = N_("%s needs a value");
        return false;
    }
    switch (key.kind) {
    case SettingKind::Path:
    case SettingKind::Command: {
        std::string text;
        // An empty value skips the anchoring and stays empty; for playerfile that is the setting
        // that picks the desktop's player.
        if (value[0] == '\0') {
            text.clear();
        } else if (key.kind == SettingKind::Command ? !AnchorPlayerCommand(value, &text)
                                                    : !AbsoluteSettingPath(value, &text)) {
            *message =
                key.kind == SettingKind::Command
                    ? N_("%s takes a program and its arguments, every quotation mark closed")
                    : N_("%s: the path is too long once the current directory is put before it");
            return false;
        }
        // Measured after anchoring, since that is the text stored: a short relative path can fail
        // here once the current directory is put before it.
        if (text.size() > SettingsTextReadSize - 1) {
            *message = N_("%s takes at most 239 bytes");
            return false;
        }
        // The value has to fit on one line of the INI file; a line break inside it would split the
        // entry.
        if (text.find_first_of("\r\n") != std::string::npos) {
            *message = N_("%s takes a value on one line");
            return false;
        }
        StoreText(key, text.c_str(), record);
        return true;
    }
    case SettingKind::Number: {
        int32_t number = 0;
        if (!ParseNumber(value, INT32_MIN, INT32_MAX, &number)) {
            *message = N_("%s takes a whole number, such as 0 or -40");
            return false;
        }
        StoreNumber(key, number, record);
        return true;
    }
    case SettingKind::Seconds: {
        int32_t milliseconds = 0;
        // The field holds milliseconds, so "2.5" is stored as 2500.
        if (!ParseSettingSeconds(value, &milliseconds)) {
            *message = N_("%s takes a number of seconds from 0 to 600, such as 5 or 2.5");
            return false;
        }
        StoreNumber(key, milliseconds, record);
        return true;
    }
    case SettingKind::Flag16:
    case SettingKind::Flag32:
        for (const FlagWord& word : FlagWords) {
            if (SameIgnoringAsciiCase(value, word.word)) {
                StoreFlag(key, word.on, record);
                return true;
            }
        }
        *message = N_("%s takes on or off (or yes/no, true/false, 1/0)");
        return false;
    }
    // Every case above returns, so this is reached only if kind holds a value outside the
    // enumeration.
    return false;
}

// Meant for flag keys. A Number or Seconds key has 0 for both values and would be set to 0
// whatever on says.
void StoreFlag(const SettingKey& key, bool on, SettingsRecord* record)
{
    StoreNumber(key, on ? key.onValue : key.offValue, record);
}

namespace {

// The key of a flag field; a field that is no flag of the table is a mistake in the program.
const SettingKey& KeyOfFlag(int16_t SettingsRecord::*field)
{
    // Tests the kind before the pointer, as word is null in rows of other kinds.
    for (const SettingKey& key : SettingKeys)
        if (key.kind == SettingKind::Flag16 && key.word == field) return key;
    // The result is a reference, so there is no null to return for a field not found.
    std::abort();
}

// The kind test matters more here, as Number and Seconds keys have 32-bit fields too: asking for
// xpos as a flag ends in abort instead of finding its row.
const SettingKey& KeyOfFlag(int32_t SettingsRecord::*field)
{
    for (const SettingKey& key : SettingKeys)
        if (key.kind == SettingKind::Flag32 && key.number == field) return key;
    std::abort();
}

}  // namespace

// The type of the field picks the overload, and with it the kind of row searched, so callers name
// the field without knowing its width.
bool FlagIsOn(const SettingsRecord& record, int16_t SettingsRecord::*field)
{
    return SettingIsOn(KeyOfFlag(field), record);
}

bool FlagIsOn(const SettingsRecord& record, int32_t SettingsRecord::*field)
{
    return SettingIsOn(KeyOfFlag(field), record);
}

// Writes the key's own number, so setting comp on stores 1 through the 32-bit overload, while
// setting verify on stores 0 through this one.
void SetFlag(SettingsRecord* record, int16_t SettingsRecord::*field, bool on)
{
    StoreFlag(KeyOfFlag(field), on, record);
}

void SetFlag(SettingsRecord* record, int32_t SettingsRecord::*field, bool on)
{
    StoreFlag(KeyOfFlag(field), on, record);
}
