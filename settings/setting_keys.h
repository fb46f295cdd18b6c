// A description of every settings key, for front ends that list and edit settings by name
// (the command line's "velkor config").
#pragma once

#include "settings.h"

#include <cstddef>
#include <cstdint>

enum class SettingKind {
    Text,    // a path; at most 239 bytes, as that is all a read gives back
    Flag16,  // a 16-bit option word: on, off, or a number
    Flag32,  // a 32-bit option word (comp): on, off, or a number
    Number,  // a 32-bit number (the window position)
};

struct SettingKey {
    const char* name;  // the INI key and the field of SettingsRecord
    SettingKind kind;
    int32_t onValue;   // what "on" stores (flags only)
    int32_t offValue;  // what "off" stores (flags only), as the options sheet writes it
    char (SettingsRecord::*text)[SettingsTextSize];  // the field of a Text key
    int16_t SettingsRecord::*word;                   // the field of a Flag16 key
    int32_t SettingsRecord::*number;                 // the field of a Flag32 or Number key
    const char* meaning;                             // one line for a listing
};

// Every key once, in the order the settings are described to the user.
extern const SettingKey SettingKeys[];
extern const size_t SettingKeyCount;

// The key of that name (case ignored, as in the file), or null.
const SettingKey* FindSettingKey(const char* name);

// True when a flag holds exactly its on value.
bool SettingIsOn(const SettingKey& key, const SettingsRecord& record);

// The value for a listing: the text of a path; "on" or "off" for a flag, with the stored
// number added when it is neither of the two values the options write ("off (5)"); the
// number of a Number key.
void FormatSettingValue(const SettingKey& key, const SettingsRecord& record, char* out,
                        size_t size);

// Stores a value given as text: a path for Text keys (at most 239 bytes, no line breaks);
// "on", "off" or a decimal number in the field's range for flags; a decimal number for
// Number keys. On a bad value the record is unchanged and *error (when not null) points to a
// sentence saying what the key accepts.
bool StoreSettingValue(const SettingKey& key, const char* value, SettingsRecord* record,
                       const char** error);
