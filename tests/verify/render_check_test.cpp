// The render check against FluidSynth itself: files that play alike render alike, and a change
// a listener hears is found where it begins, in a release after the last note too.
#include <gtest/gtest.h>

#include "render_check.h"
#include "verify_test_support.h"

namespace {

struct Rendered {
    RenderOutcome outcome;
    std::string what;
};

Rendered Render(const Bytes& first, const Bytes& second, const char* soundFont = "")
{
    ScratchDir scratch;
    WriteFile(scratch / "first.mid", first);
    WriteFile(scratch / "second.mid", second);
    Rendered rendered;
    DifferenceWords what;
    rendered.outcome = RenderAlike((scratch / "first.mid").c_str(),
                                   (scratch / "second.mid").c_str(), soundFont, &what);
    rendered.what = LaidOut(what);
    return rendered;
}

// One note, then a pitch bend while its release sounds.
Bytes Tune(int velocity, bool bendInTheRelease)
{
    Bytes bend = bendInTheRelease ? PitchBend(240, 0x3000) : Bytes{};
    return Smf({Track(Concat({Program(0, 0), NoteOn(0, 69, velocity), NoteOff(480, 69), bend}))});
}

TEST(RenderCheck, FindsWhatAListenerHearsAndNothingElse)
{
    ASSERT_FALSE(FindSoundFont("").empty()) << "Debian's fluid-soundfont-gm";
    // The same notes written another way: running status and a note-on of velocity 0.
    Bytes rewritten =
        Smf({Track(Concat({Program(0, 0), NoteOn(0, 69, 100), Bytes{0x83, 0x60, 0x45, 0x00}}))});
    Rendered same = Render(Tune(100, false), rewritten);
    EXPECT_EQ(same.outcome, RenderSame) << same.what;

    Rendered louder = Render(Tune(100, false), Tune(101, false));
    EXPECT_EQ(louder.outcome, RenderDiffers);
    EXPECT_LT(louder.what, "the audio rendered by FluidSynth differs from 0.010 s on");

    // At 120 beats a minute the note ends at 0.5 s and the bend comes at 0.75 s, after the
    // last event of the other file.
    Rendered bent = Render(Tune(100, false), Tune(100, true));
    EXPECT_EQ(bent.outcome, RenderDiffers);
    EXPECT_GE(bent.what, "the audio rendered by FluidSynth differs from 0.750 s on");
    EXPECT_LT(bent.what, "the audio rendered by FluidSynth differs from 0.800 s on");
}

TEST(RenderCheck, ASoundFontThatCannotBeLoadedIsNoAnswer)
{
    Rendered rendered = Render(Tune(100, false), Tune(100, false), "/nonexistent/none.sf2");
    EXPECT_EQ(rendered.outcome, RenderFailed);
    EXPECT_EQ(rendered.what, "the SoundFont /nonexistent/none.sf2 cannot be loaded");
}

}  // namespace
