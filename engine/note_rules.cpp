// Note-offs written as note-ons of velocity 0, and sustain-pedal use turned into note lengths:
// while the pedal is down, note-offs are held back and written out at its release.
#include <cstring>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int HeldNoteCapacity = 127;

// count -1: pedal up, nothing collected; 0-127: pedal down with that many notes held, in the
// order their note-offs came (entries 1 to count).
struct HeldNoteList {
    int count;
    unsigned char notes[HeldNoteCapacity + 1];
    unsigned char perKey[128];  // entries of each key, so a strike needs no search when none
};

HeldNoteList HeldNotes[16];

bool Counting()
{
    return RuleOn(Event.row->innoteoff);
}

// Captures a note-off (or note-on of velocity 0) while the pedal is down. A list that is full
// lets the note-off through, so nothing held is ever lost.
bool HoldBack(int channel, int note)
{
    HeldNoteList& list = HeldNotes[channel];
    if (list.count < 0 || list.count >= HeldNoteCapacity) return false;
    list.notes[++list.count] = static_cast<unsigned char>(note);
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

void ClearList(HeldNoteList& list, int count)
{
    for (int i = 1; i <= list.count; ++i) list.perKey[list.notes[i] & 0x7F] = 0;
    list.count = count;
}

// The rare paths of these rules are kept out of the way of the common ones, which run for
// nearly every note.
[[gnu::cold, gnu::noinline]] void ReleaseHeldNotes(int channel)
{
    HeldNoteList& list = HeldNotes[channel];
    for (int i = 1; i <= list.count; ++i) WriteReleaseEvent(channel, list.notes[i], true);
    if (Counting()) EndSustainedNotes(channel);
    ClearList(list, 0);
}

// Ends, at the current note-on, every held entry of the key struck again; the caller has seen
// that the key has some.
[[gnu::cold, gnu::noinline]] void EndHeldKey(int channel, int note)
{
    HeldNoteList& list = HeldNotes[channel];
    int kept = 0;
    for (int i = 1; i <= list.count; ++i) {
        if (list.notes[i] != note) list.notes[++kept] = list.notes[i];
    }
    list.perKey[note & 0x7F] = 0;
    if (kept == list.count) return;
    list.count = kept;
    // The current event becomes the note-on of velocity 0 that ends the held note; the new
    // note-on follows it with delta 0 under the same status.
    Target.Put(static_cast<unsigned char>(note));
    Target.Put(0x00);
    Target.Put(0x00);
    CountSaving(SavingP, -3, 0);
    if (Counting()) EndSustainedKey(channel, note);
}

}  // namespace

void ResetHeldNoteLists()
{
    for (HeldNoteList& list : HeldNotes) {
        list.count = -1;
        memset(list.perKey, 0, sizeof list.perKey);
    }
}

bool AnyHeldNotes()
{
    for (const HeldNoteList& list : HeldNotes) {
        if (list.count > 0) return true;
    }
    return false;
}

void ReleaseAllHeldNotes(bool firstTakesWrittenDelta)
{
    bool first = true;
    for (int channel = 0; channel < 16; ++channel) {
        HeldNoteList& list = HeldNotes[channel];
        for (int i = 1; i <= list.count; ++i) {
            WriteReleaseEvent(channel, list.notes[i], !(first && firstTakesWrittenDelta));
            first = false;
        }
        if (list.count > 0 && Counting()) EndSustainedNotes(channel);
        ClearList(list, -1);
    }
}

void ApplyNoteOffRules(int channel, int note, int velocity, bool rewritable)
{
    bool pedal = Event.channels[channel].pedalToLengths;
    // A held note-off leaves its marker in its place until the pedal's release.
    bool held = pedal && HoldBack(channel, note);
    if (!held)
        KeepOrReplace(rewritable && RuleOn(Event.row->delnoteoff), note, velocity, 0x90 | channel,
                      note, 0x00, SavingDelnoteoff, EventBytes(2) - Event.deltaBytes - 3);
    if (Counting()) CountNoteOff(channel, note, held || (!pedal && PedalHeld(channel)));
}

void ApplyNoteOnRules(int channel, int note, int velocity)
{
    // Nearly always false, so tested in one branch rather than three.
    const HeldNoteList& list = HeldNotes[channel];
    if (Event.channels[channel].pedalToLengths & (list.count >= 1) &
        (list.perKey[note & 0x7F] != 0))
        EndHeldKey(channel, note);
    KeepDataBytes(note, velocity);
    if (Counting()) CountNoteOn(channel, note);
}

void ApplySustainRule(int channel, int value)
{
    DeleteCurrentEvent(channel, SavingP, Event.statusInFile + 2);
    HeldNoteList& list = HeldNotes[channel];
    if (value < 64) {
        if (list.count >= 1) ReleaseHeldNotes(channel);
        list.count = -1;
    } else if (list.count == -1) {
        ClearList(list, 0);
    }
}
