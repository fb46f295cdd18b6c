// Note-offs written as note-ons of velocity 0, and sustain-pedal use turned into note lengths:
// while the pedal is down, note-offs are held back and written out at its release.
#include <cstring>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int HeldNoteCapacity = 127;

// count -1: pedal up, nothing collected; 0-127: pedal down with that many notes held, in the
// order their note-offs came (entries 1 to count). Note-offs that find the list full are held
// all the same, counted by key only: they end after the listed ones, key by key.
struct HeldNoteList {
    int count;
    unsigned char notes[HeldNoteCapacity + 1];
    uint64_t perKey[128];  // held note-offs of each key, listed or not; all 0 while count is -1
    uint64_t unlisted;     // held note-offs beyond the list
    // The marker left by the pedal-down event that began the hold: where it starts, the bytes
    // of its delta time and the pedal's value.
    int64_t downPosition;
    int64_t downDeltaBytes;
    unsigned char downValue;
};

HeldNoteList HeldNotes[16];

bool HoldsNotes(const HeldNoteList& list)
{
    return list.count > 0 || list.unlisted != 0;
}

// Captures a note-off (or note-on of velocity 0) while the pedal is down.
bool HoldBack(int channel, int note)
{
    HeldNoteList& list = HeldNotes[channel];
    if (list.count < 0) return false;
    if (list.count < HeldNoteCapacity)
        list.notes[++list.count] = static_cast<unsigned char>(note);
    else
        ++list.unlisted;
    ++list.perKey[note & 0x7F];
    DeleteCurrentEvent(channel, SavingP, Event.statusInFile + 2);
    return true;
}

// A held note ends: a note-on of velocity 0 with its own status byte, with a delta time of 0
// unless it takes the one already written.
void WriteReleaseEvent(int channel, int note, bool withDelta)
{
    if (withDelta) Target.Put(0x00);
    Target.Put(static_cast<unsigned char>(0x90 | channel));
    Target.Put(static_cast<unsigned char>(note));
    Target.Put(0x00);
    CountSaving(SavingP, withDelta ? -4 : -3, 0);
}

// Writes a release event for every note the list holds, the listed ones first, and empties it;
// the first takes the delta time already written when firstTakesWrittenDelta.
void WriteHeldNotes(int channel, bool firstTakesWrittenDelta)
{
    HeldNoteList& list = HeldNotes[channel];
    bool withDelta = !firstTakesWrittenDelta;
    for (int i = 1; i <= list.count; ++i) {
        WriteReleaseEvent(channel, list.notes[i], withDelta);
        withDelta = true;
        --list.perKey[list.notes[i] & 0x7F];
    }
    for (int key = 0; list.unlisted != 0 && key < 128; ++key) {
        for (; list.perKey[key] != 0; --list.perKey[key], --list.unlisted)
            WriteReleaseEvent(channel, key, withDelta);
    }
    list.count = 0;
}

// The rare paths of these rules are kept out of the way of the common ones, which run for
// nearly every note.
[[gnu::cold, gnu::noinline]] void ReleaseHeldNotes(int channel)
{
    WriteHeldNotes(channel, false);
    if (Event.channels[channel].countNotes) EndSustainedNotes(channel);
}

// Ends, at the current note-on, every held note-off of the key struck again, each with a note-on
// of velocity 0; the caller has seen that the key has some.
[[gnu::cold, gnu::noinline]] void EndHeldKey(int channel, int note)
{
    HeldNoteList& list = HeldNotes[channel];
    uint64_t& held = list.perKey[note & 0x7F];
    int kept = 0;
    for (int i = 1; i <= list.count; ++i) {
        if (list.notes[i] != note) list.notes[++kept] = list.notes[i];
    }
    list.unlisted -= held - static_cast<uint64_t>(list.count - kept);
    list.count = kept;
    // The current event becomes the first note-on of velocity 0; the others and then the new
    // note-on follow it with delta 0 under the same status.
    Target.Put(static_cast<unsigned char>(note));
    Target.Put(0x00);
    for (uint64_t i = 1; i < held; ++i) {
        Target.Put(0x00);
        Target.Put(static_cast<unsigned char>(note));
        Target.Put(0x00);
    }
    Target.Put(0x00);
    CountSaving(SavingP, -3 * static_cast<int64_t>(held), 0);
    held = 0;
    if (Event.channels[channel].countNotes) EndSustainedKey(channel, note);
}

// The pedal goes up: the notes it holds end after the current event.
void LiftPedal(int channel)
{
    HeldNoteList& list = HeldNotes[channel];
    if (HoldsNotes(list)) ReleaseHeldNotes(channel);
    list.count = -1;
}

// An all-notes-off while the pedal holds sounding notes: a player lets the pedal hold them on
// past it, which note lengths cannot say, as the all-notes-off would end them at once. So the
// pedal event that began the hold comes back where its marker stands, and the channel's pedal
// stays in the rest of the track; the note-offs held so far are written here, under it.
[[gnu::cold, gnu::noinline]] void GiveUpHold(int channel)
{
    HeldNoteList& list = HeldNotes[channel];
    const int64_t resume = Target.Tell();
    Target.Seek(list.downPosition);
    const unsigned char down[3] = {static_cast<unsigned char>(0xB0 | channel), 64, list.downValue};
    Target.Write(down, sizeof down);
    Target.Seek(resume);
    // The pedal event stands after all: its delta time and its three bytes stay.
    CountSaving(SavingP, -(list.downDeltaBytes + 3), -1);
    if (HoldsNotes(list)) {
        WriteHeldNotes(channel, false);
        Event.forceStatus = true;
    }
    list.count = -1;
    ChannelRules& rules = Event.channels[channel];
    rules.pedalToLengths = false;
    rules.countNotes = RuleOn(Event.row->innoteoff);
}

}  // namespace

void ResetHeldNoteLists()
{
    memset(HeldNotes, 0, sizeof HeldNotes);
    for (HeldNoteList& list : HeldNotes) list.count = -1;
}

void CloseHeldNoteLists()
{
    for (HeldNoteList& list : HeldNotes) {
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

bool AnyHeldNotes()
{
    for (const HeldNoteList& list : HeldNotes) {
        if (HoldsNotes(list)) return true;
    }
    return false;
}

void ReleaseAllHeldNotes(bool firstTakesWrittenDelta)
{
    bool takeDelta = firstTakesWrittenDelta;
    for (int channel = 0; channel < 16; ++channel) {
        HeldNoteList& list = HeldNotes[channel];
        if (HoldsNotes(list)) {
            WriteHeldNotes(channel, takeDelta);
            takeDelta = false;
            if (Event.channels[channel].countNotes) EndSustainedNotes(channel);
        }
        list.count = -1;
    }
}

namespace {

// A note-off, or a note-on of velocity 0 when not rewritable.
void EndNote(int channel, int note, int velocity, bool rewritable)
{
    const ChannelRules& rules = Event.channels[channel];
    bool pedal = rules.pedalToLengths;
    // A held note-off leaves its marker in its place until the pedal's release.
    bool held = pedal && HoldBack(channel, note);
    if (!held)
        KeepOrReplace(rewritable && rules.noteOffsAsNoteOns, note, velocity, 0x90 | channel, note,
                      0x00, SavingDelnoteoff, EventBytes(2) - Event.deltaBytes - 3);
    if (rules.countNotes) CountNoteOff(channel, note, held || (!pedal && PedalHeld(channel)));
}

}  // namespace

void ApplyNoteOffRules(int channel, int note, int velocity)
{
    EndNote(channel, note, velocity, true);
}

void ApplyNoteOnRules(int channel, int note, int velocity)
{
    if (velocity == 0) {
        EndNote(channel, note, velocity, false);
        return;
    }
    const ChannelRules& rules = Event.channels[channel];
    // Nearly always false, so tested in one branch rather than two.
    if (rules.pedalToLengths & (HeldNotes[channel].perKey[note & 0x7F] != 0))
        EndHeldKey(channel, note);
    KeepDataBytes(note, velocity);
    if (rules.countNotes) CountNoteOn(channel, note);
}

void ApplySustainRule(int channel, int value)
{
    HeldNoteList& list = HeldNotes[channel];
    if (value >= 64 && list.count == -1) {
        list.downPosition = CurrentEventPosition();
        list.downDeltaBytes = Event.deltaBytes;
        list.downValue = static_cast<unsigned char>(value);
        list.count = 0;
    }
    DeleteCurrentEvent(channel, SavingP, Event.statusInFile + 2);
    if (value < 64) LiftPedal(channel);
}

void LiftPedalForReset(int channel)
{
    // The release events follow a kept event here, not a marker.
    Event.forceStatus |= HoldsNotes(HeldNotes[channel]);
    LiftPedal(channel);
}

void ApplyAllNotesOffUnderPedal(int channel)
{
    if (HeldNotes[channel].count >= 0 && NotesSound(channel)) GiveUpHold(channel);
}
