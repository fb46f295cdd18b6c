// "velkor compare A B": whether two MIDI files, made by anyone, are the same music.
#pragma once

#include <string>

struct CompareRequest {
    std::string first, second;  // the paths as the user gave them
    bool json = false;
    bool quiet = false;     // the exit status alone
    bool render = false;    // --verify=render: the audio must be the same as well
    std::string soundFont;  // --soundfont=FILE; empty: one found in the usual places
};

// Reads both files side by side as players would and tells the first difference a listener
// could hear; encodings that play alike (running status, note-off forms, the pedal against note
// lengths, repeated values, changes no voice hears) are no difference. Loads the settings for
// the release time. Gives the exit status: 0 the same music, 1 different, 2 when a file cannot
// be read (or the render check cannot be made).
int RunCompareCommand(const CompareRequest& request);
