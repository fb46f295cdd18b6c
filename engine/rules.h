// State shared by the filter pass's frame and its rule handlers.
#pragma once

#include <cstdint>

#include "engine.h"
#include "smf_stream.h"

// The current event came with its own status byte when inFile, and has one written when written.
inline void SetEventStatus(EngineState& e, bool inFile, bool written)
{
    e.Event.statusInFile = inFile;
    e.Event.statusWritten = written;
    e.Event.statusAdded = written && !inFile;
}

inline bool RuleOn(int16_t word)
{
    return word == 0;
}

// Bytes of the current event in the source, its delta time included, when it has dataBytes
// data bytes.
inline int64_t EventBytes(EngineState& e, int dataBytes)
{
    return e.Event.deltaBytes + e.Event.statusInFile + dataBytes;
}

// KeepOrReplace where the window has no room for it, one byte at a time.
void KeepOrReplaceByPut(EngineState& e, bool replace, int d1, int d2, int status, int x, int y);

// Writes what is left of the event being read, all of whose bytes have been read: its data
// bytes d1 d2 as they were read, or, when replace, the three bytes status x y in place of the
// whole event after its delta time. A replacing event has its own status byte, so the next
// running-status event gets one too. Which of the two comes depends on the music, so both are
// worked out and written without a branch, the bytes of the shorter past its end.
//
// A replacement is counted to kind as saving saved bytes; a status byte that the frame wrote
// for the event although the source left it out goes with the event.
inline void KeepOrReplace(EngineState& e, bool replace, int d1, int d2, int status, int x, int y,
                          SavingKind kind, int64_t saved)
{
    Saving& counted = e.Report.kinds[kind];
    counted.bytes += saved & -int64_t{replace};
    counted.events += replace;
    e.Report.kinds[SavingRunningStatus].bytes += replace & e.Event.statusAdded;
    e.Report.kinds[SavingRunningStatus].events += replace & e.Event.statusAdded;
    size_t back = replace & e.Event.statusWritten;
    if (e.Target.cursor + 3 > e.Target.cursorLimit || e.Target.cursor < back) {
        KeepOrReplaceByPut(e, replace, d1, d2, status, x, y);
        return;
    }
    // Stepping back over the status byte needs no more: what is written reaches past it. The
    // choices are masks, which the compiler cannot turn back into branches.
    int mask = -static_cast<int>(replace);
    char8_t* out = e.Target.window + e.Target.cursor - back;
    out[0] = static_cast<char8_t>(d1 ^ ((d1 ^ status) & mask));
    out[1] = static_cast<char8_t>(d2 ^ ((d2 ^ x) & mask));
    out[2] = static_cast<char8_t>(y);
    e.Target.cursor += 2 + replace - back;
    e.Event.forceStatus |= replace;
}

// The data bytes of a channel event that stays as it was read.
inline void KeepDataBytes(EngineState& e, int d1, int d2)
{
    KeepOrReplace(e, false, d1, d2, 0, 0, 0, SavingRunningStatus, 0);
}

// Replaces the event by a DeletionMarker on the channel; the delta time keeps it in its place,
// and the compact pass removes both. The event took sourceBytes after its delta time.
inline void DeleteCurrentEvent(EngineState& e, int channel, SavingKind kind, int64_t sourceBytes)
{
    KeepOrReplace(e, true, 0, 0, 0xB0 | channel, 0x4F, 0x00, kind,
                  e.Event.deltaBytes + sourceBytes);
}

// Deletes the current event, of two data bytes, when drop; keeps it otherwise.
inline void KeepOrDelete(EngineState& e, bool drop, int channel, int d1, int d2, SavingKind kind)
{
    KeepOrReplace(e, drop, d1, d2, 0xB0 | channel, 0x4F, 0x00, kind, EventBytes(e, 2));
}

// Where the current event's bytes after its delta time begin in the target.
int64_t CurrentEventPosition(EngineState& e);

// Reads the tracks ahead from the current source position, which it returns to, noting where
// each channel's events stand; a file of one track needs no reading for that. With
// readFileFacts it reads every track all the same, gathering the tempo map and whether a text
// event marks the file as karaoke (KaraokeText).
void SurveyChannelTracks(EngineState& e, bool readFileFacts);

// The tempo map that the survey gathers: reset, a tempo meta event at a tick of its track, and
// put in order once every track is read.
void ResetTempoMap(EngineState& e);
void NoteTempoChange(EngineState& e, uint64_t tick, uint32_t microsecondsPerQuarter);
void SettleTempoMap(EngineState& e);
// The first tick at which a note whose note-off came at tick can no longer sound: the release
// time of the options after it, by the tempo map and the division of the header.
uint64_t ReleaseEndTick(const EngineState& e, uint64_t tick);
// Fills Event.channels for the track being read, whose options are row, all but untouchedKinds.
void SelectChannelRules(EngineState& e, const TrackOptionRow& row);

// The handlers of channel events below get every data byte, each below 0x80, and read nothing
// from the source; the frame has written the delta time and, when Event.statusWritten, the
// status byte.

// Controller, pitch-bend and silent-channel rules.
void ResetControllerState(EngineState& e);
void ApplyControlChangeRules(EngineState& e, int channel, int controller, int value);
void ApplyPitchBendRules(EngineState& e, int channel, int lsb, int msb);
// Writes back every change that waits for a channel's next note, where it stood: what follows
// cannot be read, so no next note is seen.
void RestoreAllDeferredEvents(EngineState& e);
void CountNoteOn(EngineState& e, int channel, int key);
void CountNoteOff(EngineState& e, int channel, int key, bool sustained);
// Notes that went on sounding after their note-off end now: every such note of the channel.
void EndSustainedNotes(EngineState& e, int channel);
// True while the channel's sustain pedal (controller 64) stands at 64 or more.
bool PedalHeld(EngineState& e, int channel);
// True while a note sounds on the channel, as far as the notes are counted: struck and not let
// go, or let go while a pedal holds it.
bool NotesSound(EngineState& e, int channel);

// Note-off and sustain rules.
void ResetHeldNoteLists(EngineState& e);
// At the start of a track: a pedal held down at the end of the last one counts as up.
void CloseHeldNoteLists(EngineState& e);
void ApplyNoteOffRules(EngineState& e, int channel, int note, int velocity);
// A note-on of velocity 0 is a note-off that is never rewritten.
void ApplyNoteOnRules(EngineState& e, int channel, int note, int velocity);
void ApplySustainRule(EngineState& e, int channel, int value);
// After a reset all controllers (121) on a channel whose pedal becomes note lengths, kept: it
// lifts the pedal, and the notes the pedal holds end after it.
void LiftPedalForReset(EngineState& e, int channel);
// After an all-notes-off (123-127) on such a channel, kept: notes that the pedal holds sound on
// past it in a player.
void ApplyAllNotesOffUnderPedal(EngineState& e, int channel);
// On a channel whose pedal hold was given back: the pedal, kept, goes up or down.
void ApplyKeptPedal(EngineState& e, int channel, int value);
bool AnyHeldNotes(EngineState& e);
// Every pedal-down event that began a hold still in progress comes back where it stood: the
// pedal stays down past what follows (the end of the track, a rest that cannot be read).
void RestoreOpenHolds(EngineState& e);
// Writes every note still held by a pedal as a note-on of velocity 0 with its own status byte,
// channel by channel in list order, and closes the lists. When firstTakesWrittenDelta is set,
// the first note takes the delta time already written for the current event; every other note
// gets delta 0.
void ReleaseAllHeldNotes(EngineState& e, bool firstTakesWrittenDelta);

// Text meta and SysEx rules.
bool ApplyTextMetaRule(EngineState& e, int type);
void ApplySysExRule(EngineState& e, int firstLengthByte);
