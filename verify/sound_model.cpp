/*
 * Applies the events that affect a whole channel or track to one side's model, and finds which
 * entry to name when the sides disagree. Notes that end go through EndNotes, which adds for the
 * source and subtracts for the result, so a key balances once both sides have ended as many.
 * ResetSound clears only channels marked in usedChannels, so Verify marks all 16 before the first
 * reset.
 */
#include "sound_model.h"

#include <bit>
#include <cstring>

namespace {

// Visits only keys whose bit is set, lowest first: bit 6 of word 1 is key 70.
void EndSustainedNotes(SoundComparison& sound, Side side, int channel)
{
    SoundModel& model = sound.model[side];
    if (model.sustainedTotal[channel] == 0) return;
    for (int word = 0; word < 2; ++word) {
        for (uint64_t keys = model.sustainedKeys[channel][word]; keys != 0; keys &= keys - 1) {
            int key = word * 64 + std::countr_zero(keys);
            EndNotes(sound, side, channel, key, model.sustained[channel][key]);
            model.sustained[channel][key] = 0;
        }
        model.sustainedKeys[channel][word] = 0;
    }
    // EndNotes leaves sounding alone, so the count is lowered here.
    model.sounding[channel] -= model.sustainedTotal[channel];
    model.sustainedTotal[channel] = 0;
}

}  // namespace

// Leaves endBalance and unbalanced as they are: a track is followed by another only when its last
// tick finished with unbalanced at 0.
void ResetSound(SoundComparison& sound)
{
    for (SoundModel& model : sound.model) {
        for (int channel = 0; channel < 16; ++channel) {
            if ((model.usedChannels >> channel & 1) == 0) continue;
            // Bytes of 0xFF make every 16-bit entry UnsetValue.
            memset(model.holding[channel], 0xFF, sizeof model.holding[channel]);
            memset(model.struck[channel], 0, sizeof model.struck[channel]);
            memset(model.sustained[channel], 0, sizeof model.sustained[channel]);
            model.sustainedKeys[channel][0] = model.sustainedKeys[channel][1] = 0;
            model.sounding[channel] = 0;
            model.sustainedTotal[channel] = 0;
            model.pedalDown[channel] = false;
        }
        model.usedChannels = 0;
    }
    memset(sound.holdingDiffs, 0, sizeof sound.holdingDiffs);
    sound.differingChannels = 0;
    sound.changedChannels = 0;
    sound.endedChannels = 0;
    for (int channel = 0; channel < 16; ++channel) {
        // With this value ReleaseSounds is false until a note has ended on the channel.
        sound.lastEnd[channel] = INT64_MIN;
        sound.releaseEnd[channel] = INT64_MIN;
    }
}

void SetPedal(SoundComparison& sound, Side side, int channel, int value)
{
    SoundModel& model = sound.model[side];
    model.usedChannels |= static_cast<uint16_t>(1 << channel);
    bool down = value >= 64;
    // 63 ends the held notes; 64, or a repeated pedal-down, keeps them.
    if (!down) EndSustainedNotes(sound, side, channel);
    model.pedalDown[channel] = down;
}

void ReleaseAllNotes(SoundComparison& sound, Side side, int channel)
{
    SoundModel& model = sound.model[side];
    for (int key = 0; key < 128; ++key) {
        uint32_t struck = model.struck[channel][key];
        if (struck == 0) continue;
        // LetGo does not touch struck; with the pedal down it moves the count to sustained.
        model.struck[channel][key] = 0;
        LetGo(sound, side, channel, key, struck);
    }
}

void SilenceChannel(SoundComparison& sound, Side side, int channel)
{
    SoundModel& model = sound.model[side];
    EndSustainedNotes(sound, side, channel);
    for (int key = 0; key < 128; ++key) {
        if (uint32_t struck = model.struck[channel][key]) {
            EndNotes(sound, side, channel, key, struck);
            model.struck[channel][key] = 0;
        }
    }
    // With two notes struck and one sustained, the count went from 3 to 2 above; the struck ones
    // go here.
    model.sounding[channel] = 0;
}

void ResetControllers(SoundComparison& sound, Side side, int channel)
{
    SetHolding(sound, side, channel, 1, 0);     // modulation
    SetHolding(sound, side, channel, 11, 127);  // expression
    for (int pedal = 65; pedal <= 67; ++pedal) SetHolding(sound, side, channel, pedal, 0);
    SetHolding(sound, side, channel, PitchBendEntry, 0x2000);
    // The pedal lives in pedalDown, not in holding.
    SetPedal(sound, side, channel, 0);
}

void EndTrackSound(SoundComparison& sound, Side side)
{
    for (int channel = 0; channel < 16; ++channel) EndSustainedNotes(sound, side, channel);
}

void FirstUnbalancedKey(const SoundComparison& sound, int& channel, int& key)
{
    for (channel = 0; channel < 16; ++channel) {
        for (key = 0; key < 128; ++key) {
            if (sound.endBalance[channel][key] != 0) return;
        }
    }
    // Also a valid answer, so callers check unbalanced first.
    channel = key = 0;
}

int FirstDifferingEntry(const SoundComparison& sound, int channel)
{
    for (int entry = 0; entry < HoldingEntries; ++entry) {
        if (sound.model[Source].holding[channel][entry] !=
            sound.model[Result].holding[channel][entry])
            return entry;
    }
    return 0;
}
