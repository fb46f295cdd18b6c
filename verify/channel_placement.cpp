/*
 * Tells whether what was assumed about a channel from one track alone still holds when all tracks
 * sound together. The fields a track uses are gathered as channel bits in inTrack, and
 * EndTrackPlacement folds them into where, which comes to name no track, one track or several.
 * PlacementBearsOut holds the recorded assumptions against where, so it must run after the last
 * track is folded in. ResetPlacement has to come before the first, or places from an earlier check
 * would count.
 */
#include "channel_placement.h"

#include <bit>

#include "difference_text.h"

namespace {

// A field that no track uses passes too, as nothing elsewhere can then interfere.
bool OnlyIn(int where, int track)
{
    return where == NoTrack || where == track;
}

// Whether the source's placement of the channel bears out the assumption made in track.
bool BornOut(const int* where, bool struck, Assumption assumption, int track)
{
    // Events can be left out or moved only where they stand in this very track, while the other
    // field tested may be absent from the file. Differing values pass outright on a channel that
    // is never struck.
    switch (assumption) {
    case ControllersLeftOut:
        return where[ControlsField] == track;
    case ValuesDifferWhileSilent:
        return !struck || (OnlyIn(where[NotesField], track) && OnlyIn(where[PedalField], track));
    case PedalLeftOut:
        return where[PedalField] == track && OnlyIn(where[NotesField], track);
    case NoteOffsMoved:
        return where[NotesField] == track && OnlyIn(where[PedalField], track);
    case Assumptions:
        break;
    }
    return false;
}

// What differs, and why that matters where the placement does not bear out the assumption.
const char* WhatDiffers(Assumption assumption)
{
    switch (assumption) {
    case ControllersLeftOut:
        return N_("Controller or pitch-bend events of channel %s are left out of this track, but "
                  "its controllers also stand in other tracks.");
    case ValuesDifferWhileSilent:
        return N_("Controller values of channel %s differ from the source's while its notes in "
                  "this track are silent, but its notes or its pedal also stand in other tracks, "
                  "which a player merges with this one.");
    case PedalLeftOut:
        return N_("Sustain-pedal events of channel %s are left out of this track, but its notes "
                  "or its pedal also stand in other tracks, which a player merges with this one.");
    case NoteOffsMoved:
        return N_("Note-offs of channel %s are moved in this track, but its notes or its pedal "
                  "also stand in other tracks, which a player merges with this one.");
    case Assumptions:
        break;
    }
    return "";
}

}  // namespace

void EndTrackPlacement(ChannelPlacement& placement, int track)
{
    for (int field = 0; field < PlacementFields; ++field) {
        // Each step clears the lowest set bit, so 0b0101 visits channels 0 and 2.
        for (uint16_t channels = placement.inTrack[field]; channels != 0;
             channels &= channels - 1) {
            int& where = placement.where[std::countr_zero(channels)][field];
            // A second track turns the place into SeveralTracks for good: use in tracks 0 and 2
            // gives NoTrack, then 0, then SeveralTracks.
            if (where != track) where = where == NoTrack ? track : SeveralTracks;
        }
        // Left set, these bits would count the next track as using the same channels.
        placement.inTrack[field] = 0;
    }
}

void ResetPlacement(ChannelPlacement& placement)
{
    for (int channel = 0; channel < 16; ++channel) {
        for (int& where : placement.where[channel]) where = NoTrack;
        for (Place& place : placement.assumed[channel]) place = {};
        for (Place& place : placement.assumedAgain[channel]) place = {};
    }
    placement.struckChannels = 0;
    for (uint16_t& channels : placement.inTrack) channels = 0;
}

bool PlacementBearsOut(const ChannelPlacement& placement, VerifyDifference& difference)
{
    for (int channel = 0; channel < 16; ++channel) {
        const int* where = placement.where[channel];
        for (int a = 0; a < Assumptions; ++a) {
            Assumption assumption = static_cast<Assumption>(a);
            const Place& first = placement.assumed[channel][a];
            const Place& again = placement.assumedAgain[channel][a];
            if (first.track == NoTrack) continue;
            bool struck = (placement.struckChannels >> channel & 1) != 0;
            // Taken for granted in two tracks, it cannot hold in both.
            Place failed = again;
            // A lone assumption fails only if the placement contradicts it; otherwise the second
            // track's place is the one reported.
            if (failed.track == NoTrack && !BornOut(where, struck, assumption, first.track))
                failed = first;
            if (failed.track == NoTrack) continue;
            difference.track = failed.track;
            difference.tick = failed.tick;
            Tell(difference, Words(WhatDiffers(assumption), {Number(channel + 1)}));
            return false;
        }
    }
    return true;
}
