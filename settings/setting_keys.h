// Every settings key described once: its place in the INI file, its default, the values that
// mean on and off, and what it does. The store, the command line's rules and "velkor config"
// all work from this table.
#pragma once

#include "settings.h"

#include <cstddef>
#include <cstdint>

enum class SettingKind {
    Path,     // a file, kept absolute; at most 239 bytes, as that is all a read gives back
    Command,  // the player: a program and its arguments (setting_paths.h); 239 bytes too
    Flag16,   // a 16-bit option word: on or off
    Flag32,   // a 32-bit option word (comp): on or off
    Number,   // a 32-bit number (the window position)
    Seconds,  // a time in seconds with up to three decimals, kept in a 32-bit field as
              // milliseconds
};

// What a key is about, which is how "velkor config" lists them.
enum class SettingGroup {
    Rule,        // a conversion rule; --on, --off and --all switch it for one run
    Conversion,  // where results go, what is shown and started after a conversion
    Window,      // the Windows program's window; no conversion reads it
};

// What a rule does to a file. A sound-keeping rule leaves a result that players render exactly
// as the source; a removing rule deletes something on purpose (pressure, text) and changes
// nothing else.
enum class RuleClass {
    SoundKeeping,
    Removing,
};

struct SettingKey {
    const char* name;  // the INI key and the field of SettingsRecord
    SettingKind kind;
    SettingGroup group;
    // Left out of a save of every key, so that the Windows program's file keeps its own keys;
    // written only where the user sets it (velkor config, the Windows options sheet).
    bool commandLineOnly;
    const char* defaultText;  // Path and Command keys; null stands for a single path separator
    int32_t defaultValue;     // the other kinds
    int32_t onValue;          // what "on" stores (flags only)
    int32_t offValue;         // what "off" stores (flags only), as the options sheet writes it
    char (SettingsRecord::*text)[SettingsTextSize];  // the field of a Path or Command key
    int16_t SettingsRecord::*word;                   // the field of a Flag16 key
    int32_t SettingsRecord::*number;                 // the field of a Flag32 or Number key
    const char* meaning;  // one line for a listing, in English (the catalog translates it)
    RuleClass ruleClass;  // of a Rule key
    // Of a removing rule: what it takes away from a file, in English, for the report.
    const char* removes;
};

constexpr int32_t MaxReleaseSeconds = 600;

// A Seconds value as a user writes it ("2.5") to milliseconds, and back ("2.5", "5").
bool ParseSettingSeconds(const char* text, int32_t* milliseconds);
void FormatSettingSeconds(int32_t milliseconds, char* out, size_t size);

// True for the keys whose value is a text (a Path or a Command).
inline bool HoldsText(const SettingKey& key)
{
    return key.kind == SettingKind::Path || key.kind == SettingKind::Command;
}

// Every key once, in the order a save writes them (a new file lists them so).
extern const SettingKey SettingKeys[];
extern const size_t SettingKeyCount;

// The key of that name (case ignored, as in the file), or null.
const SettingKey* FindSettingKey(const char* name);

// The key of a rule that --on and --off name (exact lower-case name), or null.
const SettingKey* FindRuleKey(const char* name);

// True for a rule key of the sound-keeping class.
bool KeepsSound(const SettingKey& key);

// When the record's best key is on, switches every sound-keeping rule on; leaves the record
// as it is otherwise.
void ApplyBestPreset(SettingsRecord* record);

// True when a flag holds exactly its on value.
bool SettingIsOn(const SettingKey& key, const SettingsRecord& record);

// Stores a flag's own on or off value.
void StoreFlag(const SettingKey& key, bool on, SettingsRecord* record);

// A flag of the record by its field (&SettingsRecord::comp), read and set through its key's
// on and off values: what the program decides by a flag it asks here, never by the number.
bool FlagIsOn(const SettingsRecord& record, int16_t SettingsRecord::*field);
bool FlagIsOn(const SettingsRecord& record, int32_t SettingsRecord::*field);
void SetFlag(SettingsRecord* record, int16_t SettingsRecord::*field, bool on);
void SetFlag(SettingsRecord* record, int32_t SettingsRecord::*field, bool on);

// Puts the key's default into the record.
void SetSettingDefault(const SettingKey& key, SettingsRecord* record);

// The default of a key that holds a text.
const char* SettingDefaultText(const SettingKey& key);

// The value for a listing: the text of a Path or Command key; "on" or "off" for a flag, with the stored
// number added when it is neither of the two values the options write ("off (5)"); the
// number of a Number key; the seconds of a Seconds key ("2.5").
void FormatSettingValue(const SettingKey& key, const SettingsRecord& record, char* out,
                        size_t size);

// Stores a value given as text: a path, made absolute unless it is empty, for Path keys; a
// command, its program anchored (AnchorPlayerCommand), for Command keys (either at most 239
// bytes, on one line); for flags on/off, yes/no, true/false or 1/0 (case ignored), stored as the key's
// own on or off value; a decimal number, negative ones too, for Number keys; for Seconds keys
// a number of seconds from 0 to 600 with up to three decimals ("2", "2.5", "0.125"). On a bad value
// the record is unchanged and *error (when not null) points to an English sentence saying
// what the key accepts, a printf format whose one %s is for the key's name.
bool StoreSettingValue(const SettingKey& key, const char* value, SettingsRecord* record,
                       const char** error);
