// The conversion engine: two passes over Standard MIDI Files.
//
// RunFilterPass reads a source SMF and writes an intermediate file in which every deleted
// event is replaced by a three-byte DeletionMarker (control change 79, value 0). RunCompactPass
// reads that intermediate file, removes the markers, merges their delta times into the
// following events, writes note-offs as note-ons of velocity 0 under delnoteoff, applies
// running status and writes the final file. Both passes stream
// their files through fixed buffers; neither holds a file in memory.
//
// A conversion's state is an EngineState (engine_state.h) that the caller owns and hands to
// both passes; the engine keeps none of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "path_size.h"

// Option words: 0 switches a rule on, any other value switches it off (the settings store -1).
struct TrackOptionRow {
    int16_t delcp;       // delete channel pressure
    int16_t delkp;       // delete key pressure
    int16_t p;           // turn sustain-pedal use into note lengths
    int16_t delmulti;    // delete controller and pitch-bend events that repeat the last value
    int16_t innoteoff;   // keep only the last change of each controller while a channel is silent
    int16_t delnoteoff;  // write note-offs as note-ons of velocity 0
};

constexpr int TrackOptionRowCount = 256;

// How long a note may go on sounding after its note-off unless the user says otherwise. The
// General MIDI SoundFont most players use (FluidR3_GM) fades some drum kits out over 50 seconds
// after the note-off and its guitars over 25; a minute covers them all.
constexpr int32_t DefaultReleaseMilliseconds = 60000;

struct EngineOptions {
    // One row per track chunk; tracks beyond the last row use the last row.
    TrackOptionRow TrackOptionTable[TrackOptionRowCount];
    int16_t mac;  // -1: skip a MacBinary header in front of the source; any other value: copy it
    int16_t deltext;  // 0: delete text meta events other than the title
    int16_t useuex;   // 0: replace GS and XG master-volume messages by the Universal one
    // 0: deltext deletes lyrics, copyright notices and the text of karaoke files as well;
    // otherwise they stay.
    int16_t dellyrics;
    // 0: a control change leaves out its status byte where it repeats the last one, as every
    // other channel event does; otherwise each control change keeps its own.
    int16_t rscc;
    // How long a note may sound after its note-off (its release): innoteoff leaves alone the
    // changes a channel gets before that time has passed.
    int32_t releaseMilliseconds;
};

// Options with every rule off.
EngineOptions AllRulesOff();

// Fills every row of the table with the same row.
void FillTrackOptionTable(EngineOptions& options, const TrackOptionRow& row);

// Results of both passes.
constexpr int16_t ResultSuccess = -1;
constexpr int16_t ResultSourceUnreadable = 2;  // the input cannot be opened
constexpr int16_t ResultNotSmf = 3;            // the input is not a Standard MIDI File
constexpr int16_t ResultTargetNotCreated = 4;  // the output cannot be created or written
constexpr int16_t ResultCancelled = 5;         // CancelPass was set while the pass ran

// Progress of a conversion, given with the context the caller set beside the function.
using ProgressSinkFunction = void (*)(void* context, int16_t position);

// Every call the passes make on files, so that the program can open files its own way and a
// test can make any one call fail. Each member does what the C library function of the same
// name does; sync puts a file's written bytes on the disk (fsync, _commit).
//
// A failed open, read, seek, tell, close or error test of the input ends a pass with
// ResultSourceUnreadable; a failed open, write, seek, flush, sync, close or error test of the
// output with ResultTargetNotCreated. A read that finds the end of the file is not a failure.
struct EngineFileCalls {
    FILE* (*open)(const char* path, const char* mode);
    size_t (*read)(void* buffer, size_t size, size_t count, FILE* file);
    size_t (*write)(const void* buffer, size_t size, size_t count, FILE* file);
    int (*seek)(FILE* file, int64_t offset, int whence);
    int64_t (*tell)(FILE* file);
    int (*flush)(FILE* file);
    int (*sync)(FILE* file);  // fsync / _commit of the file's descriptor
    int (*close)(FILE* file);
    int (*error)(FILE* file);  // ferror
};

extern const EngineFileCalls DefaultEngineFiles;  // the C library's own

// What a conversion saved, by what saved it. The bytes of all kinds add up to the size of the
// source minus the size of the result, and no kind is worked out from the others; a negative
// figure is bytes added. Events count what was removed or rewritten, less what was put back.
// A deleted event's bytes, its delta time included, are its rule's; what merging its delta time
// into the next event's costs or saves is delta_times'.
enum SavingKind : int {
    SavingRunningStatus,  // status bytes left out, less those written out for events that had
                          // none (after a deleted event, or after a meta or SysEx event)
    SavingDelcp,          // channel pressure deleted
    SavingDelkp,          // key pressure deleted
    SavingP,              // sustain-pedal events deleted and the note-offs they held moved to
                          // the pedal's release, less what the note-offs cost there
    SavingDelmulti,       // controller and pitch-bend events that repeated the last value
    SavingInnoteoff,      // changes made while a channel was silent and deleted, less those put
                          // back at the next note
    SavingDelnoteoff,     // note-offs rewritten as note-ons of velocity 0: the status bytes
                          // running status leaves out only because they were
    SavingDeltext,        // text meta events deleted
    SavingUseuex,         // GS and XG master-volume messages shortened
    SavingMac,            // a MacBinary header removed
    SavingDeltaTimes,     // merged delta times written in fewer or more bytes, with the events
                          // that carry a delta time longer than a file can hold
    SavingTracks,         // the framing of the tracks: bytes that are no chunk (padding, junk)
                          // left out, and events cut short by the end of their track's chunk
                          // (left out) or of the file (kept as far as they go)
    SavingRscc,           // control changes' status bytes left out under running status
    SavingKindCount
};

// "running_status", "delcp", ..., "mac", "delta_times", "tracks", "rscc": the names reports
// use.
extern const char* const SavingKindNames[SavingKindCount];

struct Saving {
    int64_t bytes;
    int64_t events;
};

struct ConversionReport {
    Saving kinds[SavingKindCount];
};

struct EngineState;

int16_t RunFilterPass(EngineState& e, const char* sourcePath, const char* intermediatePath);
int16_t RunCompactPass(EngineState& e, const char* intermediatePath, const char* resultPath);

// Both passes over the size bytes at source, into *result, with the intermediate file in memory
// as well: no file is opened and nothing is synced, and the bytes and the Report are those the
// passes make of the same file on disk under the name sourceName (a .kar file is karaoke).
// Gives the result of the pass that ended the conversion; FailedPath is then sourceName, or
// empty for a failure of the output.
int16_t ConvertInMemory(EngineState& e, const unsigned char* source, size_t size,
                        std::vector<unsigned char>* result, const char* sourceName = "");
