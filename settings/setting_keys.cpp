#include "setting_keys.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr SettingKey TextKey(const char* name, char (SettingsRecord::*field)[SettingsTextSize],
                             const char* meaning)
{
    return {name, SettingKind::Text, 0, 0, field, nullptr, nullptr, meaning};
}

constexpr SettingKey FlagKey(const char* name, int16_t SettingsRecord::*field, int32_t onValue,
                             int32_t offValue, const char* meaning)
{
    return {name, SettingKind::Flag16, onValue, offValue, nullptr, field, nullptr, meaning};
}

constexpr SettingKey IntKey(const char* name, SettingKind kind, int32_t SettingsRecord::*field,
                            int32_t onValue, int32_t offValue, const char* meaning)
{
    return {name, kind, onValue, offValue, nullptr, nullptr, field, meaning};
}

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a;
        char y = *b;
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
}

// A whole decimal number with an optional sign, within [low, high].
bool ParseNumber(const char* text, int64_t low, int64_t high, int32_t* number)
{
    if (text[0] == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == ' ' || text[0] == '\t' || value < low ||
        value > high) {
        return false;
    }
    *number = static_cast<int32_t>(value);
    return true;
}

int32_t StoredNumber(const SettingKey& key, const SettingsRecord& record)
{
    return key.kind == SettingKind::Flag16 ? record.*key.word : record.*key.number;
}

}  // namespace

const SettingKey SettingKeys[] = {
    TextKey("smffile", &SettingsRecord::smffile, "the source path last named"),
    TextKey("newmiddir", &SettingsRecord::newmiddir, "the fixed output file (used when n is on)"),
    TextKey("playerfile", &SettingsRecord::playerfile,
            "the player started after a conversion (empty: the program for MIDI files)"),
    FlagKey("n", &SettingsRecord::n, 0, -1, "write to the fixed output file instead of the source"),
    FlagKey("mac", &SettingsRecord::mac, -1, 0, "skip a MacBinary header"),
    FlagKey("rsflg", &SettingsRecord::rsflg, 0, -1, "apply running status"),
    FlagKey("delcp", &SettingsRecord::delcp, 0, -1, "delete channel pressure"),
    FlagKey("delkp", &SettingsRecord::delkp, 0, -1, "delete key pressure"),
    FlagKey("innoteoff", &SettingsRecord::innoteoff, 0, -1,
            "delete needless events while a channel is silent"),
    FlagKey("delmulti", &SettingsRecord::delmulti, 0, -1,
            "delete repeated equal controller and pitch-bend values"),
    FlagKey("deltext", &SettingsRecord::deltext, 0, -1,
            "delete text meta events other than the title"),
    FlagKey("useuex", &SettingsRecord::useuex, 0, -1,
            "replace GS and XG master volume by the Universal message"),
    FlagKey("delnoteoff", &SettingsRecord::delnoteoff, 0, -1,
            "turn note-offs into note-ons of velocity 0"),
    FlagKey("p", &SettingsRecord::p, 0, -1, "turn sustain-pedal use into note lengths"),
    FlagKey("play", &SettingsRecord::play, 0, -1, "start the player after a conversion"),
    IntKey("comp", SettingKind::Flag32, &SettingsRecord::comp, 1, 0,
           "show the size statistics after a conversion"),
    IntKey("xpos", SettingKind::Number, &SettingsRecord::xpos, 0, 0,
           "left edge of the main window"),
    IntKey("ypos", SettingKind::Number, &SettingsRecord::ypos, 0, 0, "top edge of the main window"),
};

const size_t SettingKeyCount = sizeof SettingKeys / sizeof SettingKeys[0];

const SettingKey* FindSettingKey(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (const SettingKey& key : SettingKeys) {
        if (SameName(key.name, name)) {
            return &key;
        }
    }
    return nullptr;
}

bool SettingIsOn(const SettingKey& key, const SettingsRecord& record)
{
    if (key.kind != SettingKind::Flag16 && key.kind != SettingKind::Flag32) {
        return false;
    }
    return StoredNumber(key, record) == key.onValue;
}

void FormatSettingValue(const SettingKey& key, const SettingsRecord& record, char* out, size_t size)
{
    if (size == 0) {
        return;
    }
    switch (key.kind) {
    case SettingKind::Text:
        std::snprintf(out, size, "%s", record.*key.text);
        return;
    case SettingKind::Number:
        std::snprintf(out, size, "%" PRId32, record.*key.number);
        return;
    case SettingKind::Flag16:
    case SettingKind::Flag32: {
        const int32_t value = StoredNumber(key, record);
        if (value == key.onValue) {
            std::snprintf(out, size, "on");
        } else if (value == key.offValue) {
            std::snprintf(out, size, "off");
        } else {
            std::snprintf(out, size, "off (%" PRId32 ")", value);
        }
        return;
    }
    }
}

bool StoreSettingValue(const SettingKey& key, const char* value, SettingsRecord* record,
                       const char** error)
{
    const char* ignored = nullptr;
    const char** message = error != nullptr ? error : &ignored;
    if (value == nullptr) {
        *message = "needs a value";
        return false;
    }
    switch (key.kind) {
    case SettingKind::Text: {
        const size_t length = std::strlen(value);
        if (length > SettingsTextReadSize - 1) {
            *message = "is a path of at most 239 bytes";
            return false;
        }
        if (std::strpbrk(value, "\r\n") != nullptr) {
            *message = "is a path on one line";
            return false;
        }
        std::memset(record->*key.text, 0, SettingsTextSize);
        std::memcpy(record->*key.text, value, length);
        return true;
    }
    case SettingKind::Number: {
        int32_t number = 0;
        if (!ParseNumber(value, INT32_MIN, INT32_MAX, &number)) {
            *message = "is a whole number";
            return false;
        }
        record->*key.number = number;
        return true;
    }
    case SettingKind::Flag16:
    case SettingKind::Flag32: {
        int32_t number = 0;
        if (SameName(value, "on")) {
            number = key.onValue;
        } else if (SameName(value, "off")) {
            number = key.offValue;
        } else if (key.kind == SettingKind::Flag16
                       ? !ParseNumber(value, INT16_MIN, INT16_MAX, &number)
                       : !ParseNumber(value, INT32_MIN, INT32_MAX, &number)) {
            *message = key.kind == SettingKind::Flag16
                           ? "is on, off, or a number from -32768 to 32767"
                           : "is on, off, or a whole number";
            return false;
        }
        if (key.kind == SettingKind::Flag16) {
            record->*key.word = static_cast<int16_t>(number);
        } else {
            record->*key.number = number;
        }
        return true;
    }
    }
    *message = "is not a known kind of setting";
    return false;
}
