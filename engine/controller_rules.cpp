// Control changes and pitch bends: repeated values are deleted, and of the changes a channel
// gets while no note sounds on it only the last of each controller is kept, at its own time.
#include <array>
#include <cstring>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int Unknown = 0xFF;
constexpr int PitchBendEntry = 128;

// Last value of controllers 0-127, then pitch-bend LSB and MSB; 0xFF is unknown.
unsigned char ChannelMemory[16][130];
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

// 1 when the incoming value repeats the stored one; an unknown value (0xFF) repeats nothing.
// Repeats come as the music has them, so the rules combine this with arithmetic rather than
// branches.
int Matches(int stored, int incoming)
{
    return stored == incoming;
}

// The rare paths of these rules are kept out of the way of the common ones, which run for
// nearly every event.
[[gnu::cold, gnu::noinline]] void DeferEvent(int channel, int entry)
{
    int64_t& pending = PendingPositionTable[channel][entry];
    if (pending < 0) ++PendingCount[channel];
    pending = CurrentEventPosition();
    PendingDeltaBytes[channel][entry] = Event.deltaBytes;
    DeleteCurrentEvent(channel, SavingInnoteoff, Event.statusInFile + 2);
}

// Writes the last deferred change of the entry over its marker, which is where the target is
// left.
void RestoreDeferredEvent(int channel, int entry)
{
    int64_t& pending = PendingPositionTable[channel][entry];
    Target.Seek(pending);
    unsigned char event[3] = {static_cast<unsigned char>(0xB0 | channel),
                              static_cast<unsigned char>(entry), ChannelMemory[channel][entry]};
    if (entry == PitchBendEntry) {
        event[0] = static_cast<unsigned char>(0xE0 | channel);
        event[1] = ChannelMemory[channel][128];
        event[2] = ChannelMemory[channel][129];
    } else if (entry == 0x4F && event[2] == 0) {
        event[1] = OwnController79;  // not a marker
    }
    Target.Write(event, sizeof event);
    // The marker stays an event after all: its delta time and its three bytes stay.
    CountSaving(SavingInnoteoff, -(PendingDeltaBytes[channel][entry] + 3), -1);
    pending = -1;
    --PendingCount[channel];
}

[[gnu::cold, gnu::noinline]] void FlushDeferredEvents(int channel)
{
    int64_t resume = Target.Tell();
    for (int c = 0; c <= PitchBendEntry; ++c) {
        if (PendingPositionTable[channel][c] >= 0) RestoreDeferredEvent(channel, c);
    }
    Target.Seek(resume);
}

bool Silent(int channel)
{
    return SoundingNoteCount[channel] == -1;
}

// What the rules make of a controller number.
enum class ControllerKind : unsigned char {
    Holding,          // holds a value: a repeat says nothing new
    Action,           // every event matters
    SustainPedal,     // 64
    ParameterSelect,  // RPN and NRPN numbers, 98-101
    DataEntry,        // 6 and 38: a repeat matters while no NRPN is selected
    ResetAll,         // 121, reset all controllers: kept, and what it resets is not known after
    AllNotesOff,      // 123-127: kept, and they let go of every note
};

// Action controllers are bank select, data increment and decrement (they step a parameter
// rather than set it), and 102-127 with the channel-mode messages.
constexpr ControllerKind KindOf(int controller)
{
    if (controller == 64) return ControllerKind::SustainPedal;
    if (controller >= 98 && controller <= 101) return ControllerKind::ParameterSelect;
    if (controller == 6 || controller == 38) return ControllerKind::DataEntry;
    if (controller == 121) return ControllerKind::ResetAll;
    if (controller >= 123) return ControllerKind::AllNotesOff;
    if (controller == 0 || controller == 32 || controller == 96 || controller == 97 ||
        controller >= 102)
        return ControllerKind::Action;
    return ControllerKind::Holding;
}

// Looked up rather than worked out, as every control change asks.
constexpr std::array<ControllerKind, 128> ControllerKinds = [] {
    std::array<ControllerKind, 128> kinds{};
    for (int controller = 0; controller < 128; ++controller) kinds[controller] = KindOf(controller);
    return kinds;
}();

// What reset all controllers may set back in a player, by ChannelMemory entry: 0xFF for a
// controller or the pitch bend it may reset, 0 for one it keeps. General MIDI players reset
// modulation, expression, the pedals and the pitch bend, and some players more; every player
// keeps bank select, volume, balance and pan, the sound controllers (70-79) and the effect
// depths (91-95), and the rules learn nothing from the other kinds' repeats.
constexpr std::array<unsigned char, 130> ResetMask = [] {
    std::array<unsigned char, 130> mask{};
    for (int c = 0; c < 128; ++c) {
        const bool kept = c == 7 || c == 8 || c == 10 || c == 39 || c == 40 || c == 42 ||
                          (c >= 70 && c <= 79) || (c >= 91 && c <= 95);
        if (c == 64 || (KindOf(c) == ControllerKind::Holding && !kept)) mask[c] = Unknown;
    }
    mask[PitchBendEntry] = mask[PitchBendEntry + 1] = Unknown;
    return mask;
}();

// After a reset all controllers, kept: the values it may have reset are unknown. A change of
// one of them that waits for the next note is written back where it stood, before the reset, as
// a player that does not reset it needs it. The reset lifts the sustain pedal too.
[[gnu::cold, gnu::noinline]] void ApplyResetAllControllers(int channel)
{
    unsigned char* memory = ChannelMemory[channel];
    if (PendingCount[channel] != 0) {
        const int64_t resume = Target.Tell();
        for (int entry = 0; entry <= PitchBendEntry; ++entry) {
            if (ResetMask[entry] != 0 && PendingPositionTable[channel][entry] >= 0)
                RestoreDeferredEvent(channel, entry);
        }
        Target.Seek(resume);
    }
    // Unknown is all ones.
    for (size_t entry = 0; entry < ResetMask.size(); ++entry) memory[entry] |= ResetMask[entry];
    if (Event.channels[channel].pedalToLengths)
        LiftPedalForReset(channel);
    else if (RuleOn(Event.row->innoteoff))
        EndSustainedNotes(channel);
}

}  // namespace

void ResetControllerState()
{
    memset(ChannelMemory, Unknown, sizeof ChannelMemory);
    for (auto& row : PendingPositionTable)
        for (int64_t& position : row) position = -1;
    memset(PendingCount, 0, sizeof PendingCount);
    memset(NrpnMsb, Unknown, sizeof NrpnMsb);
    memset(NrpnLsb, Unknown, sizeof NrpnLsb);
    memset(KeyStruck, 0, sizeof KeyStruck);
    memset(KeySustained, 0, sizeof KeySustained);
    memset(SustainedTotal, 0, sizeof SustainedTotal);
    for (int& count : SoundingNoteCount) count = -1;
}

bool NotesSound(int channel)
{
    return !Silent(channel);
}

bool PedalHeld(int channel)
{
    int value = ChannelMemory[channel][64];
    return value >= 64 && value < 0x80;
}

void ApplyControlChangeRules(int channel, int controller, int v)
{
    const ChannelRules& rules = Event.channels[channel];
    unsigned char* memory = ChannelMemory[channel];
    switch (ControllerKinds[controller]) {
    case ControllerKind::Holding: {
        bool repeat = rules.dropRepeats & Matches(memory[controller], v);
        if (rules.deferWhileSilent && Silent(channel) && !repeat) {
            DeferEvent(channel, controller);
        } else {
            // Controller 79 of value 0 with its status byte is also what a marker looks like.
            int written =
                controller == 0x4F && v == 0 && Event.statusWritten ? OwnController79 : controller;
            KeepOrDelete(repeat, channel, written, v, SavingDelmulti);
        }
        break;
    }
    case ControllerKind::Action:
        KeepDataBytes(controller, v);
        break;
    case ControllerKind::ResetAll:
        KeepDataBytes(controller, v);
        ApplyResetAllControllers(channel);
        break;
    case ControllerKind::AllNotesOff:
        KeepDataBytes(controller, v);
        if (rules.pedalToLengths) ApplyAllNotesOffUnderPedal(channel);
        break;
    case ControllerKind::SustainPedal:
        if (rules.pedalToLengths) {
            ApplySustainRule(channel, v);
        } else {
            KeepDataBytes(controller, v);
            // Counted notes that the pedal held end with its release.
            if (rules.countNotes && v < 64) EndSustainedNotes(channel);
        }
        break;
    case ControllerKind::ParameterSelect:
        // A new parameter: what data entry last said belongs to the old one.
        memory[6] = Unknown;
        memory[38] = Unknown;
        if (controller >= 100) {
            NrpnMsb[channel] = Unknown;
            NrpnLsb[channel] = Unknown;
        } else if (controller == 99) {
            NrpnMsb[channel] = static_cast<unsigned char>(v);
        } else {
            NrpnLsb[channel] = static_cast<unsigned char>(v);
        }
        KeepDataBytes(controller, v);
        break;
    case ControllerKind::DataEntry:
        KeepOrDelete(rules.dropRepeats & Matches(memory[controller], v) &
                         (NrpnMsb[channel] != Unknown) & (NrpnLsb[channel] != Unknown),
                     channel, controller, v, SavingDelmulti);
        break;
    }
    memory[controller] = static_cast<unsigned char>(v);
}

void ApplyPitchBendRules(int channel, int lsb, int msb)
{
    const ChannelRules& rules = Event.channels[channel];
    unsigned char* memory = ChannelMemory[channel];
    bool repeat = rules.dropRepeats & Matches(memory[128], lsb) & Matches(memory[129], msb);
    if (rules.deferWhileSilent && Silent(channel) && !repeat)
        DeferEvent(channel, PitchBendEntry);
    else
        KeepOrDelete(repeat, channel, lsb, msb, SavingDelmulti);
    memory[128] = static_cast<unsigned char>(lsb);
    memory[129] = static_cast<unsigned char>(msb);
}

void CountNoteOn(int channel, int key)
{
    uint16_t& struck = KeyStruck[channel][key & 0x7F];
    if (struck == UINT16_MAX) return;
    ++struck;
    if (++SoundingNoteCount[channel] == 0 && PendingCount[channel] != 0)
        FlushDeferredEvents(channel);
}

void CountNoteOff(int channel, int key, bool sustained)
{
    uint16_t& struck = KeyStruck[channel][key & 0x7F];
    if (struck == 0) return;  // that key is not sounding: nothing changes
    --struck;
    if (sustained && KeySustained[channel][key & 0x7F] < UINT16_MAX) {
        ++KeySustained[channel][key & 0x7F];
        ++SustainedTotal[channel];
    } else {
        --SoundingNoteCount[channel];
    }
}

void EndSustainedNotes(int channel)
{
    if (SustainedTotal[channel] == 0) return;
    SoundingNoteCount[channel] -= SustainedTotal[channel];
    SustainedTotal[channel] = 0;
    memset(KeySustained[channel], 0, sizeof KeySustained[channel]);
}

void EndSustainedKey(int channel, int key)
{
    uint16_t& sustained = KeySustained[channel][key & 0x7F];
    SoundingNoteCount[channel] -= sustained;
    SustainedTotal[channel] -= sustained;
    sustained = 0;
}
