// Tracks far longer than the passes' read buffer and output window: events fall on either side
// of every buffer edge, and the output must be what the rules say, byte for byte.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

const Bytes EndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

void AppendVlq(Bytes& bytes, uint32_t value)
{
    Bytes reversed = {static_cast<uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0) reversed.push_back(static_cast<uint8_t>(0x80 | (value & 0x7F)));
    bytes.insert(bytes.end(), reversed.rbegin(), reversed.rend());
}

void Append(Bytes& bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// What both passes make of a track, written event by event: a removed event gives its delta
// time to the next event kept, and a kept event leaves out a status byte that running status
// makes redundant, except a control change's and a meta event's.
struct ConvertedTrack {
    Bytes bytes;
    uint32_t pendingDelta = 0;
    int lastStatus = 0;

    void Remove(uint32_t delta) { pendingDelta += delta; }
    void Keep(uint32_t delta, int status, const Bytes& data)
    {
        AppendVlq(bytes, pendingDelta + delta);
        pendingDelta = 0;
        bool omitted = status == lastStatus && status < 0xF0 && (status & 0xF0) != 0xB0;
        if (!omitted) bytes.push_back(static_cast<uint8_t>(status));
        lastStatus = status;
        Append(bytes, data);
    }
};

// Blocks of events whose fate under delcp, delnoteoff and delmulti is plain, varied in length
// so that over a megabyte and more every event comes to lie at every place around the edges.
// With endOfTrack false the track ends where its length says, and what it lacks is not added.
void BuildLongTrack(bool endOfTrack, Bytes& source, ConvertedTrack& converted)
{
    for (int i = 0; i < 90000; ++i) {
        uint8_t delta = static_cast<uint8_t>(i % 5);
        uint8_t key = static_cast<uint8_t>(40 + i % 30);
        Append(source, {delta, 0x90, key, 0x64});
        converted.Keep(delta, 0x90, {key, 0x64});
        if (i % 11 == 0) {
            // A note-on under running status.
            Append(source, {0x01, static_cast<uint8_t>(key + 1), 0x50});
            converted.Keep(1, 0x90, {static_cast<uint8_t>(key + 1), 0x50});
        }
        // Channel pressure goes.
        Append(source, {static_cast<uint8_t>(delta + 1), 0xD0, static_cast<uint8_t>(i & 0x7F)});
        converted.Remove(delta + 1u);
        // The note-off becomes a note-on of velocity 0; now and then after a long delta time.
        uint32_t offDelta = i % 13 == 0 ? 200u + i % 50 : 2u;
        AppendVlq(source, offDelta);
        Append(source, {0x80, key, 0x40});
        converted.Keep(offDelta, 0x90, {key, 0x00});
        // The volume changes every other block; a repeat goes.
        uint8_t volume = static_cast<uint8_t>((i / 2) & 0x7F);
        Append(source, {0x03, 0xB0, 0x07, volume});
        if (i % 2 == 1)
            converted.Remove(3);
        else
            converted.Keep(3, 0xB0, {0x07, volume});
        if (i % 17 == 0) {
            Bytes text = {0x01, 0x05, 'v', 'e', 'r', 's', 'e'};
            Append(source, Concat({{0x00, 0xFF}, text}));
            converted.Keep(0, 0xFF, text);
        }
    }
    // A channel that controls here, at the very end, and in the next track too: its repeats
    // there stay only if the survey of this track read it to the end.
    Append(source, {0x00, 0xB2, 0x07, 0x50});
    converted.Keep(0, 0xB2, {0x07, 0x50});
    if (endOfTrack) {
        Append(source, EndOfTrack);
        converted.Keep(0, 0xFF, {0x2F, 0x00});
    }
}

TEST(LongTrack, EventsOnEitherSideOfEveryBufferEdgeConvertAsTheRulesSay)
{
    SetRules({"delcp", "delnoteoff", "delmulti"});
    const Bytes next = Concat({{0x00, 0x91, 0x3C, 0x40, 0x05, 0x81, 0x3C, 0x40, 0x00, 0xB2, 0x07,
                                0x50, 0x00, 0xB2, 0x07, 0x50},
                               EndOfTrack});
    for (bool endOfTrack : {true, false}) {
        Bytes source;
        ConvertedTrack converted;
        BuildLongTrack(endOfTrack, source, converted);
        ASSERT_GT(source.size(), 4u * 256 * 1024);
        PassResults results = Convert(Smf({source, next}));
        ASSERT_EQ(results.compactResult, ResultSuccess) << endOfTrack;
        const Bytes nextConverted = Concat({{0x00, 0x91, 0x3C, 0x40, 0x05, 0x3C, 0x00, 0x00, 0xB2,
                                             0x07, 0x50, 0x00, 0xB2, 0x07, 0x50},
                                            EndOfTrack});
        EXPECT_TRUE(results.output == Smf({converted.bytes, nextConverted})) << endOfTrack;
    }
}

TEST(LongTrack, AnEventAcrossTheEdgeOfTheReadBufferIsReadWhole)
{
    SetRules({"p"});
    constexpr size_t BufferEdge = 64 * 1024;  // where the passes' first read of the file ends
    constexpr size_t TrackDataStart = 22;     // after the file's header and the track's header
    // The event across the edge is followed by a note on channel 2, whose notes stand in the
    // next track too, so that its pedal there has to stay as it is. Were anything of the event
    // across the edge lost or read twice, the reading after it would miss the note, and the
    // pedal would be turned into note lengths.
    const Bytes next = Concat({{0x00, 0xB2, 0x40, 0x7F, 0x00, 0x92, 0x3C, 0x40, 0x10, 0x82, 0x3C,
                                0x40, 0x10, 0xB2, 0x40, 0x00},
                               EndOfTrack});
    for (size_t before = 1; before <= 5; ++before) {
        size_t fill = BufferEdge - before - TrackDataStart;
        Bytes track = {0x00, 0xFF, 0x01, static_cast<uint8_t>(fill % 4)};
        track.insert(track.end(), fill % 4, 't');
        for (int i = 0; track.size() < fill; ++i)
            Append(track, {0x00, static_cast<uint8_t>(0x90 | (i & 1)), 0x3C, 0x40});
        ASSERT_EQ(track.size(), fill);
        // A control change keeps its status byte, so that the file is its own conversion.
        Append(track, {0x00, 0xB0, 0x07, 0x33, 0x00, 0x92, 0x3E, 0x40});
        for (int i = 0; i < 40; ++i)
            Append(track, {0x00, static_cast<uint8_t>(0x91 - (i & 1)), 0x3E, 0x40});
        Append(track, EndOfTrack);
        Bytes source = Smf({track, next});
        EXPECT_TRUE(Convert(source).output == source) << before;
    }
}

TEST(LongTrack, WithEveryRuleOffItComesOutByteForByte)
{
    SetRules({});
    // Every class of event, under running status where the compact pass would use it too, and
    // delta times not in their shortest form.
    const Bytes events = {0x00, 0xFF, 0x01, 0x03, 'a',  'b',  'c',  0x80, 0x00, 0xC0, 0x05, 0x81,
                          0x80, 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0x64,
                          0x00, 0x07, 0x63, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xA0, 0x3C, 0x10, 0x00,
                          0xD0, 0x22, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,
                          0x05, 0x99, 0x24, 0x64, 0x07, 0x89, 0x24, 0x00};
    Bytes track;
    while (track.size() < 3 * 256 * 1024) Append(track, events);
    Append(track, EndOfTrack);
    Bytes source = Smf({track, track});
    PassResults results = Convert(source);
    EXPECT_TRUE(results.intermediate == source);
    EXPECT_TRUE(results.output == source);
}

TEST(LongTrack, ADeltaTimeLongerThanTheWindowIsShortenedAndWhatFollowsLandsInPlace)
{
    SetRules({"delcp"});
    // The channel pressure goes, and its delta time joins that of the note-on after it, which
    // is written with more continuation bytes than the output window holds: the compact pass
    // writes it again in one byte, before its window, and goes on writing there.
    Bytes track = {0x05, 0xD0, 0x20};
    track.insert(track.end(), 300000, 0x80);
    Append(track, {0x00, 0x90, 0x3C, 0x40});
    Bytes expected = {0x05, 0x90, 0x3C, 0x40};
    for (int i = 0; i < 120000; ++i) {
        uint8_t key = static_cast<uint8_t>(40 + i % 40);
        Append(track, {0x00, 0x90, key, 0x40});
        Append(expected, {0x00, key, 0x40});
    }
    Append(track, EndOfTrack);
    Append(expected, EndOfTrack);
    PassResults results = Convert(Smf({track}));
    ASSERT_EQ(results.compactResult, ResultSuccess);
    EXPECT_TRUE(results.output == Smf({expected}));
}

}  // namespace
