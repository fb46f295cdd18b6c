// Control changes and pitch bends: repeated values are deleted, and of the changes a channel
// gets while no note sounds on it only the last of each controller is kept, at its own time.
#include <cstring>

#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr int Unknown = 0xFF;
constexpr int PitchBendEntry = 128;

// Last value of controllers 0-127, then pitch-bend LSB and MSB; 0xFF is unknown.
unsigned char ChannelMemory[16][130];
// Target offset of the marker standing for the last deferred change of each controller and of
// the pitch bend, or -1.
int64_t PendingPositionTable[16][129];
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

bool Matches(int stored, int incoming) { return stored == incoming && incoming < 0x80; }

void Keep(int d1, int d2) {
    Target.Put(static_cast<unsigned char>(d1));
    Target.Put(static_cast<unsigned char>(d2));
}

void DeferEvent(int channel, int entry) {
    int64_t& pending = PendingPositionTable[channel][entry];
    if (pending < 0) ++PendingCount[channel];
    pending = CurrentEventPosition();
    DeleteCurrentEvent(channel);
}

void FlushDeferredEvents(int channel) {
    if (PendingCount[channel] == 0) return;
    int64_t resume = Target.Tell();
    for (int c = 0; c <= PitchBendEntry; ++c) {
        int64_t& pending = PendingPositionTable[channel][c];
        if (pending < 0) continue;
        Target.Seek(pending);
        if (c == PitchBendEntry) {
            Target.Put(static_cast<unsigned char>(0xE0 | channel));
            Target.Put(ChannelMemory[channel][128]);
            Target.Put(ChannelMemory[channel][129]);
        } else {
            if (c == 0x4F) Record.controller79Positions.push_back(pending);
            Target.Put(static_cast<unsigned char>(0xB0 | channel));
            Target.Put(static_cast<unsigned char>(c));
            Target.Put(ChannelMemory[channel][c]);
        }
        pending = -1;
    }
    PendingCount[channel] = 0;
    Target.Seek(resume);
}

bool Silent(int channel) { return SoundingNoteCount[channel] == -1; }

// Controllers whose every event matters: bank select, data increment and decrement (they step
// a parameter rather than set it), and 102-127 with the channel-mode messages.
bool AlwaysKept(int controller) {
    return controller == 0 || controller == 32 || controller == 96 || controller == 97 ||
           controller >= 102;
}

}  // namespace

void ResetControllerState() {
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

bool PedalHeld(int channel) {
    int value = ChannelMemory[channel][64];
    return value >= 64 && value < 0x80;
}

void ApplyControlChangeRules(int channel, int controller) {
    int v = Source.Get();
    if (v < 0) {
        Target.Put(static_cast<unsigned char>(controller));
        return;
    }
    if (controller >= 0x80) {
        // Not a controller number: kept as read, remembered nowhere.
        Keep(controller, v);
        return;
    }
    const TrackOptionRow& row = *Event.row;
    unsigned char* memory = ChannelMemory[channel];
    if (controller == 64) {
        if (RuleOn(row.p) && PedalMayBecomeNoteLengths(channel)) {
            ApplySustainRule(channel, v);
        } else {
            Keep(controller, v);
            if (RuleOn(row.innoteoff) && v < 64) EndSustainedNotes(channel);
        }
    } else if (controller >= 98 && controller <= 101) {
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
        Keep(controller, v);
    } else if (controller == 6 || controller == 38) {
        if (RuleOn(row.delmulti) && RepeatsMayGo(channel) && Matches(memory[controller], v) && NrpnMsb[channel] != Unknown &&
            NrpnLsb[channel] != Unknown)
            DeleteCurrentEvent(channel);
        else
            Keep(controller, v);
    } else if (AlwaysKept(controller)) {
        Keep(controller, v);
    } else if (RuleOn(row.delmulti) && RepeatsMayGo(channel) && Matches(memory[controller], v)) {
        DeleteCurrentEvent(channel);
    } else if (RuleOn(row.innoteoff) && Silent(channel) && SilentChangesMayGo(channel)) {
        DeferEvent(channel, controller);
    } else {
        // Controller 79 is also what a marker looks like: the compact pass is told this one is
        // the source's own.
        if (controller == 0x4F) Record.controller79Positions.push_back(CurrentEventPosition());
        Keep(controller, v);
    }
    memory[controller] = static_cast<unsigned char>(v);
}

void ApplyPitchBendRules(int channel, int lsb) {
    int msb = Source.Get();
    if (msb < 0) {
        Target.Put(static_cast<unsigned char>(lsb));
        return;
    }
    const TrackOptionRow& row = *Event.row;
    unsigned char* memory = ChannelMemory[channel];
    if (RuleOn(row.delmulti) && RepeatsMayGo(channel) && Matches(memory[128], lsb) && Matches(memory[129], msb))
        DeleteCurrentEvent(channel);
    else if (RuleOn(row.innoteoff) && Silent(channel) && SilentChangesMayGo(channel))
        DeferEvent(channel, PitchBendEntry);
    else
        Keep(lsb, msb);
    memory[128] = static_cast<unsigned char>(lsb);
    memory[129] = static_cast<unsigned char>(msb);
}

void CountNoteOn(int channel, int key) {
    uint16_t& struck = KeyStruck[channel][key & 0x7F];
    if (struck == UINT16_MAX) return;
    ++struck;
    if (++SoundingNoteCount[channel] == 0) FlushDeferredEvents(channel);
}

void CountNoteOff(int channel, int key, bool sustained) {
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

void EndSustainedNotes(int channel) {
    if (SustainedTotal[channel] == 0) return;
    SoundingNoteCount[channel] -= SustainedTotal[channel];
    SustainedTotal[channel] = 0;
    memset(KeySustained[channel], 0, sizeof KeySustained[channel]);
}

void EndSustainedKey(int channel, int key) {
    uint16_t& sustained = KeySustained[channel][key & 0x7F];
    SoundingNoteCount[channel] -= sustained;
    SustainedTotal[channel] -= sustained;
    sustained = 0;
}
