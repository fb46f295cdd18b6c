// Where each channel's events stand in the source, and what the comparison of single tracks
// took for granted about it.
//
// The comparison reads one track of each file at a time, but a player merges the tracks by
// time: a channel's controllers in one track act on its notes in another, and its pedal holds
// its notes wherever they stand. Where the result differs from the source in a way that is
// sound only if the channel's events of some kind stand in that one track (controller events
// left out, values that differ while the track's notes of the channel are silent, pedal events
// left out, note-offs moved), the comparison notes it here. Once every track has been read, the
// source's placement of the channel must bear it out.
#pragma once

#include <cstdint>

#include "verify.h"

// The events of a channel that say where it stands.
enum PlacementField { NotesField, ControlsField, PedalField, PlacementFields };

constexpr int NoTrack = -1;
constexpr int SeveralTracks = -2;

enum Assumption {
    ControllersLeftOut,       // the channel's controllers stand in this track alone
    ValuesDifferWhileSilent,  // its notes and its pedal stand in no other track, or it has
                              // no note struck to hear the values
    PedalLeftOut,             // its pedal stands in this track alone, its notes in no other
    NoteOffsMoved,            // its notes stand in this track alone, its pedal in no other
    Assumptions
};

struct Place {
    int track = NoTrack;
    int64_t tick = -1;
};

struct ChannelPlacement {
    int where[16][PlacementFields];       // NoTrack, a track's number, or SeveralTracks
    Place assumed[16][Assumptions];       // first place each assumption was made
    Place assumedAgain[16][Assumptions];  // first place in another track, if any
    uint16_t struckChannels;              // bit per channel with a note struck in the source
    uint16_t inTrack[PlacementFields];    // bit per channel with such events in the track read
};

void ResetPlacement(ChannelPlacement& placement);

// The source's track being read holds an event of field on the channel.
inline void NoteInTrack(ChannelPlacement& placement, PlacementField field, int channel)
{
    placement.inTrack[field] |= static_cast<uint16_t>(1 << channel);
}

// After a track of the source: what it held is noted as standing in it.
void EndTrackPlacement(ChannelPlacement& placement, int track);

inline void Assume(ChannelPlacement& placement, int channel, Assumption assumption, int track,
                   int64_t tick)
{
    Place& first = placement.assumed[channel][assumption];
    if (first.track == track) return;
    Place& again = first.track == NoTrack ? first : placement.assumedAgain[channel][assumption];
    if (again.track == NoTrack) again = {track, tick};
}

// After the last track: false, with the difference, when the source's placement does not bear
// out an assumption. A pedal that the pedal rule leaves in the result is no difference: where
// note lengths cannot say what the pedal does, the rule keeps it.
bool PlacementBearsOut(const ChannelPlacement& placement, VerifyDifference& difference);
