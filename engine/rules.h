// State shared by the filter pass's frame and its rule handlers, and what the filter pass leaves
// for the compact pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

// Event reading of the filter pass.
struct EventState {
    int runningStatus = 0;     // status of the last event read; 0 when none is in effect
    bool statusWritten = false;  // the current event's status byte has been written
    bool forceStatus = false;    // the next running-status event gets its status byte written
    const TrackOptionRow* row = nullptr;  // options of the track being read
};

extern EventState Event;

inline bool RuleOn(int16_t word) { return word == 0; }

// Replaces the event being read, all of whose bytes have been read, by a DeletionMarker on
// the channel. The event's delta time stays, so the marker keeps its place in time.
void DeleteCurrentEvent(int channel);

// Where the current event's bytes after its delta time begin in the target.
int64_t CurrentEventPosition();

// What the filter pass records for the compact pass about one intermediate file: the events
// that look like markers but are the source's own control changes 79, and the places where a
// track is carried over verbatim. Both are rare, so this costs memory only per such event.
struct IntermediateRecord {
    bool valid = false;
    std::string path;
    int64_t size = 0;
    std::vector<int64_t> controller79Positions;
    std::vector<int64_t> verbatimPositions;
};

extern IntermediateRecord Record;

// Reads the tracks ahead from the current source position, which it returns to, noting where
// each channel's events stand.
void SurveyChannelTracks();
// Whether the rules that judge an event by the channel's earlier events may act on the channel
// in the track being read: repeated values (controllers and pitch bend), changes while silent,
// and the sustain pedal turned into note lengths.
bool RepeatsMayGo(int channel);
bool SilentChangesMayGo(int channel);
bool PedalMayBecomeNoteLengths(int channel);

// Controller, pitch-bend and silent-channel rules.
void ResetControllerState();
void ApplyControlChangeRules(int channel, int controller);
void ApplyPitchBendRules(int channel, int lsb);
void CountNoteOn(int channel, int key);
void CountNoteOff(int channel, int key, bool sustained);
// Notes that went on sounding after their note-off end now: every such note of the channel, or
// those of one key.
void EndSustainedNotes(int channel);
void EndSustainedKey(int channel, int key);
// True while the channel's sustain pedal (controller 64) stands at 64 or more.
bool PedalHeld(int channel);

// Note-off and sustain rules.
void ResetHeldNoteLists();
void ApplyNoteOffRules(int channel, int note);
void ApplyNoteOnRules(int channel, int note);
void ApplySustainRule(int channel, int value);
bool AnyHeldNotes();
// Writes every note still held by a pedal as a note-on of velocity 0 with its own status byte,
// channel by channel in list order, and closes the lists. When firstTakesWrittenDelta is set,
// the first note takes the delta time already written for the current event; every other note
// gets delta 0.
void ReleaseAllHeldNotes(bool firstTakesWrittenDelta);

// Text meta and SysEx rules.
bool ApplyTextMetaRule(int type);
void ApplySysExRule(int firstLengthByte);
