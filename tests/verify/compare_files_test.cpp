// Two files made by anyone: the same music however each is written, and every difference a
// player hears found, in either order of the files.
#include <gtest/gtest.h>

#include "verify_test_support.h"

namespace {

// A held note and a volume change while it sounds, the sustain pedal holding a second note.
const Bytes Plain = Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100),
                                       Control(48, 7, 90), NoteOff(48, 60), Control(0, 64, 127),
                                       NoteOn(0, 64, 90), NoteOff(10, 64), Control(86, 64, 0)}))});

// Both members hold complete MIDI files in memory. The name reaches the test log through
// SCOPED_TRACE, which is how a failure tells the pair it came from.
struct Pair {
    const char* name;
    Bytes first;
    Bytes second;
};

// Sameness must not depend on which file comes first, so each pair has to give VerifySame in both
// orders.
TEST(CompareFiles, EncodingsThatPlayAlikeAreTheSameMusic)
{
    // In the first pair 0x30 is 48 ticks and 0x5A is volume 90. The rewritten file has no pedal:
    // key 64 is let go after 10 ticks and the pedal 86 later, so the note is written with a length
    // of 96, or 0x60. In the second pair volume 20 stands only from tick 6048 to 6058, long after
    // the note-off at 48, and both files strike the next note at 6068 with volume 80. In the third
    // the values 0x64 and 0x50 pass unchanged into the Universal messages.
    const Pair cases[] = {
        {"running status and note-ons of velocity 0 for note-offs, the pedal as a note length",
         Plain,
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100),
                            Bytes{0x30, 0xB0, 0x07, 0x5A}, Bytes{0x30, 0x90, 0x3C, 0x00},
                            Bytes{0x00, 0x40, 0x5A}, Bytes{0x60, 0x40, 0x00}}))})},
        {"a repeated value and changes of a silent channel that no release reaches",
         Smf({Track(Concat({Control(0, 7, 100), Control(0, 7, 100), NoteOn(0, 60, 100),
                            NoteOff(48, 60), Control(6000, 7, 20), Control(10, 7, 80),
                            NoteOn(10, 62, 1), NoteOff(10, 62)}))}),
         Smf({Track(Concat({Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(48, 60),
                            Control(6020, 7, 80), NoteOn(0, 62, 1), NoteOff(10, 62)}))})},
        {"a GS and an XG master volume and the Universal messages useuex writes for them",
         Smf({Track(Concat({SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7}),
                            SysEx(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x50, 0xF7}),
                            NoteOn(0, 60, 100), NoteOff(10, 60)}))}),
         Smf({Track(Concat({SysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7}),
                            SysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7}),
                            NoteOn(0, 60, 100), NoteOff(10, 60)}))})},
        {"data entry repeated while a non-registered parameter is selected",
         Smf({Track(Concat({Control(0, 99, 1), Control(0, 98, 8), Control(0, 6, 64),
                            Control(0, 6, 64), NoteOn(0, 60, 1), NoteOff(5, 60)}))}),
         Smf({Track(Concat({Control(0, 99, 1), Control(0, 98, 8), Control(0, 6, 64),
                            NoteOn(0, 60, 1), NoteOff(5, 60)}))})},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool swapped : {false, true}) {
            Verdict verdict = swapped ? Compare(c.second, c.first) : Compare(c.first, c.second);
            EXPECT_EQ(verdict.result, VerifySame)
                << (swapped ? "swapped: " : "") << "track " << verdict.difference.track << ", tick "
                << verdict.difference.tick << ": " << verdict.difference.what;
        }
    }
}

// The result must be VerifyDiffers itself: accepting anything but VerifySame would let a file that
// could not be read pass for a difference found.
TEST(CompareFiles, WhatAPlayerHearsDiffersEitherWay)
{
    // The pitch bend moves 100 ticks after the note-off and is back at its centre, 0x2000, another
    // 100 later, so both files strike key 62 at tick 680 in the same state and only the release
    // tells them apart. In the pedal pair key 60 is struck at 0 and again at 20 with the pedal
    // down until 40; notes of 0 to 20 and 20 to 40 do not say the same, because the pedal still
    // holds the first strike when the second begins. The master volumes are one step apart, 0x64
    // and 0x63.
    const Pair cases[] = {
        {"a velocity", Plain,
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 101),
                            Control(48, 7, 90), NoteOff(48, 60), Control(0, 64, 127),
                            NoteOn(0, 64, 90), NoteOff(10, 64), Control(86, 64, 0)}))})},
        {"channel pressure left out",
         Smf({Track(Concat({NoteOn(0, 60, 100), ChannelPressure(10, 40), NoteOff(10, 60)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(20, 60)}))})},
        {"a change while a release still sounds",
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), PitchBend(100, 0x3000),
                            PitchBend(100, 0x2000), NoteOn(0, 62, 1), NoteOff(10, 62)}))}),
         Smf({Track(Concat(
             {NoteOn(0, 60, 100), NoteOff(480, 60), NoteOn(200, 62, 1), NoteOff(10, 62)}))})},
        {"a pedalled note ended at the second strike of its key",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOff(10, 60),
                            NoteOn(10, 60, 80), NoteOff(10, 60), Control(10, 64, 0)}))}),
         Smf({Track(
             Concat({NoteOn(0, 60, 100), NoteOff(20, 60), NoteOn(0, 60, 80), NoteOff(20, 60)}))})},
        {"a text event", Smf({Track(Meta(0, 0x01, {'a'}))}), Smf({Track(Meta(0, 0x01, {'b'}))})},
        {"a master volume of another value",
         Smf({Track(SysEx(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7}))}),
         Smf({Track(SysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x63, 0xF7}))})},
        {"system exclusive messages of other lengths", Smf({Track(SysEx(0, {0x7E, 0x7F, 0xF7}))}),
         Smf({Track(SysEx(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}))})},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare(c.first, c.second).result, VerifyDiffers);
        // Neither file is made from the other here, so wording that fits only the check of a
        // conversion would mislead.
        Verdict swapped = Compare(c.second, c.first);
        EXPECT_EQ(swapped.result, VerifyDiffers);
        // The words name the files as the first and the second.
        for (const char* word : {"source", "result"})
            EXPECT_EQ(swapped.difference.what.find(word), std::string::npos)
                << swapped.difference.what;
    }
}

// Music that cannot be read to its end is neither the same nor different, so damage on either side
// has to give an answer of its own.
TEST(CompareFiles, ADamagedFileOnEitherSideCannotBeChecked)
{
    // Five bytes are the end-of-track event, 00 FF 2F 00, and the value byte of the last pedal
    // change before it, so the track breaks off inside an event.
    const Bytes cut = Bytes(Plain.begin(), Plain.end() - 5);
    for (auto [first, second] : {std::pair{cut, Plain}, {Plain, cut}}) {
        Verdict verdict = Compare(first, second);
        EXPECT_EQ(verdict.result, VerifyUncheckable);
        EXPECT_NE(verdict.difference.what.find("cannot be read from here"), std::string::npos)
            << verdict.difference.what;
    }
    // A bare RIFF chunk header of length 0 holds no MIDI data; it must not be taken for a piece
    // without notes.
    EXPECT_EQ(Compare(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, Plain).result, VerifyUncheckable);
}

}  // namespace
