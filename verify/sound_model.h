// What sounds in one track, modelled the same way on the source and on the result of a
// conversion: which notes sound (struck, or held on by the sustain pedal after their note-off)
// and the value each controller and the pitch bend hold. The two models are compared as they
// go, in fixed tables: how many notes of each key end at the tick being read, and how many
// controller values differ.
//
// A note whose note-off comes while the pedal is down (controller 64 at 64 or more) sounds on
// until the pedal goes up or the track ends, as players hold it, even through a new strike of
// its key. Notes of one key end in the order they were struck, in both files alike, so equal
// starts and equal counts of ends at every tick mean equal notes. A note that has ended still
// sounds its release for a while, in which the changes of its channel are heard: the tick of
// each channel's last note end is kept for that.
#pragma once

#include <cstdint>

constexpr int HoldingEntries = 129;  // controllers 0-127, then the pitch bend
constexpr int PitchBendEntry = 128;
constexpr uint16_t UnsetValue = 0xFFFF;  // no event of the track has set it yet

enum Side { Source = 0, Result = 1 };

struct SoundModel {
    uint16_t holding[16][HoldingEntries];  // the pitch bend as its 14-bit value
    uint32_t struck[16][128];              // notes struck and not yet released
    uint32_t sustained[16][128];           // notes released while the pedal is down
    uint32_t sounding[16];                 // per channel, struck and sustained together
    uint32_t sustainedTotal[16];
    uint64_t sustainedKeys[16][2];  // bit per key with sustained notes
    bool pedalDown[16];
    uint16_t usedChannels;  // channels whose rows were changed since the last reset
};

struct SoundComparison {
    SoundModel model[2];
    int32_t endBalance[16][128];  // notes ending at this tick: the source's minus the result's
    int unbalanced;               // entries of endBalance other than 0
    int holdingDiffs[16];         // holding entries of the channel that differ between the files
    uint16_t differingChannels;   // bit per channel with holdingDiffs
    uint16_t changedChannels;     // bit per channel whose values changed in this tick
    uint16_t endedChannels;       // bit per channel with notes ending in this tick
    int64_t lastEnd[16];          // per channel, the tick at which a note ended last
    int64_t releaseEnd[16];       // per channel, the first tick its notes' releases do not reach
};

// Every note silent and every value unset, as at the start of a track.
void ResetSound(SoundComparison& sound);

inline void EndNotes(SoundComparison& sound, Side side, int channel, int key, uint32_t count)
{
    int32_t& balance = sound.endBalance[channel][key];
    sound.endedChannels |= static_cast<uint16_t>(1 << channel);
    int before = balance != 0;
    balance += side == Source ? static_cast<int32_t>(count) : -static_cast<int32_t>(count);
    sound.unbalanced += (balance != 0) - before;
}

inline void StrikeNote(SoundComparison& sound, Side side, int channel, int key)
{
    SoundModel& model = sound.model[side];
    model.usedChannels |= static_cast<uint16_t>(1 << channel);
    ++model.struck[channel][key];
    ++model.sounding[channel];
}

// Released notes of the key: held on by the pedal, or ended.
inline void LetGo(SoundComparison& sound, Side side, int channel, int key, uint32_t count)
{
    SoundModel& model = sound.model[side];
    if (model.pedalDown[channel]) {
        model.sustained[channel][key] += count;
        model.sustainedKeys[channel][key >> 6] |= uint64_t{1} << (key & 63);
        model.sustainedTotal[channel] += count;
    } else {
        model.sounding[channel] -= count;
        EndNotes(sound, side, channel, key, count);
    }
}

inline void ReleaseNote(SoundComparison& sound, Side side, int channel, int key)
{
    uint32_t& struck = sound.model[side].struck[channel][key];
    // A note-off for a key that does not sound changes nothing.
    if (struck == 0) return;
    --struck;
    LetGo(sound, side, channel, key, 1);
}

inline void SetHolding(SoundComparison& sound, Side side, int channel, int entry, uint16_t value)
{
    uint16_t& mine = sound.model[side].holding[channel][entry];
    uint16_t other = sound.model[1 - side].holding[channel][entry];
    int before = mine != other;
    mine = value;
    int& diffs = sound.holdingDiffs[channel];
    diffs += (value != other) - before;
    uint16_t bit = static_cast<uint16_t>(1 << channel);
    sound.differingChannels =
        static_cast<uint16_t>((sound.differingChannels & ~bit) | (diffs != 0 ? bit : 0));
    sound.changedChannels |= bit;
    sound.model[side].usedChannels |= bit;
}

// The sustain pedal at value; going up, it ends every note it held.
void SetPedal(SoundComparison& sound, Side side, int channel, int value);
// All notes off (controllers 123-127): every struck note of the channel is released.
void ReleaseAllNotes(SoundComparison& sound, Side side, int channel);
// All sound off (controller 120): every note of the channel ends, held by the pedal or not.
void SilenceChannel(SoundComparison& sound, Side side, int channel);
// Reset all controllers (121): modulation, expression, the pedals and the pitch bend go back to
// their initial values, as General MIDI players reset them.
void ResetControllers(SoundComparison& sound, Side side, int channel);
// The end of the track: whatever the pedal still holds ends there.
void EndTrackSound(SoundComparison& sound, Side side);

inline bool ChannelSounds(const SoundComparison& sound, int channel)
{
    return (sound.model[Source].sounding[channel] | sound.model[Result].sounding[channel]) != 0;
}

// Whether the release of a note that has ended on the channel still sounds at tick.
inline bool ReleaseSounds(const SoundComparison& sound, int channel, int64_t tick)
{
    return tick < sound.releaseEnd[channel];
}

// For the report: an entry whose notes end unequally at this tick (unbalanced is not 0), and
// an entry the two files hold different values in (the channel's holdingDiffs is not 0).
void FirstUnbalancedKey(const SoundComparison& sound, int& channel, int& key);
int FirstDifferingEntry(const SoundComparison& sound, int channel);
