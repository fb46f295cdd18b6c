// The rules' entry points: what the filter pass's frame and the survey before it call for each
// kind of event, and what the rules keep between events. Their logic lives in
// channel_survey.cpp, tempo_map.cpp, controller_rules.cpp, note_rules.cpp and
// text_sysex_rules.cpp; they write through the frame (filter_frame.h).
#pragma once

#include <cstdint>

#include "engine.h"
#include "engine_state.h"

inline bool RuleOn(int16_t word)
{
    return word == 0;
}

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
