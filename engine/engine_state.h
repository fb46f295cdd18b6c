// The state of one conversion: what its caller sets, what its passes leave, and the streams and
// tables the passes and their rules work with. Every function of the engine that needs any of it
// is handed the record; the engine keeps nothing of its own between calls, so any number of
// conversions run side by side, one record each.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "byte_streams.h"
#include "engine.h"

// Per-track bookkeeping. The table is refilled every TrackTableSize tracks: the lengths of the
// tracks it holds are written out first, so a file may hold any number of tracks.
constexpr int TrackTableSize = 256;

struct TrackTableEntry {
    int64_t lengthFieldPosition;  // target offset of the track's four length bytes
    int64_t trackLength;          // bytes of track data in the output, -1 until closed
};

struct TrackBookkeeping {
    TrackTableEntry TrackTable[TrackTableSize];
    int firstTrackInTable = 0;  // track number of TrackTable[0]
    int currentTrack = 0;       // track being read, also the number of tracks closed
    bool trackOpen = false;     // a track chunk has begun and not been closed
    // Of the header chunk: the format (0, 1, 2) and the division, ticks per quarter note or,
    // with the top bit set, SMPTE frames per second and ticks per frame.
    int format = 0;
    int division = 0;
};

// The rules that judge an event by the channel's earlier events, as they apply to one channel
// in the track being read: switched on for the track, and the channel's events standing in
// this track alone, so that reading them in track order is reading them in time. Settled once
// per track rather than for every event.
struct ChannelRules {
    bool dropRepeats = false;       // delmulti: repeated controller and pitch-bend values go
    bool deferWhileSilent = false;  // innoteoff: changes while no note sounds wait for the next
    bool pedalToLengths = false;    // p: the sustain pedal becomes note lengths
    // Sounding notes are counted: for innoteoff, and while the pedal becomes note lengths, for
    // an all-notes-off under the pedal.
    bool countNotes = false;
    bool noteOffsAsNoteOns = false;  // delnoteoff: the compact pass writes note-offs as note-ons
    // Bit k: channel events of status k << 4 that no rule of the track changes or learns from.
    uint16_t untouchedKinds = 0;
};

// Event reading of the filter pass.
struct EventState {
    int runningStatus = 0;       // status of the last event read; 0 when none is in effect
    int channelStatus = 0;       // status of the last channel event read in the track; 0 when none
    bool statusWritten = false;  // the current event's status byte has been written
    bool statusInFile = false;   // the current event came with its own status byte
    bool statusAdded = false;    // written, not in the file: set by SetEventStatus
    bool forceStatus = false;    // the next running-status event gets its status byte written
    int64_t deltaBytes = 1;      // bytes of the current event's delta time
    uint64_t tick = 0;           // time of the current event in the track, in ticks
    const TrackOptionRow* row = nullptr;    // options of the track being read
    ChannelRules channels[16];              // per channel, for the track being read
    bool noRuleWantsChannelEvents = false;  // every channel's untouchedKinds holds all of them
};

// Event reading of the compact pass.
struct CompactState {
    int previousStatus =
        0xFF;  // status of the last event kept, as read; 0xFF when none is in effect
    int writtenStatus = 0xFF;   // the same as written: a note-off's may have become a note-on's
    int channelStatus = 0;      // status of the last channel event kept in the track, or 0
    uint64_t pendingDelta = 0;  // delta times of the markers removed since
    int noteOffsAsNoteOns = 0;  // 1: the track's note-offs are written as note-ons (delnoteoff)
};

constexpr int HeldNoteCapacity = 127;

// count -1: pedal up, nothing collected; 0-127: pedal down with that many notes held, in the
// order their note-offs came (entries 1 to count). Note-offs that find the list full are held
// all the same, counted by key only: they end after the listed ones, key by key.
// A new list is closed, so that a compact pass run on a new state finds nothing held.
struct HeldNoteList {
    int count = -1;
    unsigned char notes[HeldNoteCapacity + 1];
    uint64_t perKey[128] =
        {};                 // held note-offs of each key, listed or not; all 0 while count is -1
    uint64_t unlisted = 0;  // held note-offs beyond the list
    // The marker left by the pedal-down event that began the hold: where it starts, the bytes
    // of its delta time and the pedal's value.
    int64_t downPosition = 0;
    int64_t downDeltaBytes = 0;
    unsigned char downValue = 0;
};

// Where each kind of event of a channel stands, as the survey before the filter pass finds it:
// by field (notes, controllers, the pedal, what is not looked at), no track, one track's number,
// or several tracks.
constexpr int ChannelTrackFields = 4;
struct ChannelTracks {
    int where[ChannelTrackFields];
};

struct TempoChange {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

struct EngineState {
    // Set by the caller before a pass. Everything is off until the caller fills the options.
    EngineOptions Options = AllRulesOff();
    // Progress of the conversion, 0 to about 50 for the filter pass and about 50 to 100 for the
    // compact pass, given with progressContext. May be left null.
    ProgressSinkFunction ProgressSink = nullptr;
    void* progressContext = nullptr;
    // Set (by a signal handler or another thread) to make a running pass stop where it next reports
    // progress: it closes its files and returns ResultCancelled. A pass begun while it is set
    // stops at once. The passes never clear it; null when nothing cancels.
    const std::atomic<int>* CancelPass = nullptr;
    EngineFileCalls EngineFiles = DefaultEngineFiles;  // what the passes call
    // The intermediate file stays in memory, in Intermediate, while it holds at most this many
    // bytes; past them it goes to its file, which the passes then write and read as before. 0:
    // always the file.
    size_t IntermediateMemoryLimit = 0;

    // Left by the passes. The account of the last conversion: RunFilterPass resets it,
    // RunCompactPass completes it. The path a failing pass names: the input for results 2 and
    // 3, the output for result 4.
    ConversionReport Report{};
    char FailedPath[PathBufferSize] = {};
    // Set by the filter pass for a karaoke file, whose text events deltext keeps unless
    // dellyrics is on: its name ends in .kar, or a text event begins with "@K" (looked for when
    // deltext is on without dellyrics, or innoteoff is on, as only then are the tracks read
    // ahead).
    bool KaraokeFile = false;

    // The passes' own.
    // The intermediate file, when the filter pass kept it in memory (IntermediateInMemory) for
    // the compact pass, which lets it go.
    std::vector<unsigned char> Intermediate;
    bool IntermediateInMemory = false;
    SourceStream Source;
    TargetStream Target;
    TrackBookkeeping Tracks;
    EventState Event;      // the filter pass's reading
    CompactState Compact;  // the compact pass's reading
    // Whether the filter pass's rules judge events by the channel's earlier events, and where
    // each channel's events stand for them.
    bool RulesLookBack = false;
    ChannelTracks Survey[16];
    // What the survey found besides: a text event beginning "@K", and the tempo changes of
    // every track, in tick order once settled (the tempo of a tick is that of the last change at
    // or before it).
    bool KaraokeText = false;
    std::vector<TempoChange> TempoChanges;
    // The sustain pedal of each channel while it becomes note lengths, and the channels whose
    // hold was given back, until their pedal next goes up.
    HeldNoteList HeldNotes[16];
    bool HoldGivenBack[16] = {};
    // Last value of controllers 0-127, then pitch-bend LSB and MSB; 0xFF is unknown. As read,
    // and as the output has them: a change that waits for the next note is not there yet.
    unsigned char ChannelMemory[16][130];
    unsigned char WrittenMemory[16][130];
    // Target offset of the marker standing for the last deferred change of each controller and of
    // the pitch bend, or -1; and the bytes of that marker's delta time.
    int64_t PendingPositionTable[16][129];
    int64_t PendingDeltaBytes[16][129];
    int PendingCount[16];
    // Selected NRPN per channel; 0xFF while none is selected.
    unsigned char NrpnMsb[16];
    unsigned char NrpnLsb[16];

    // What sounds: per key, the notes struck and not yet released, and the notes whose note-off
    // came while a pedal held them. SoundingNoteCount is the channel's total minus one, so -1 is
    // a silent channel.
    uint16_t KeyStruck[16][128];
    uint16_t KeySustained[16][128];
    int SustainedTotal[16];
    int SoundingNoteCount[16];
    // The tick from which the notes a silent channel last let go have died away: until then a
    // change still reaches their release.
    uint64_t ReleaseEnd[16];
};

// True when a cancel has been asked for.
inline bool Cancelled(const EngineState& e)
{
    return e.CancelPass != nullptr && *e.CancelPass != 0;
}
