// The process-wide settings and the INI file that keeps them.
//
// The settings are read once at start-up and written once at exit; in between every change
// lives in the record only. The file is a profile (INI) file with one section, "velkor".
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine.h"  // DefaultReleaseMilliseconds
#include "path_size.h"

constexpr size_t SettingsTextSize = PathBufferSize;  // buffer of a text field, NUL included
constexpr size_t SettingsTextReadSize = 240;         // a text comes back with at most 239 bytes

// One field per INI key (the eighteen of the Windows program, and verify, best, unpacklimit,
// dellyrics, release and rscc, which its save of every key leaves out: they are written only where
// the user set them). Option words: 0 is on and any other value off (the options store -1),
// except mac (on at -1) and comp (on at 1); on is tested by exact equality.
struct SettingsRecord {
    char smffile[SettingsTextSize];     // the source path last named
    char newmiddir[SettingsTextSize];   // the fixed output file (a file path, despite the name)
    char playerfile[SettingsTextSize];  // the player; empty: the program associated with MIDI
    int16_t n;           // 0: the convert command writes to newmiddir instead of the source
    int16_t mac;         // -1: skip a MacBinary header instead of copying it
    int16_t rsflg;       // running status (stored and edited; the compact pass always applies it)
    int16_t delcp;       // delete channel pressure
    int16_t delkp;       // delete key pressure
    int16_t innoteoff;   // keep only the last controller change while a channel is silent
    int16_t delmulti;    // delete controller and pitch-bend events that repeat the last value
    int16_t deltext;     // delete text meta events other than the title
    int16_t useuex;      // replace GS and XG master volume by the Universal message
    int16_t delnoteoff;  // write note-offs as note-ons of velocity 0
    int16_t p;           // turn sustain-pedal use into note lengths
    int16_t play;        // start the player after a conversion
    int32_t comp;        // 1: show the size statistics after a conversion
    int32_t xpos;        // left edge of the main window
    int32_t ypos;        // top edge of the main window
    int16_t verify;      // 0: every result is checked before it is placed
    int16_t best;        // 0: every sound-keeping rule is on, whatever its own word says
    int16_t dellyrics;   // 0: deltext deletes lyrics, karaoke text and copyright notices too
    int32_t release;     // milliseconds a note may go on sounding after its note-off
    int16_t rscc;        // 0: a control change's status byte is left out where it repeats

    // The largest archive member unpacked, in MiB.
    int32_t unpacklimit;
    // The largest work file of a conversion kept in memory rather than written out, in MiB.
    int32_t workmemory;
};

extern SettingsRecord Settings;

extern const char SettingsSection[];   // "velkor"
extern const char SettingsFileName[];  // "velkor.ini"

// With no file: every rule off (mac too), no fixed output, no player, the statistics shown,
// no verification, the window at (0, 0), and smffile a single path separator.
void SetDefaultSettings(SettingsRecord* record);

// Where the settings file is when no other is named, as a help text puts it.
extern const char SettingsFileDescription[];

// Makes the settings live in another file (the command line's --ini FILE); null or an empty
// path goes back to the usual place. False, with nothing changed, for a path too long for
// the program's path buffers.
bool SetSettingsFileOverride(const char* path);

// The settings file: the override when there is one, else velkor.ini in the settings
// directory of the platform (beside the program on Windows, $XDG_CONFIG_HOME/velkor on
// POSIX). Built afresh at each load and save.
bool GetSettingsFilePath(char* out, size_t size);

// Reads the file into Settings; a missing file or key gives its default.
void LoadSettings();

// Writes every key of Settings but those only the command line writes, creating the usual
// settings directory when needed. True when every write succeeded; the Windows program does
// not look, a lost write is silently lost.
bool SaveSettings();

struct SettingKey;

// Writes the one key of Settings, and nothing else of the file; creates the usual settings
// directory when needed. True when the write succeeded.
bool SaveSetting(const SettingKey& key);

// Writes a 32-bit value with "%d" under the key.
bool WriteIntKey(const char* section, const char* key, int32_t value, const char* file);
