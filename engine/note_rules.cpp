// Note-offs written as note-ons of velocity 0, and sustain-pedal use turned into note lengths:
// while the pedal is down, note-offs are held back and written out at its release.
#include <cstring>

#include "filter_frame.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

bool HoldsNotes(const HeldNoteList& list)
{
    return list.count > 0 || list.unlisted != 0;
}

// Captures a note-off (or note-on of velocity 0) while the pedal is down.
bool HoldBack(EngineState& e, int channel, int note)
{
    HeldNoteList& list = e.HeldNotes[channel];
    if (list.count < 0) return false;
    if (list.count < HeldNoteCapacity)
        list.notes[++list.count] = static_cast<unsigned char>(note);
    else
        ++list.unlisted;
    ++list.perKey[note & 0x7F];
    DeleteCurrentEvent(e, channel, SavingP, e.Event.statusInFile + 2);
    return true;
}

// A held note ends: a note-on of velocity 0 with its own status byte, with a delta time of 0
// unless it takes the one already written.
void WriteReleaseEvent(EngineState& e, int channel, int note, bool withDelta)
{
    if (withDelta) e.Target.Put(0x00);
    e.Target.Put(static_cast<unsigned char>(0x90 | channel));
    e.Target.Put(static_cast<unsigned char>(note));
    e.Target.Put(0x00);
    CountSaving(e, SavingP, withDelta ? -4 : -3, 0);
}

// Calls write with the key of every note the list holds, the listed ones first, and empties it.
template <typename Write>
void TakeHeldNotes(EngineState& e, int channel, Write write)
{
    HeldNoteList& list = e.HeldNotes[channel];
    for (int i = 1; i <= list.count; ++i) {
        write(list.notes[i]);
        --list.perKey[list.notes[i] & 0x7F];
    }
    for (int key = 0; list.unlisted != 0 && key < 128; ++key) {
        for (; list.perKey[key] != 0; --list.perKey[key], --list.unlisted) write(key);
    }
    list.count = 0;
}

// Writes a release event for every note the list holds and empties it; the first takes the
// delta time already written when firstTakesWrittenDelta.
void WriteHeldNotes(EngineState& e, int channel, bool firstTakesWrittenDelta)
{
    bool withDelta = !firstTakesWrittenDelta;
    TakeHeldNotes(e, channel, [&](int note) {
        WriteReleaseEvent(e, channel, note, withDelta);
        withDelta = true;
    });
}

// The rare paths of these rules are kept out of the way of the common ones, which run for
// nearly every note.
[[gnu::cold, gnu::noinline]] void ReleaseHeldNotes(EngineState& e, int channel)
{
    WriteHeldNotes(e, channel, false);
    if (e.Event.channels[channel].countNotes) EndSustainedNotes(e, channel);
}

// The pedal goes up: the notes it holds end after the current event.
void LiftPedal(EngineState& e, int channel)
{
    HeldNoteList& list = e.HeldNotes[channel];
    if (HoldsNotes(list)) ReleaseHeldNotes(e, channel);
    list.count = -1;
}

// The pedal event that began the channel's hold comes back where its marker stands.
void RestorePedalDown(EngineState& e, int channel)
{
    HeldNoteList& list = e.HeldNotes[channel];
    const int64_t resume = e.Target.Tell();
    e.Target.Seek(list.downPosition);
    const unsigned char down[3] = {static_cast<unsigned char>(0xB0 | channel), 64, list.downValue};
    e.Target.Write(down, sizeof down);
    e.Target.Seek(resume);
    // The pedal event stands after all: its delta time and its three bytes stay.
    CountSaving(e, SavingP, -(list.downDeltaBytes + 3), -1);
}

// The channel's pedal stays as the source has it until it next goes up.
void KeepPedalUntilItGoesUp(EngineState& e, int channel)
{
    e.HeldNotes[channel].count = -1;
    e.Event.channels[channel].pedalToLengths = false;
    e.HoldGivenBack[channel] = true;
}

// A hold that note lengths cannot say is given back: the pedal-down event returns, and the
// note-offs held so far are written here, under it, where they change nothing.
//
// An all-notes-off while the pedal holds sounding notes: a player lets the pedal hold them on
// past it, while the all-notes-off would end them at once as note lengths. The note-offs follow
// the all-notes-off.
[[gnu::cold, gnu::noinline]] void GiveUpHold(EngineState& e, int channel)
{
    RestorePedalDown(e, channel);
    if (HoldsNotes(e.HeldNotes[channel])) {
        WriteHeldNotes(e, channel, false);
        e.Event.forceStatus = true;
    }
    KeepPedalUntilItGoesUp(e, channel);
}

// A key struck again while the pedal holds its last note: a player lets the held voice ring on
// under the new one until the pedal goes up, which no note-off before the new note-on can say.
// The held note-offs come before the current note-on, whose data bytes are not written yet: the
// current event becomes the first of them, as a note-on of velocity 0, and the others and then
// the new note-on follow it with delta 0 under the same status.
[[gnu::cold, gnu::noinline]] void GiveUpHoldBeforeNoteOn(EngineState& e, int channel)
{
    RestorePedalDown(e, channel);
    bool first = true;
    TakeHeldNotes(e, channel, [&](int note) {
        if (!first) e.Target.Put(0x00);
        e.Target.Put(static_cast<unsigned char>(note));
        e.Target.Put(0x00);
        CountSaving(e, SavingP, -3, 0);
        first = false;
    });
    e.Target.Put(0x00);
    KeepPedalUntilItGoesUp(e, channel);
}

}  // namespace

void ResetHeldNoteLists(EngineState& e)
{
    for (HeldNoteList& list : e.HeldNotes) list = HeldNoteList{};
    memset(e.HoldGivenBack, 0, sizeof e.HoldGivenBack);
}

void CloseHeldNoteLists(EngineState& e)
{
    memset(e.HoldGivenBack, 0, sizeof e.HoldGivenBack);
    for (HeldNoteList& list : e.HeldNotes) {
        if (list.count < 0) continue;
        if (list.unlisted != 0) {
            memset(list.perKey, 0, sizeof list.perKey);
            list.unlisted = 0;
        } else {
            for (int i = 1; i <= list.count; ++i) list.perKey[list.notes[i] & 0x7F] = 0;
        }
        list.count = -1;
    }
}

bool AnyHeldNotes(EngineState& e)
{
    for (const HeldNoteList& list : e.HeldNotes) {
        if (HoldsNotes(list)) return true;
    }
    return false;
}

void RestoreOpenHolds(EngineState& e)
{
    for (int channel = 0; channel < 16; ++channel) {
        if (e.HeldNotes[channel].count >= 0) RestorePedalDown(e, channel);
    }
}

void ReleaseAllHeldNotes(EngineState& e, bool firstTakesWrittenDelta)
{
    bool takeDelta = firstTakesWrittenDelta;
    for (int channel = 0; channel < 16; ++channel) {
        HeldNoteList& list = e.HeldNotes[channel];
        if (HoldsNotes(list)) {
            WriteHeldNotes(e, channel, takeDelta);
            takeDelta = false;
            if (e.Event.channels[channel].countNotes) EndSustainedNotes(e, channel);
        }
        list.count = -1;
    }
}

namespace {

// A note-off, or a note-on of velocity 0 when not rewritable. A note-off kept here becomes a
// note-on of velocity 0 under delnoteoff in the compact pass, which tells what running status
// then leaves out. That changes the running status the events after it come under: the next
// one that came under it gets its own status byte here, so that the compact pass, which writes
// no event longer than it reads it, never has to add one.
void EndNote(EngineState& e, int channel, int note, int velocity, bool rewritable)
{
    const ChannelRules& rules = e.Event.channels[channel];
    bool pedal = rules.pedalToLengths;
    // A held note-off leaves its marker in its place until the pedal's release.
    bool held = pedal && HoldBack(e, channel, note);
    if (!held) {
        KeepDataBytes(e, note, velocity);
        e.Event.forceStatus |= rewritable && rules.noteOffsAsNoteOns;
    }
    if (rules.countNotes) CountNoteOff(e, channel, note, held || (!pedal && PedalHeld(e, channel)));
}

}  // namespace

void ApplyNoteOffRules(EngineState& e, int channel, int note, int velocity)
{
    EndNote(e, channel, note, velocity, true);
}

void ApplyNoteOnRules(EngineState& e, int channel, int note, int velocity)
{
    if (velocity == 0) {
        EndNote(e, channel, note, velocity, false);
        return;
    }
    const ChannelRules& rules = e.Event.channels[channel];
    // Nearly always false, so tested in one branch rather than two.
    if (rules.pedalToLengths & (e.HeldNotes[channel].perKey[note & 0x7F] != 0))
        GiveUpHoldBeforeNoteOn(e, channel);
    KeepDataBytes(e, note, velocity);
    if (rules.countNotes) CountNoteOn(e, channel, note);
}

void ApplySustainRule(EngineState& e, int channel, int value)
{
    HeldNoteList& list = e.HeldNotes[channel];
    if (value >= 64 && list.count == -1) {
        list.downPosition = CurrentEventPosition(e);
        list.downDeltaBytes = e.Event.deltaBytes;
        list.downValue = static_cast<unsigned char>(value);
        list.count = 0;
    }
    DeleteCurrentEvent(e, channel, SavingP, e.Event.statusInFile + 2);
    if (value < 64) LiftPedal(e, channel);
}

void LiftPedalForReset(EngineState& e, int channel)
{
    // The release events follow a kept event here, not a marker.
    e.Event.forceStatus |= HoldsNotes(e.HeldNotes[channel]);
    LiftPedal(e, channel);
}

void ApplyAllNotesOffUnderPedal(EngineState& e, int channel)
{
    if (e.HeldNotes[channel].count >= 0 && NotesSound(e, channel)) GiveUpHold(e, channel);
}

void ApplyKeptPedal(EngineState& e, int channel, int value)
{
    if (value < 64 && e.HoldGivenBack[channel]) {
        e.HoldGivenBack[channel] = false;
        e.Event.channels[channel].pedalToLengths = true;
    }
}
