// Checking a conversion: the source and the result are read again, side by side in one pass,
// and the result must be the same music under the rules that were on. Every track must hold
// the same notes (key, velocity, start, and end as the sustain pedal makes it), the same tempo,
// signatures, program changes and other kept events at the same ticks in the same order, the
// same controller and pitch-bend values wherever a note hears them, and none of the events a
// rule had to remove.
//
// The check reads MIDI with a reader of its own and models what sounds the same way in both
// files, so that a fault in a rule cannot hide itself. Memory is fixed: two file buffers and
// per-channel tables, whatever the size of the files or the number of their tracks. All state
// lives in the call, so conversions may be checked on several threads at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct VerifyRules {  // the rules that were on for the conversion
    bool delcp, delkp, p, delmulti, innoteoff, delnoteoff, deltext, useuex;
    // A MacBinary header in front of the source never reaches the result, skipped or copied by
    // the first pass: the check skips it whatever this says.
    bool mac;
    // Under deltext, lyrics, copyright notices and the text of a karaoke file stay unless
    // dellyrics is on; karaoke tells whether the conversion took the file for one.
    bool dellyrics;
    bool karaoke;
    // How long a note goes on sounding after its note-off (its release), in which changes of
    // its channel are heard: the release setting. The render check renders this long after
    // the music has ended.
    int32_t releaseMilliseconds = 5000;
    // Two files made by anyone: neither is held to what a rule writes, and every encoding that
    // plays alike (running status, note-off forms, the pedal against note lengths, repeated
    // values, changes no voice hears) is the same music. The rules above are not read.
    bool anyEncoding = false;
};

// What the result lacks of the source by a removing rule, by kind: nothing of it is hidden.
struct VerifyRemoved {
    uint64_t channelPressure = 0;
    uint64_t keyPressure = 0;
    uint64_t text[15] = {};  // meta events by type, 1 (text) to 14; 5 lyrics, 2 copyright
};

// A text of the check, which either language lays out in its own word order: an English format
// of the message catalog whose every blank is %s, and an argument for each blank, itself a text
// of this kind or, with no format, a number or a name that every language writes alike.
struct DifferenceWords {
    const char* format = nullptr;
    std::string literal;
    std::vector<DifferenceWords> arguments;
    bool sentence = false;  // it begins a sentence: in English with a capital letter
};

// The translation of an English text of the message catalog, or the English itself.
using TranslateText = const char* (*)(const char* english);

// The words as one text, each format translated by translate (null: English). A translation
// may take its blanks in another order, naming them %1$s, %2$s and so on.
std::string LaidOut(const DifferenceWords& words, TranslateText translate = nullptr);

// The Japanese of the check's texts, for a program without the message catalog (the library):
// the catalog's own translation, to the byte, or english itself where it has none.
const char* JapaneseOfCheck(const char* english);
struct CheckTranslation {
    const char* english;
    const char* japanese;
};
extern const CheckTranslation CheckJapanese[];  // every text of the check
extern const size_t CheckJapaneseCount;

struct VerifyDifference {
    int track = -1;         // track chunk number from 0, -1 for the file as a whole
    int64_t tick = -1;      // absolute tick in that track, -1 when none applies
    DifferenceWords words;  // what differs, as one sentence
    std::string what;       // the sentence in plain English, the same in every locale
};

// VerifyUncheckable: the source itself cannot be read as MIDI to its end (it is damaged, or
// not a Standard MIDI File), so nothing can be said of the result.
enum VerifyResult : int { VerifySame, VerifyDiffers, VerifyUnreadable, VerifyUncheckable };

// Where and what, as users are told: "track T, tick N: what", "track T: what" or "what", in the
// language of translate (null: English).
std::string DifferenceText(const VerifyDifference& difference, TranslateText translate = nullptr);

// Sets what differs, in words and in English.
void Tell(VerifyDifference& difference, DifferenceWords words);

// Every call the check makes on files, so that the program can open files its own way and a
// test can make any one call fail. Each member does what the C library function of the same
// name does. A failed open, read, error test or close makes the answer VerifyUnreadable.
struct VerifyFileCalls {
    FILE* (*open)(const char* path, const char* mode);
    size_t (*read)(void* buffer, size_t size, size_t count, FILE* file);
    int (*error)(FILE* file);  // ferror
    int (*close)(FILE* file);
};

extern const VerifyFileCalls DefaultVerifyFiles;  // the C library's own

// VerifyUnreadable when a file could not be opened or read. VerifyDiffers with the first
// difference found; VerifyUncheckable, with where and what, when the source is too damaged to
// tell what it holds before a difference is found. difference and removed may be null;
// removed is filled as far as the check came. The files are read through files.
VerifyResult VerifyConversion(const char* sourcePath, const char* resultPath,
                              const VerifyRules& rules, VerifyDifference* difference,
                              const VerifyFileCalls& files = DefaultVerifyFiles,
                              VerifyRemoved* removed = nullptr);

// A file to check given by its path, or, with path null, size bytes in memory.
struct VerifyInput {
    const char* path;
    const unsigned char* bytes;
    size_t size;
};

// The same check, each side a file or bytes in memory.
VerifyResult VerifyConversion(const VerifyInput& source, const VerifyInput& result,
                              const VerifyRules& rules, VerifyDifference* difference,
                              const VerifyFileCalls& files = DefaultVerifyFiles,
                              VerifyRemoved* removed = nullptr);

// Whether a file carries the mark of a karaoke file, for a check that no conversion has told
// how it took the file: a text event that begins "@K", in any track. False for a file that
// cannot be read.
bool VerifyHasKaraokeMark(const VerifyInput& file,
                          const VerifyFileCalls& files = DefaultVerifyFiles);

// The same check on two files made by anyone (VerifyRules::anyEncoding), whose words name them
// "the first file" and "the second file", read through files.
VerifyResult CompareMidiFiles(const VerifyInput& first, const VerifyInput& second,
                              int32_t releaseMilliseconds, VerifyDifference* difference,
                              const VerifyFileCalls& files = DefaultVerifyFiles);
VerifyResult CompareMidiFiles(const char* firstPath, const char* secondPath,
                              int32_t releaseMilliseconds, VerifyDifference* difference,
                              const VerifyFileCalls& files = DefaultVerifyFiles);
