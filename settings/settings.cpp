#include "settings.h"

#include "platform.h"
#include "setting_keys.h"

#include <cstdio>
#include <cstring>

// The defaults are in force from the start, before LoadSettings has run.
SettingsRecord Settings = [] {
    SettingsRecord record;
    SetDefaultSettings(&record);
    return record;
}();

const char SettingsSection[] = "velkor";
const char SettingsFileName[] = "velkor.ini";

// The one place the platforms differ above the platform layer: how users are told where the
// file is.
#ifdef _WIN32
const char SettingsFileDescription[] = "velkor.ini beside the program";
#else
const char SettingsFileDescription[] = "$XDG_CONFIG_HOME/velkor/velkor.ini";
#endif

namespace {

char SettingsFileOverride[PathBufferSize];

// The file to save to, with the usual settings directory made when it is the one; false when
// its path cannot be built.
bool FileToSave(char (&file)[PathBufferSize])
{
    if (!GetSettingsFilePath(file, sizeof file)) {
        return false;
    }
    if (SettingsFileOverride[0] == '\0') {
        char directory[PathBufferSize];
        if (OsGetSettingsDirectory(directory, sizeof directory)) {
            OsCreateDirectories(directory, false);
        }
    }
    return true;
}

// A 16-bit field keeps the low 16 bits of what was read: a stored 65535 is -1.
void LoadKey(const SettingKey& key, const char* file)
{
    if (HoldsText(key)) {
        OsReadProfileText(SettingsSection, key.name, SettingDefaultText(key), Settings.*key.text,
                          SettingsTextReadSize, file);
        return;
    }
    if (key.kind == SettingKind::Seconds) {
        // Seconds are written with decimals; a value that does not read as seconds is the default.
        char text[SettingsTextReadSize];
        OsReadProfileText(SettingsSection, key.name, "", text, sizeof text, file);
        if (!ParseSettingSeconds(text, &(Settings.*key.number)))
            Settings.*key.number = key.defaultValue;
        return;
    }
    const int32_t value = OsReadProfileInt(SettingsSection, key.name, key.defaultValue, file);
    if (key.kind == SettingKind::Flag16) {
        Settings.*key.word =
            static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
    } else {
        Settings.*key.number = value;
    }
}

bool SaveKey(const SettingKey& key, const char* file)
{
    switch (key.kind) {
    case SettingKind::Path:
    case SettingKind::Command: {
        // A field is written only up to its buffer, whether or not someone left it unterminated.
        char text[SettingsTextSize];
        std::memcpy(text, Settings.*key.text, SettingsTextSize - 1);
        text[SettingsTextSize - 1] = '\0';
        return OsWriteProfileText(SettingsSection, key.name, text, file);
    }
    case SettingKind::Flag16:
        return WriteIntKey(SettingsSection, key.name, Settings.*key.word, file);
    case SettingKind::Flag32:
    case SettingKind::Number:
        return WriteIntKey(SettingsSection, key.name, Settings.*key.number, file);
    case SettingKind::Seconds: {
        char text[32];
        FormatSettingSeconds(Settings.*key.number, text, sizeof text);
        return OsWriteProfileText(SettingsSection, key.name, text, file);
    }
    }
    return false;
}

}  // namespace

void SetDefaultSettings(SettingsRecord* record)
{
    std::memset(record, 0, sizeof *record);
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        SetSettingDefault(SettingKeys[i], record);
    }
}

bool SetSettingsFileOverride(const char* path)
{
    if (path == nullptr) {
        SettingsFileOverride[0] = '\0';
        return true;
    }
    if (std::strlen(path) >= sizeof SettingsFileOverride) {
        return false;
    }
    std::strcpy(SettingsFileOverride, path);
    return true;
}

bool GetSettingsFilePath(char* out, size_t size)
{
    if (SettingsFileOverride[0] != '\0') {
        if (std::strlen(SettingsFileOverride) >= size) {
            return false;
        }
        std::strcpy(out, SettingsFileOverride);
        return true;
    }
    char directory[PathBufferSize];
    if (!OsGetSettingsDirectory(directory, sizeof directory)) {
        return false;
    }
    const int length = std::snprintf(out, size, "%s%s", directory, SettingsFileName);
    return length >= 0 && static_cast<size_t>(length) < size;
}

void LoadSettings()
{
    SetDefaultSettings(&Settings);
    char file[PathBufferSize];
    if (!GetSettingsFilePath(file, sizeof file)) {
        return;
    }
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        LoadKey(SettingKeys[i], file);
    }
}

bool SaveSettings()
{
    char file[PathBufferSize];
    if (!FileToSave(file)) {
        return false;
    }
    // Each key is a write of its own, and a key the file lacks goes to the end of the
    // section, so a new file lists the keys in exactly the table's order.
    bool saved = true;
    for (size_t i = 0; i < SettingKeyCount; ++i) {
        if (!SettingKeys[i].commandLineOnly) {
            saved &= SaveKey(SettingKeys[i], file);
        }
    }
    return saved;
}

bool SaveSetting(const SettingKey& key)
{
    char file[PathBufferSize];
    return FileToSave(file) && SaveKey(key, file);
}

bool WriteIntKey(const char* section, const char* key, int32_t value, const char* file)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return OsWriteProfileText(section, key, text, file);
}
