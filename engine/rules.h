// State shared by the filter pass's frame and its rule handlers.
#pragma once

#include <cstdint>

#include "engine.h"
#include "smf_stream.h"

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
    bool noteOffsAsNoteOns = false;  // delnoteoff: note-offs become note-ons of velocity 0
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
    const TrackOptionRow* row = nullptr;  // options of the track being read
    ChannelRules channels[16];            // per channel, for the track being read
};

extern EventState Event;

// The current event came with its own status byte when inFile, and has one written when written.
inline void SetEventStatus(bool inFile, bool written)
{
    Event.statusInFile = inFile;
    Event.statusWritten = written;
    Event.statusAdded = written && !inFile;
}

inline bool RuleOn(int16_t word)
{
    return word == 0;
}

// Bytes of the current event in the source, its delta time included, when it has dataBytes
// data bytes.
inline int64_t EventBytes(int dataBytes)
{
    return Event.deltaBytes + Event.statusInFile + dataBytes;
}

// KeepOrReplace where the window has no room for it, one byte at a time.
void KeepOrReplaceByPut(bool replace, int d1, int d2, int status, int x, int y);

// Writes what is left of the event being read, all of whose bytes have been read: its data
// bytes d1 d2 as they were read, or, when replace, the three bytes status x y in place of the
// whole event after its delta time. A replacing event has its own status byte, so the next
// running-status event gets one too. Which of the two comes depends on the music, so both are
// worked out and written without a branch, the bytes of the shorter past its end.
//
// A replacement is counted to kind as saving saved bytes; a status byte that the frame wrote
// for the event although the source left it out goes with the event.
inline void KeepOrReplace(bool replace, int d1, int d2, int status, int x, int y, SavingKind kind,
                          int64_t saved)
{
    Saving& counted = Report.kinds[kind];
    counted.bytes += saved & -int64_t{replace};
    counted.events += replace;
    Report.kinds[SavingRunningStatus].bytes += replace & Event.statusAdded;
    Report.kinds[SavingRunningStatus].events += replace & Event.statusAdded;
    size_t back = replace & Event.statusWritten;
    if (Target.cursor + 3 > Target.cursorLimit || Target.cursor < back) {
        KeepOrReplaceByPut(replace, d1, d2, status, x, y);
        return;
    }
    // Stepping back over the status byte needs no more: what is written reaches past it. The
    // choices are masks, which the compiler cannot turn back into branches.
    int mask = -static_cast<int>(replace);
    char8_t* out = Target.window + Target.cursor - back;
    out[0] = static_cast<char8_t>(d1 ^ ((d1 ^ status) & mask));
    out[1] = static_cast<char8_t>(d2 ^ ((d2 ^ x) & mask));
    out[2] = static_cast<char8_t>(y);
    Target.cursor += 2 + replace - back;
    Event.forceStatus |= replace;
}

// The data bytes of a channel event that stays as it was read.
inline void KeepDataBytes(int d1, int d2)
{
    KeepOrReplace(false, d1, d2, 0, 0, 0, SavingRunningStatus, 0);
}

// Replaces the event by a DeletionMarker on the channel; the delta time keeps it in its place,
// and the compact pass removes both. The event took sourceBytes after its delta time.
inline void DeleteCurrentEvent(int channel, SavingKind kind, int64_t sourceBytes)
{
    KeepOrReplace(true, 0, 0, 0xB0 | channel, 0x4F, 0x00, kind, Event.deltaBytes + sourceBytes);
}

// Deletes the current event, of two data bytes, when drop; keeps it otherwise.
inline void KeepOrDelete(bool drop, int channel, int d1, int d2, SavingKind kind)
{
    KeepOrReplace(drop, d1, d2, 0xB0 | channel, 0x4F, 0x00, kind, EventBytes(2));
}

// Where the current event's bytes after its delta time begin in the target.
int64_t CurrentEventPosition();

// Reads the tracks ahead from the current source position, which it returns to, noting where
// each channel's events stand; a file of one track needs no reading.
void SurveyChannelTracks();
// Fills Event.channels for the track being read, whose options are row, all but untouchedKinds.
void SelectChannelRules(const TrackOptionRow& row);

// The handlers of channel events below get every data byte, each below 0x80, and read nothing
// from the source; the frame has written the delta time and, when Event.statusWritten, the
// status byte.

// Controller, pitch-bend and silent-channel rules.
void ResetControllerState();
void ApplyControlChangeRules(int channel, int controller, int value);
void ApplyPitchBendRules(int channel, int lsb, int msb);
void CountNoteOn(int channel, int key);
void CountNoteOff(int channel, int key, bool sustained);
// Notes that went on sounding after their note-off end now: every such note of the channel, or
// those of one key.
void EndSustainedNotes(int channel);
void EndSustainedKey(int channel, int key);
// True while the channel's sustain pedal (controller 64) stands at 64 or more.
bool PedalHeld(int channel);
// True while a note sounds on the channel, as far as the notes are counted: struck and not let
// go, or let go while a pedal holds it.
bool NotesSound(int channel);

// Note-off and sustain rules.
void ResetHeldNoteLists();
// At the start of a track: a pedal held down at the end of the last one counts as up.
void CloseHeldNoteLists();
void ApplyNoteOffRules(int channel, int note, int velocity);
// A note-on of velocity 0 is a note-off that is never rewritten.
void ApplyNoteOnRules(int channel, int note, int velocity);
void ApplySustainRule(int channel, int value);
// After a reset all controllers (121) on a channel whose pedal becomes note lengths, kept: it
// lifts the pedal, and the notes the pedal holds end after it.
void LiftPedalForReset(int channel);
// After an all-notes-off (123-127) on such a channel, kept: notes that the pedal holds sound on
// past it in a player.
void ApplyAllNotesOffUnderPedal(int channel);
bool AnyHeldNotes();
// Writes every note still held by a pedal as a note-on of velocity 0 with its own status byte,
// channel by channel in list order, and closes the lists. When firstTakesWrittenDelta is set,
// the first note takes the delta time already written for the current event; every other note
// gets delta 0.
void ReleaseAllHeldNotes(bool firstTakesWrittenDelta);

// Text meta and SysEx rules.
bool ApplyTextMetaRule(int type);
void ApplySysExRule(int firstLengthByte);
