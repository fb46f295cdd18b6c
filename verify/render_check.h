// The proof by ear: source and result rendered with FluidSynth and a General MIDI SoundFont,
// sample by sample. Built only where FluidSynth's library was found; elsewhere every call says
// the render check is not there.
#pragma once

#include <string>

#include "verify.h"

enum RenderOutcome {
    RenderSame,         // the audio is the same to the last sample
    RenderDiffers,      // what says from which second on it is not
    RenderUnavailable,  // this program was built without FluidSynth
    RenderFailed,       // no SoundFont, or one that cannot be loaded: what says which
};

// Whether the render check was built in.
bool RenderCheckBuiltIn();

// The SoundFont to render with: named when it is not empty, else the first General MIDI
// SoundFont of the usual places that exists. Empty when there is none.
std::string FindSoundFont(const char* named);

// Renders both files side by side (44.1 kHz, 16-bit stereo, as FluidSynth renders a file) and a
// release's time after both players have ended, and compares every sample. what says what
// differs or why there is no render.
RenderOutcome RenderAlike(const char* firstPath, const char* secondPath, const char* soundFont,
                          DifferenceWords* what, int releaseMilliseconds = 5000);
