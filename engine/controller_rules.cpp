// Control changes and pitch bends: repeated values are deleted, and of the changes a channel
// gets while no note sounds on it only the last of each controller is kept, at its own time.
#include <array>
#include <cstring>

#include "filter_frame.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int Unknown = 0xFF;
constexpr int PitchBendEntry = 128;

// 1 when the incoming value repeats the stored one; an unknown value (0xFF) repeats nothing.
// Repeats come as the music has them, so the rules combine this with arithmetic rather than
// branches.
int Matches(int stored, int incoming)
{
    return stored == incoming;
}

// The rare paths of these rules are kept out of the way of the common ones, which run for
// nearly every event.
[[gnu::cold, gnu::noinline]] void DeferEvent(EngineState& e, int channel, int entry)
{
    int64_t& pending = e.PendingPositionTable[channel][entry];
    if (pending < 0) ++e.PendingCount[channel];
    pending = CurrentEventPosition(e);
    e.PendingDeltaBytes[channel][entry] = e.Event.deltaBytes;
    DeleteCurrentEvent(e, channel, SavingInnoteoff, e.Event.statusInFile + 2);
}

// Writes the last deferred change of the entry over its marker, which is where the target is
// left.
void RestoreDeferredEvent(EngineState& e, int channel, int entry)
{
    int64_t& pending = e.PendingPositionTable[channel][entry];
    e.Target.Seek(pending);
    unsigned char event[3] = {static_cast<unsigned char>(0xB0 | channel),
                              static_cast<unsigned char>(entry), e.ChannelMemory[channel][entry]};
    if (entry == PitchBendEntry) {
        event[0] = static_cast<unsigned char>(0xE0 | channel);
        event[1] = e.ChannelMemory[channel][128];
        event[2] = e.ChannelMemory[channel][129];
    } else if (entry == 0x4F && event[2] == 0) {
        event[1] = OwnController79;  // not a marker
    }
    e.Target.Write(event, sizeof event);
    unsigned char* written = e.WrittenMemory[channel];
    if (entry == PitchBendEntry) {
        written[128] = e.ChannelMemory[channel][128];
        written[129] = e.ChannelMemory[channel][129];
    } else {
        written[entry] = e.ChannelMemory[channel][entry];
    }
    // The marker stays an event after all: its delta time and its three bytes stay.
    CountSaving(e, SavingInnoteoff, -(e.PendingDeltaBytes[channel][entry] + 3), -1);
    pending = -1;
    --e.PendingCount[channel];
}

// A change that waited and now only says again what the output has in force stays deleted
// when repeats go, as the same rules would delete it from the result.
bool RepeatsWritten(const EngineState& e, int channel, int entry)
{
    const unsigned char* read = e.ChannelMemory[channel];
    const unsigned char* written = e.WrittenMemory[channel];
    if (!e.Event.channels[channel].dropRepeats) return false;
    if (entry == PitchBendEntry)
        return read[128] != Unknown && read[128] == written[128] && read[129] == written[129];
    return read[entry] != Unknown && read[entry] == written[entry];
}

[[gnu::cold, gnu::noinline]] void FlushDeferredEvents(EngineState& e, int channel)
{
    int64_t resume = e.Target.Tell();
    for (int c = 0; c <= PitchBendEntry; ++c) {
        if (e.PendingPositionTable[channel][c] < 0) continue;
        if (RepeatsWritten(e, channel, c)) {
            e.PendingPositionTable[channel][c] = -1;
            --e.PendingCount[channel];
            continue;
        }
        RestoreDeferredEvent(e, channel, c);
    }
    e.Target.Seek(resume);
}

bool Silent(EngineState& e, int channel)
{
    return e.SoundingNoteCount[channel] == -1;
}

// True where no voice of the channel can hear a change: no note sounds, and those that ended
// have died away.
bool Unheard(EngineState& e, int channel)
{
    return Silent(e, channel) && e.Event.tick >= e.ReleaseEnd[channel];
}

// The channel's last sounding note has ended now.
[[gnu::cold, gnu::noinline]] void NotesEnded(EngineState& e, int channel)
{
    e.ReleaseEnd[channel] = ReleaseEndTick(e, e.Event.tick);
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
// modulation, expression, the pedals and the pitch bend; some reset volume and pan too (a
// software synthesizer sets them back to its own defaults), so every controller that holds a
// value is unknown after a reset, and the rules learn nothing from the other kinds' repeats.
constexpr std::array<unsigned char, 130> ResetMask = [] {
    std::array<unsigned char, 130> mask{};
    for (int c = 0; c < 128; ++c) {
        if (c == 64 || KindOf(c) == ControllerKind::Holding) mask[c] = Unknown;
    }
    mask[PitchBendEntry] = mask[PitchBendEntry + 1] = Unknown;
    return mask;
}();

// After a reset all controllers, kept: the values it may have reset are unknown. A change of
// one of them that waits for the next note is written back where it stood, before the reset, as
// a player that does not reset it needs it. The reset lifts the sustain pedal too.
[[gnu::cold, gnu::noinline]] void ApplyResetAllControllers(EngineState& e, int channel)
{
    unsigned char* memory = e.ChannelMemory[channel];
    if (e.PendingCount[channel] != 0) {
        const int64_t resume = e.Target.Tell();
        for (int entry = 0; entry <= PitchBendEntry; ++entry) {
            if (ResetMask[entry] != 0 && e.PendingPositionTable[channel][entry] >= 0)
                RestoreDeferredEvent(e, channel, entry);
        }
        e.Target.Seek(resume);
    }
    // Unknown is all ones.
    for (size_t entry = 0; entry < ResetMask.size(); ++entry) {
        memory[entry] |= ResetMask[entry];
        e.WrittenMemory[channel][entry] |= ResetMask[entry];
    }
    if (e.Event.channels[channel].pedalToLengths)
        LiftPedalForReset(e, channel);
    else if (RuleOn(e.Event.row->innoteoff))
        EndSustainedNotes(e, channel);
}

}  // namespace

void ResetControllerState(EngineState& e)
{
    memset(e.ChannelMemory, Unknown, sizeof e.ChannelMemory);
    memset(e.WrittenMemory, Unknown, sizeof e.WrittenMemory);
    for (auto& row : e.PendingPositionTable)
        for (int64_t& position : row) position = -1;
    memset(e.PendingCount, 0, sizeof e.PendingCount);
    memset(e.NrpnMsb, Unknown, sizeof e.NrpnMsb);
    memset(e.NrpnLsb, Unknown, sizeof e.NrpnLsb);
    memset(e.KeyStruck, 0, sizeof e.KeyStruck);
    memset(e.KeySustained, 0, sizeof e.KeySustained);
    memset(e.SustainedTotal, 0, sizeof e.SustainedTotal);
    for (int& count : e.SoundingNoteCount) count = -1;
    memset(e.ReleaseEnd, 0, sizeof e.ReleaseEnd);
}

void RestoreAllDeferredEvents(EngineState& e)
{
    for (int channel = 0; channel < 16; ++channel) {
        if (e.PendingCount[channel] != 0) FlushDeferredEvents(e, channel);
    }
}

bool NotesSound(EngineState& e, int channel)
{
    return !Silent(e, channel);
}

bool PedalHeld(EngineState& e, int channel)
{
    int value = e.ChannelMemory[channel][64];
    return value >= 64 && value < 0x80;
}

void ApplyControlChangeRules(EngineState& e, int channel, int controller, int v)
{
    const ChannelRules& rules = e.Event.channels[channel];
    unsigned char* memory = e.ChannelMemory[channel];
    switch (ControllerKinds[controller]) {
    case ControllerKind::Holding: {
        bool repeat = rules.dropRepeats & Matches(memory[controller], v);
        if (rules.deferWhileSilent && !repeat && Unheard(e, channel)) {
            DeferEvent(e, channel, controller);
        } else {
            // Controller 79 of value 0 with its status byte is also what a marker looks like.
            int written = controller == 0x4F && v == 0 && e.Event.statusWritten ? OwnController79
                                                                                : controller;
            KeepOrDelete(e, repeat, channel, written, v, SavingDelmulti);
            // A repeat that goes may repeat a change that still waits, not what is written.
            if (!repeat) e.WrittenMemory[channel][controller] = static_cast<unsigned char>(v);
        }
        break;
    }
    case ControllerKind::Action:
        KeepDataBytes(e, controller, v);
        break;
    case ControllerKind::ResetAll:
        KeepDataBytes(e, controller, v);
        ApplyResetAllControllers(e, channel);
        break;
    case ControllerKind::AllNotesOff:
        KeepDataBytes(e, controller, v);
        if (rules.pedalToLengths) ApplyAllNotesOffUnderPedal(e, channel);
        break;
    case ControllerKind::SustainPedal:
        if (rules.pedalToLengths) {
            ApplySustainRule(e, channel, v);
        } else {
            KeepDataBytes(e, controller, v);
            // Counted notes that the pedal held end with its release.
            if (rules.countNotes && v < 64) EndSustainedNotes(e, channel);
            ApplyKeptPedal(e, channel, v);
        }
        break;
    case ControllerKind::ParameterSelect:
        // A new parameter: what data entry last said belongs to the old one.
        memory[6] = Unknown;
        memory[38] = Unknown;
        if (controller >= 100) {
            e.NrpnMsb[channel] = Unknown;
            e.NrpnLsb[channel] = Unknown;
        } else if (controller == 99) {
            e.NrpnMsb[channel] = static_cast<unsigned char>(v);
        } else {
            e.NrpnLsb[channel] = static_cast<unsigned char>(v);
        }
        KeepDataBytes(e, controller, v);
        break;
    case ControllerKind::DataEntry:
        KeepOrDelete(e,
                     rules.dropRepeats & Matches(memory[controller], v) &
                         (e.NrpnMsb[channel] != Unknown) & (e.NrpnLsb[channel] != Unknown),
                     channel, controller, v, SavingDelmulti);
        break;
    }
    memory[controller] = static_cast<unsigned char>(v);
}

void ApplyPitchBendRules(EngineState& e, int channel, int lsb, int msb)
{
    const ChannelRules& rules = e.Event.channels[channel];
    unsigned char* memory = e.ChannelMemory[channel];
    bool repeat = rules.dropRepeats & Matches(memory[128], lsb) & Matches(memory[129], msb);
    if (rules.deferWhileSilent && !repeat && Unheard(e, channel)) {
        DeferEvent(e, channel, PitchBendEntry);
    } else {
        KeepOrDelete(e, repeat, channel, lsb, msb, SavingDelmulti);
        if (!repeat) {
            e.WrittenMemory[channel][128] = static_cast<unsigned char>(lsb);
            e.WrittenMemory[channel][129] = static_cast<unsigned char>(msb);
        }
    }
    memory[128] = static_cast<unsigned char>(lsb);
    memory[129] = static_cast<unsigned char>(msb);
}

void CountNoteOn(EngineState& e, int channel, int key)
{
    uint16_t& struck = e.KeyStruck[channel][key & 0x7F];
    if (struck == UINT16_MAX) return;
    ++struck;
    if (++e.SoundingNoteCount[channel] == 0 && e.PendingCount[channel] != 0)
        FlushDeferredEvents(e, channel);
}

void CountNoteOff(EngineState& e, int channel, int key, bool sustained)
{
    uint16_t& struck = e.KeyStruck[channel][key & 0x7F];
    if (struck == 0) return;  // that key is not sounding: nothing changes
    --struck;
    if (sustained && e.KeySustained[channel][key & 0x7F] < UINT16_MAX) {
        ++e.KeySustained[channel][key & 0x7F];
        ++e.SustainedTotal[channel];
    } else if (--e.SoundingNoteCount[channel] == -1) {
        NotesEnded(e, channel);
    }
}

void EndSustainedNotes(EngineState& e, int channel)
{
    if (e.SustainedTotal[channel] == 0) return;
    e.SoundingNoteCount[channel] -= e.SustainedTotal[channel];
    e.SustainedTotal[channel] = 0;
    memset(e.KeySustained[channel], 0, sizeof e.KeySustained[channel]);
    if (Silent(e, channel)) NotesEnded(e, channel);
}
