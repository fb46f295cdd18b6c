/*
 * Builds small MIDI files from raw event bytes, converts them and compares the result byte for
 * byte, first for master volume messages and then for text meta events. SetRules and Convert share
 * engine state instead of passing it, so each test sets its rules before it converts. Convert
 * hands back the intermediate file as well as the final output: the volume tests mostly look at
 * the former, where the rewriting already shows, and the text tests mostly at the latter, where
 * deleted events have left no trace.
 */
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

Bytes WithEnd(const Bytes& events)
{
    return Concat({events, EndOfTrackEvent});
}

// The volume byte of the GS form, 0x64, lands in the high byte of the universal message and the
// low byte is 0. The length 0x07 counts the bytes after it, F7 included.
const Bytes Universal64 = {0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x64, 0xF7};
const Bytes NoteOn = {0x00, 0x90, 0x3C, 0x40};

TEST(MasterVolume, GsAndXgMessagesBecomeTheUniversalOne)
{
    SetRules({"useuex"});
    struct Case {
        const char* name;
        Bytes message;
        Bytes replaced;
    } cases[] = {
        {"GS",
         {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7},
         Universal64},
        {"GS with any checksum",
         {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x00, 0xF7},
         Universal64},
        {"XG",
         {0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x50, 0xF7},
         {0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x50, 0xF7}},
        {"GS as an escape",
         {0x00, 0xF7, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x33, 0x58, 0xF7},
         {0x00, 0xF7, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x33, 0xF7}},
    };
    for (const Case& c : cases) {
        // An event after the message shows that nothing of the longer original is left.
        Bytes source = Smf({WithEnd(Concat({c.message, NoteOn}))});
        PassResults results = Convert(source);
        EXPECT_EQ(FirstTrackData(results.intermediate), WithEnd(Concat({c.replaced, NoteOn})))
            << c.name;
        // Three bytes for the GS forms (13 become 10) and one for XG (11 become 10).
        size_t shrink = c.message.size() - c.replaced.size();
        EXPECT_EQ(results.intermediate.size(), source.size() - shrink) << c.name;
        // Offset 21 is the lowest byte of the big-endian track length, after the 14-byte header,
        // "MTrk" and three higher bytes. One byte is enough because these tracks stay far below
        // 256 bytes.
        EXPECT_EQ(results.intermediate[21], source[21] - shrink) << c.name;  // the track's length
    }
}

TEST(MasterVolume, OtherMessagesAreCopiedUnchanged)
{
    SetRules({"useuex"});
    // Near misses, each close to a message that would be replaced. The two-byte length 81 00 means
    // 128 bytes, more than the track still holds, so this case also covers an event that runs past
    // its track.
    const Bytes cases[] = {
        {0x00, 0xF0, 0x0A, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x57,
         0xF7},  // device 0x11
        {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},  // GS reset
        {0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},              // XG reset
        {0x00, 0xF0, 0x0B, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7,
         0x00},  // longer
        {0x00, 0xF0, 0x0B, 0x00, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58,
         0xF7},  // pattern later
        {0x00, 0xF0, 0x81, 0x00, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58,
         0xF7},  // two-byte length
        {0x00, 0xF0, 0x09, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0xF7},  // shorter
    };
    for (const Bytes& message : cases) {
        Bytes source = Smf({WithEnd(Concat({message, NoteOn}))});
        EXPECT_EQ(Convert(source).intermediate, source);
    }
}

TEST(MasterVolume, MessagesStayWhenTheRuleIsOff)
{
    SetRules({});
    Bytes source = Smf(
        {WithEnd({0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7})});
    EXPECT_EQ(Convert(source).output, source);
}

Bytes Meta(uint8_t type, const Bytes& data)
{
    // The length is written as one byte, so data must stay under 128 bytes: a larger value would
    // read as the start of a longer variable-length number.
    return Concat({{0x00, 0xFF, type, static_cast<uint8_t>(data.size())}, data});
}

TEST(TextEvents, AllButTheTitleAreDeletedWithTheWordsOfSongsToo)
{
    SetRules({"deltext", "dellyrics"});
    Bytes first = WithEnd(
        Concat({Meta(0x03, {'T', 'i', 't', 'l', 'e'}), Meta(0x01, {'t', 'x', 't'}), Meta(0x05, {}),
                Meta(0x02, {'c'}), Meta(0x0E, {'z'}), Meta(0x03, {'2', 'n', 'd'}),
                Meta(0x00, {0x00, 0x01}), Meta(0x0F, {'k'}), Meta(0x51, {0x07, 0xA1, 0x20}),
                Meta(0x58, {0x04, 0x02, 0x18, 0x08}), Meta(0x7F, {0x43, 0x7B})}));
    Bytes second = WithEnd(Concat({Meta(0x03, {'P', 'i', 'a', 'n', 'o'}), NoteOn}));
    PassResults results = Convert(Smf({first, second}));
    std::vector<Bytes> tracks = TrackChunksOf(results.output);
    ASSERT_EQ(tracks.size(), 2u);
    // Type 3 survives here even the second time, but not in the second track. Types 0x00 and 0x0F
    // bracket the deleted types and stay.
    EXPECT_EQ(
        tracks[0],
        WithEnd(Concat({Meta(0x03, {'T', 'i', 't', 'l', 'e'}), Meta(0x03, {'2', 'n', 'd'}),
                        Meta(0x00, {0x00, 0x01}), Meta(0x0F, {'k'}), Meta(0x51, {0x07, 0xA1, 0x20}),
                        Meta(0x58, {0x04, 0x02, 0x18, 0x08}), Meta(0x7F, {0x43, 0x7B})})));
    EXPECT_EQ(tracks[1], WithEnd(NoteOn));
    // In the intermediate file each deleted event is a marker after its own delta time.
    std::vector<Bytes> between = TrackChunksOf(results.intermediate);
    ASSERT_EQ(between.size(), 2u);
    // The nine-byte name event has become a four-byte controller 0x4F marker, which the output
    // above no longer contains.
    EXPECT_EQ(between[1], WithEnd(Concat({{0x00, 0xB0, 0x4F, 0x00}, NoteOn})));
}

TEST(TextEvents, LyricsCopyrightAndTheTextOfKaraokeStayUnlessTheirRuleIsOn)
{
    const Bytes words = Concat({Meta(0x02, {'c'}), Meta(0x05, {'l', 'a'}), Meta(0x01, {'t'})});
    const Bytes karaoke = Concat({Meta(0x01, {'@', 'K', 'M', 'I', 'D', 'I'}),
                                  Meta(0x01, {'/', 'l'}), Meta(0x05, {'l', 'a'})});
    struct Case {
        const char* name;
        Bytes track;
        Bytes kept;  // under deltext alone
    } cases[] = {
        {"a plain file keeps its lyrics and copyright", words,
         Concat({Meta(0x02, {'c'}), Meta(0x05, {'l', 'a'})})},
        // The mark may come in any track, after texts of the karaoke in another.
        {"a karaoke file keeps its text", karaoke, karaoke},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must replace the rules left by the previous round: with dellyrics still on, the
        // karaoke case would lose its lyric.
        SetRules({"deltext"});
        // This text stands in the track before the mark, so its fate can't be settled from the
        // events read up to it.
        const Bytes tail = WithEnd(Meta(0x01, {'x'}));
        const bool isKaraoke = c.track == karaoke;
        PassResults results = Convert(Smf({tail, WithEnd(c.track)}));
        std::vector<Bytes> tracks = TrackChunksOf(results.output);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0], isKaraoke ? tail : WithEnd({}));
        EXPECT_EQ(tracks[1], WithEnd(c.kept));
        EXPECT_EQ(TestEngine().KaraokeFile, isKaraoke);
        // With both rules on, even the karaoke track is emptied down to its end-of-track event.
        SetRules({"deltext", "dellyrics"});
        tracks = TrackChunksOf(Convert(Smf({tail, WithEnd(c.track)})).output);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[1], WithEnd({}));
    }
}

TEST(TextEvents, StayWhenTheRuleIsOff)
{
    SetRules({});
    Bytes source =
        Smf({WithEnd(Concat({Meta(0x01, {'a'}), Meta(0x05, {'l', 'a'}), Meta(0x06, {'m'})})),
             WithEnd(Meta(0x03, {'x'}))});
    EXPECT_EQ(Convert(source).output, source);
}

}  // namespace
