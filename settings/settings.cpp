#include "settings.h"

#include "platform.h"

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

namespace {

char SettingsFileOverride[OsPathBufferSize];

void ReadText(const char* key, const char* defaultValue, char* field, const char* file)
{
    OsReadProfileText(SettingsSection, key, defaultValue, field, SettingsTextReadSize, file);
}

// A 16-bit field keeps the low 16 bits of what was read: a stored 65535 is -1.
int16_t ReadWord(const char* key, int16_t defaultValue, const char* file)
{
    const int32_t value = OsReadProfileInt(SettingsSection, key, defaultValue, file);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

int32_t ReadInt(const char* key, int32_t defaultValue, const char* file)
{
    return OsReadProfileInt(SettingsSection, key, defaultValue, file);
}

bool WriteText(const char* key, const char* field, const char* file)
{
    // A field is written only up to its buffer, whether or not someone left it unterminated.
    char text[SettingsTextSize];
    std::memcpy(text, field, SettingsTextSize - 1);
    text[SettingsTextSize - 1] = '\0';
    return OsWriteProfileText(SettingsSection, key, text, file);
}

}  // namespace

void SetDefaultSettings(SettingsRecord* record)
{
    std::memset(record, 0, sizeof *record);
    record->smffile[0] = OsPathSeparator;
    record->n = -1;
    record->mac = 0;
    record->rsflg = -1;
    record->delcp = -1;
    record->delkp = -1;
    record->innoteoff = -1;
    record->delmulti = -1;
    record->deltext = -1;
    record->useuex = -1;
    record->delnoteoff = -1;
    record->p = -1;
    record->play = -1;
    record->comp = 1;
    record->xpos = 0;
    record->ypos = 0;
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
    char directory[OsPathBufferSize];
    if (!OsGetSettingsDirectory(directory, sizeof directory)) {
        return false;
    }
    const int length = std::snprintf(out, size, "%s%s", directory, SettingsFileName);
    return length >= 0 && static_cast<size_t>(length) < size;
}

void LoadSettings()
{
    SetDefaultSettings(&Settings);
    char file[OsPathBufferSize];
    if (!GetSettingsFilePath(file, sizeof file)) {
        return;
    }
    const char defaultSource[2] = {OsPathSeparator, '\0'};
    ReadText("smffile", defaultSource, Settings.smffile, file);
    ReadText("newmiddir", "", Settings.newmiddir, file);
    ReadText("playerfile", "", Settings.playerfile, file);
    Settings.n = ReadWord("n", -1, file);
    Settings.mac = ReadWord("mac", 0, file);
    Settings.rsflg = ReadWord("rsflg", -1, file);
    Settings.delcp = ReadWord("delcp", -1, file);
    Settings.delkp = ReadWord("delkp", -1, file);
    Settings.innoteoff = ReadWord("innoteoff", -1, file);
    Settings.delmulti = ReadWord("delmulti", -1, file);
    Settings.deltext = ReadWord("deltext", -1, file);
    Settings.useuex = ReadWord("useuex", -1, file);
    Settings.delnoteoff = ReadWord("delnoteoff", -1, file);
    Settings.p = ReadWord("p", -1, file);
    Settings.play = ReadWord("play", -1, file);
    Settings.xpos = ReadInt("xpos", 0, file);
    Settings.ypos = ReadInt("ypos", 0, file);
    Settings.comp = ReadInt("comp", 1, file);
}

bool SaveSettings()
{
    char file[OsPathBufferSize];
    if (!GetSettingsFilePath(file, sizeof file)) {
        return false;
    }
    if (SettingsFileOverride[0] == '\0') {
        char directory[OsPathBufferSize];
        if (OsGetSettingsDirectory(directory, sizeof directory)) {
            OsCreateDirectories(directory);
        }
    }
    // Each key is a write of its own, and a key the file lacks goes to the end of the
    // section, so a new file lists the keys in exactly this order.
    bool saved = true;
    saved &= WriteText("smffile", Settings.smffile, file);
    saved &= WriteIntKey(SettingsSection, "mac", Settings.mac, file);
    saved &= WriteIntKey(SettingsSection, "n", Settings.n, file);
    saved &= WriteIntKey(SettingsSection, "rsflg", Settings.rsflg, file);
    saved &= WriteIntKey(SettingsSection, "delcp", Settings.delcp, file);
    saved &= WriteIntKey(SettingsSection, "delkp", Settings.delkp, file);
    saved &= WriteIntKey(SettingsSection, "innoteoff", Settings.innoteoff, file);
    saved &= WriteIntKey(SettingsSection, "p", Settings.p, file);
    saved &= WriteIntKey(SettingsSection, "play", Settings.play, file);
    saved &= WriteIntKey(SettingsSection, "delmulti", Settings.delmulti, file);
    saved &= WriteIntKey(SettingsSection, "deltext", Settings.deltext, file);
    saved &= WriteIntKey(SettingsSection, "useuex", Settings.useuex, file);
    saved &= WriteIntKey(SettingsSection, "delnoteoff", Settings.delnoteoff, file);
    saved &= WriteText("newmiddir", Settings.newmiddir, file);
    saved &= WriteText("playerfile", Settings.playerfile, file);
    saved &= WriteIntKey(SettingsSection, "xpos", Settings.xpos, file);
    saved &= WriteIntKey(SettingsSection, "ypos", Settings.ypos, file);
    saved &= WriteIntKey(SettingsSection, "comp", Settings.comp, file);
    return saved;
}

bool WriteIntKey(const char* section, const char* key, int32_t value, const char* file)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return OsWriteProfileText(section, key, text, file);
}
