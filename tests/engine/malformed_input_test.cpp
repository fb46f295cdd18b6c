// Damaged and unusual files: every pass ends cleanly, and what is well formed in the input
// stays well formed in the output.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

// Most tests give the bare events of a track and close it here; tracks that must lack the closing
// event, or carry damage around it, are written out in full.
Bytes WithEnd(const Bytes& events)
{
    return Concat({events, EndOfTrackEvent});
}

// No two neighbouring events share a status byte, so a conversion with no rules set has nothing to
// shorten and must give the same bytes back. The delta time 81 00 (128), the text and the SysEx
// take several bytes each, which lets a cut fall inside them.
const Bytes RichTrack = WithEnd({0x00, 0xFF, 0x03, 0x02, 'A',  'B',  0x00, 0xC0, 0x05, 0x81, 0x00,
                                 0x90, 0x3C, 0x64, 0x00, 0xB0, 0x07, 0x64, 0x10, 0xE0, 0x00, 0x40,
                                 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x10, 0x80, 0x3C, 0x40});

TEST(DamagedInput, EveryTruncationConvertsToTheSameBytesWithAnHonestLength)
{
    SetRules({});
    Bytes whole = Smf({RichTrack});
    for (size_t n = 0; n < whole.size(); ++n) {
        Bytes prefix(whole.begin(), whole.begin() + static_cast<long>(n));
        PassResults results = Convert(prefix);
        // Below four bytes the id MThd is incomplete and the file cannot be known as an SMF. From
        // four on, even a header that is cut short is accepted.
        if (n < 4) {
            EXPECT_EQ(results.filterResult, ResultNotSmf) << n;
            continue;
        }
        ASSERT_EQ(results.filterResult, ResultSuccess) << n;
        ASSERT_EQ(results.compactResult, ResultSuccess) << n;
        // 22 is the 14 bytes of the file header plus 8 for the track's id and length. With n = 10
        // all ten bytes come back; with n = 17 the three bytes of the unfinished chunk header are
        // dropped and 14 remain.
        if (n < 22) {
            // No complete track chunk header: only the file header's bytes are there.
            EXPECT_EQ(
                results.output,
                Bytes(prefix.begin(), prefix.begin() + static_cast<long>(std::min<size_t>(n, 14))))
                << n;
            continue;
        }
        // From here on no byte is lost, but the length at bytes 18 to 21, high byte first, must
        // become the number of track bytes present: 8 for n = 30.
        Bytes expected = prefix;
        size_t length = n - 22;
        expected[18] = static_cast<uint8_t>(length >> 24);
        expected[19] = static_cast<uint8_t>(length >> 16);
        expected[20] = static_cast<uint8_t>(length >> 8);
        expected[21] = static_cast<uint8_t>(length);
        EXPECT_EQ(results.output, expected) << n;
    }
}

TEST(DamagedInput, AHugeClaimedLengthCostsOnlyTheBytesThatAreThere)
{
    SetRules({"useuex", "deltext"});
    for (uint8_t status : {0xF0, 0xFF}) {
        // The length appended below, FF FF FF 7F, is 0x0FFFFFFF or 268,435,455, the largest number
        // that four groups of seven bits can hold. A meta event has a type byte before its length,
        // hence the extra 01 for FF.
        Bytes track = {0x00, status};
        if (status == 0xFF) track.push_back(0x01);
        track.insert(track.end(), {0xFF, 0xFF, 0xFF, 0x7F});
        Bytes source =
            Concat({HeaderChunk(1), {'M', 'T', 'r', 'k', 0x0F, 0xFF, 0xFF, 0xFF}, track});
        // Headers and event take 28 or 29 bytes; the filler up to 100 falls under the claimed
        // length. The checks below are upper bounds because the point is that no missing byte is
        // made up.
        source.resize(100, 0x41);
        PassResults results = Convert(source);
        EXPECT_EQ(results.filterResult, ResultSuccess);
        EXPECT_LE(results.intermediate.size(), source.size());
        EXPECT_LE(results.output.size(), source.size());
    }
}

TEST(DamagedInput, ATrackThatCannotBeReadOnIsCarriedOverAndTheNextTrackConverted)
{
    SetRules({"delmulti", "deltext"});
    Bytes repeated = WithEnd({0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x07, 0x64});
    struct Case {
        const char* name;
        Bytes damagedTrack;
        size_t verbatimFrom;  // where the track's bytes are carried over unchanged
    } cases[] = {
        {"system common status",
         {0x00, 0x90, 0x3C, 0x40, 0x10, 0xF2, 0x01, 0x02, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         5},
        {"real-time status",
         {0x00, 0x90, 0x3C, 0x40, 0x10, 0xFE, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         5},
        {"data byte at the start", {0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}, 1},
        {"data byte after a meta event",
         {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
         8},
        {"data byte after a deleted text",
         {0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
         6},
    };
    for (const Case& c : cases) {
        PassResults results = Convert(Smf({c.damagedTrack, repeated}));
        ASSERT_EQ(results.compactResult, ResultSuccess) << c.name;
        std::vector<Bytes> tracks = TrackChunksOf(results.output);
        ASSERT_EQ(tracks.size(), 2u) << c.name;
        Bytes tail(c.damagedTrack.begin() + static_cast<long>(c.verbatimFrom),
                   c.damagedTrack.end());
        ASSERT_GE(tracks[0].size(), tail.size()) << c.name;
        EXPECT_EQ(Bytes(tracks[0].end() - static_cast<long>(tail.size()), tracks[0].end()), tail)
            << c.name;
        // What the rest holds is not known: it may change the volume between the two, so the
        // repeat stays.
        EXPECT_EQ(tracks[1], repeated) << c.name;
    }
}

TEST(DamagedInput, ATrackWithoutEndOfTrackEndsWhereItsLengthSays)
{
    SetRules({"delnoteoff"});
    // With no closing event, the chunk's length alone tells where this track stops, and the output
    // must not gain such an event either.
    Bytes unterminated = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40};
    Bytes second = WithEnd({0x00, 0x91, 0x3C, 0x40, 0x10, 0x81, 0x3C, 0x40});
    PassResults results = Convert(Smf({unterminated, second}));
    std::vector<Bytes> tracks = TrackChunksOf(results.output);
    ASSERT_EQ(tracks.size(), 2u);
    // The note-off 80 3C 40 has become 3C 00, a note-on of velocity 0 that continues the status
    // 90, which saves one byte.
    EXPECT_EQ(tracks[0], (Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00}));
    EXPECT_EQ(tracks[1], WithEnd({0x00, 0x91, 0x3C, 0x40, 0x10, 0x3C, 0x00}));
}

TEST(DamagedInput, AnEventCutShortByTheEndOfTheFileKeepsTheStatusItWasReadUnder)
{
    // The last note-off comes under running status and loses its velocity to the end of the
    // file. Kept as far as it goes, it must not fall under the note-on status that the note-off
    // before it was written with.
    SetRules({"delnoteoff"});
    Bytes source = Smf({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x10, 0x3E, 0x40}});
    source.pop_back();
    EXPECT_EQ(FirstTrackData(Convert(source).output),
              (Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x10, 0x80, 0x3E}));
}

TEST(DamagedInput, ChunksOfOtherKindsAreKeptWhereTheyStand)
{
    SetRules({"delnoteoff"});
    Bytes track = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40});
    Bytes converted = TrackChunk(WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00}));
    Bytes alien = {'X', 'F', 'K', 'M', 0, 0, 0, 3, 1, 2, 3};
    // A doubled file: a second header chunk is kept too, and the track after it converted.
    Bytes header = HeaderChunk(1);
    Bytes source =
        Concat({HeaderChunk(2), alien, TrackChunk(track), header, TrackChunk(track), alien});
    EXPECT_EQ(Convert(source).output,
              Concat({HeaderChunk(2), alien, converted, header, converted, alien}));
}

TEST(DamagedInput, ALongerHeaderKeepsItsExtraBytes)
{
    SetRules({});
    // A header length of 8 puts the track at byte 16. A reader that assumed the usual 14 would
    // take AA BB for the start of a chunk id.
    Bytes source = Concat({{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0x01, 0xE0, 0xAA, 0xBB},
                           TrackChunk(RichTrack)});
    EXPECT_EQ(Convert(source).output, source);
}

TEST(DamagedInput, BytesThatAreNoChunkAreLeftOutAndTheNextTrackFound)
{
    SetRules({"delnoteoff"});
    const Bytes track = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40});
    const Bytes converted = TrackChunk(WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00}));
    // Junk between the tracks, then the padding that a MacBinary container adds after the file.
    const Bytes source = Concat({HeaderChunk(2),
                                 TrackChunk(track),
                                 {0x00, 0x1A, 'M', 0x1A},
                                 TrackChunk(track),
                                 Bytes(37, 0x00)});
    // The M in the junk begins like MTrk but is followed by 1A, so the search must give up that
    // start and still find the real id two bytes later.
    EXPECT_EQ(Convert(source).output, Concat({HeaderChunk(2), converted, converted}));
}

TEST(DamagedInput, AChunkWhoseLengthClaimsTheRestOfTheFileEndsTheReading)
{
    // With its header, the length would wrap a 32-bit position back onto the chunk itself.
    SetRules({"delmulti", "innoteoff", "p"});
    Bytes track = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40});
    // 0xFFFFFFF8 plus the 8 bytes of the chunk's own header is 0x100000000, which is 0 in 32 bits,
    // so a wrapped position would never move on.
    Bytes rest =
        Concat({{'X', 'F', 'I', 'H', 0xFF, 0xFF, 0xFF, 0xF8}, Bytes(16, 0x00), TrackChunk(track)});
    PassResults results = Convert(Concat({HeaderChunk(2), TrackChunk(track), rest}));
    ASSERT_EQ(results.compactResult, ResultSuccess);
    // What the chunk claims, all that is left of the file, stays as it is.
    EXPECT_EQ(results.output, Concat({HeaderChunk(2), TrackChunk(track), rest}));
}

TEST(DamagedInput, ATrackThatEndsWhereItsLengthSaysSwallowsNoTrackAfterIt)
{
    SetRules({"delnoteoff"});
    const Bytes next = WithEnd({0x00, 0x91, 0x3C, 0x40, 0x10, 0x81, 0x3C, 0x40});
    const Bytes nextConverted = WithEnd({0x00, 0x91, 0x3C, 0x40, 0x10, 0x3C, 0x00});
    // Bytes that cannot be taken as the start of an event are kept, while an event that began and
    // was cut short is dropped with its delta time. In the last case the text claims five bytes
    // and has one; fetching the other four would swallow the next chunk's id, MTrk.
    struct Case {
        const char* name;
        Bytes track;
        Bytes converted;
    } cases[] = {
        {"stray status byte at the end",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4}},
        {"data byte after a meta event, no channel status before",
         {0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C},
         {0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C}},
        // Read under the note-on's status, the event is cut short by the chunk's end: no
        // player reads it, and it is left out.
        {"event cut short after a meta event",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x3C},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x'}},
        {"meta event cut short",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x05, 'x'},
         {0x00, 0x90, 0x3C, 0x40}},
    };
    for (const Case& c : cases) {
        PassResults results = Convert(Smf({c.track, next, next}));
        ASSERT_EQ(results.compactResult, ResultSuccess) << c.name;
        // Comparing whole files checks the length fields too, which must shrink with what is left
        // out: from 11 to 9 in the third case.
        EXPECT_EQ(results.output, Smf({c.converted, nextConverted, nextConverted})) << c.name;
    }
}

TEST(DamagedInput, RunningStatusAfterAMetaOrSysExEventIsReadAsPlayersReadIt)
{
    // The events after the text and the SysEx continue the note-on's status; they are converted
    // like any other and written with their status byte, so that strict readers take the file.
    SetRules({"delnoteoff"});
    // The status of the source and the status last written must be kept apart. The final 41 40
    // continues the source's 80, so it is a note-off and becomes 90 41 00; read under the 90
    // written before it, it would start a note instead.
    Bytes track = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x',  0x10, 0x3C,
                           0x00, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3E, 0x40, 0x10, 0x3E, 0x00,
                           0x00, 0x80, 0x40, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x41, 0x40});
    EXPECT_EQ(ConvertedTrack(track),
              WithEnd({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x',  0x10, 0x90, 0x3C,
                       0x00, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x90, 0x3E, 0x40, 0x10, 0x3E, 0x00,
                       0x00, 0x40, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x90, 0x41, 0x00}));
    SetRules({});
    // A program change has one data byte, so 06 alone is a complete event here. Restoring its C0
    // makes the track a byte longer although no rule is on.
    EXPECT_EQ(ConvertedTrack(WithEnd({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x06})),
              WithEnd({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x01, 0x00, 0x00, 0xC0, 0x06}));
}

TEST(DamagedInput, AnEventWithAStatusByteForADataByteIsCarriedOverWithTheRestOfItsTrack)
{
    SetRules({"delmulti", "delnoteoff"});
    const Bytes next = WithEnd({0x00, 0xB1, 0x07, 0x64, 0x00, 0xB1, 0x07, 0x64});
    // The second and third look like the marks the filter pass leaves for the compact pass.
    for (uint8_t d2 : {0x90, 0x00, 0x01}) {
        Bytes tail = {0x00, 0xB0, 0xCF, d2, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
        Bytes track = Concat({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00}, tail});
        PassResults results = Convert(Smf({track, next}));
        ASSERT_EQ(results.compactResult, ResultSuccess) << int{d2};
        // The next track's repeat stays: the rest may hold anything.
        EXPECT_EQ(results.output,
                  Smf({Concat({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00}, tail}), next}))
            << int{d2};
    }
}

TEST(DamagedInput, BytesAfterTheEndOfTrackStayInTheirChunk)
{
    SetRules({"delnoteoff"});
    const Bytes track = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40});
    const Bytes converted = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00});
    // Padding inside the chunk, after its end-of-track event.
    EXPECT_EQ(Convert(Smf({Concat({track, {0, 0, 0}}), track})).output,
              Smf({Concat({converted, {0, 0, 0}}), converted}));
    // A length that leads into the middle of the next track is wrong: the track ends with its
    // end-of-track event, and the next is found right after it.
    Bytes tooLong =
        Concat({{'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size() + 5)}, track});
    // The five extra bytes cover the next chunk's MTrk and the first byte of its length, so
    // trusting the length would lose that track. The first track's length is corrected in the
    // output.
    EXPECT_EQ(Convert(Concat({HeaderChunk(2), tooLong, TrackChunk(track)})).output,
              Smf({converted, converted}));
}

TEST(ManyTracks, EveryTrackIsConvertedAndGetsItsLength)
{
    SetRules({"delnoteoff"});
    std::vector<Bytes> source(600, WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}));
    // A second note-off makes the last track three bytes longer than the others, so a length taken
    // from another track would not fit it.
    source[599] = WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x10, 0x80, 0x3E, 0x40});
    PassResults results = Convert(Smf(source));
    std::vector<Bytes> tracks = TrackChunksOf(results.output);
    ASSERT_EQ(tracks.size(), 600u);
    // Stops at the first wrong track rather than reporting up to 599 of them.
    for (size_t i = 0; i < 599; ++i)
        ASSERT_EQ(tracks[i], WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00})) << i;
    EXPECT_EQ(tracks[599], WithEnd({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x10, 0x3E, 0x00}));
}

}  // namespace
