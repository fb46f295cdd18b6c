/*
 * Drives the variable-length-quantity routines, the track table and the target's windowed output
 * directly, without running a whole pass. Each test hands WithStreams an input and a lambda; the
 * lambda calls the routines on the open streams, and the test compares the bytes that reached the
 * output file. The engine behind TestEngine is shared, so tests that look at the track table reset
 * it first. Its state is also read after the streams are closed, as with the end-of-input flag.
 */
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "smf_stream.h"

namespace {

// Runs fn with the source reading input and returns what it wrote to the target.
template <typename Fn>
Bytes WithStreams(const Bytes& input, Fn fn)
{
    ScratchDir scratch;
    WriteFile((scratch / "in"), input);
    EXPECT_TRUE(OpenSource(TestEngine(), (scratch / "in").c_str()));
    EXPECT_TRUE(OpenTarget(TestEngine(), (scratch / "out").c_str()));
    fn();
    CloseSource(TestEngine());
    // The target has to be closed before the file is read back, since bytes may still be waiting
    // in its window.
    EXPECT_TRUE(TestEngine().Target.Close(false));
    return ReadFile((scratch / "out"));
}

TEST(VariableLengthQuantity, IsWrittenInTheFewestBytes)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    } cases[] = {
        {0x00, {0x00}},
        {0x40, {0x40}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithStreams({}, [&] { WriteVlq(TestEngine(), c.value); }), c.bytes)
            << std::hex << c.value;
    }
}

TEST(VariableLengthQuantity, CopyWritesOnlyTheBytesAfterTheFirst)
{
    uint32_t value = 0;
    // The first byte is passed in as already read. 0x81 has its continuation bit set, so 0x00 is
    // read and copied, giving (1 << 7) + 0 = 0x80; 0x55 stays unread.
    Bytes written = WithStreams({0x00, 0x55}, [&] { value = CopyVlq(TestEngine(), 0x81); });
    EXPECT_EQ(value, 0x80u);
    EXPECT_EQ(written, Bytes{0x00});

    // 0x40 has no continuation bit and is the whole value, so nothing is read or written.
    written = WithStreams({0x55}, [&] { value = CopyVlq(TestEngine(), 0x40); });
    EXPECT_EQ(value, 0x40u);
    EXPECT_TRUE(written.empty());
}

TEST(VariableLengthQuantity, CopyStopsAtTheEndOfTheInput)
{
    uint32_t value = 0;
    Bytes written = WithStreams({0x81, 0x82}, [&] { value = CopyVlq(TestEngine(), 0xFF); });
    EXPECT_EQ(written, (Bytes{0x81, 0x82}));
    // 0x82 still asks for another byte when the input runs out; the value is what the seven-bit
    // groups gave so far, 0x1FC082.
    EXPECT_EQ(value, (((0x7Fu << 7) + 1) << 7) + 2);
    EXPECT_TRUE(TestEngine().Source.endOfInput);
}

TEST(TrackChunk, BeginCopiesIdAndLengthAndRecordsTheLengthField)
{
    ResetTrackTable(TestEngine());
    Bytes written = WithStreams({'M', 'T', 'r', 'k', 0, 0, 0, 0x0A, 0x00}, [&] {
        TestEngine().Target.Put(0x11);  // something before the chunk
        EXPECT_TRUE(BeginTrack(TestEngine()));
    });
    EXPECT_EQ(written, (Bytes{0x11, 'M', 'T', 'r', 'k', 0, 0, 0, 0x0A}));
    // One byte before the chunk and four of its id put the length field at offset 5.
    EXPECT_EQ(TestEngine().Tracks.TrackTable[0].lengthFieldPosition, 5);
    EXPECT_TRUE(TestEngine().Tracks.trackOpen);
}

TEST(TrackChunk, BeginFindsNoTrackAtTheEndOrInAShortRest)
{
    // Six bytes are too few for the eight of a chunk header, so not even the id is copied.
    for (const Bytes& input : {Bytes{}, Bytes{'M', 'T', 'r', 'k', 0, 0}}) {
        ResetTrackTable(TestEngine());
        Bytes written = WithStreams(input, [&] { EXPECT_FALSE(BeginTrack(TestEngine())); });
        EXPECT_TRUE(written.empty());
        EXPECT_FALSE(TestEngine().Tracks.trackOpen);
    }
}

TEST(TrackChunk, ChunksOfOtherKindsAreCopiedAsTheyStand)
{
    ResetTrackTable(TestEngine());
    Bytes alien = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 0xAA, 0xBB};
    Bytes input = Concat({alien, TrackChunk({0x00, 0xFF, 0x2F, 0x00})});
    Bytes written = WithStreams(input, [&] { EXPECT_TRUE(BeginTrack(TestEngine())); });
    EXPECT_EQ(written, Concat({alien, {'M', 'T', 'r', 'k', 0, 0, 0, 4}}));
}

TEST(TrackChunk, PatchWritesTheLengthsOfClosedTracksOnly)
{
    ResetTrackTable(TestEngine());
    Bytes input = Concat({TrackChunk({}), TrackChunk({})});
    Bytes written = WithStreams(input, [&] {
        ASSERT_TRUE(BeginTrack(TestEngine()));
        for (int i = 0; i < 10; ++i) TestEngine().Target.Put(0x77);
        ASSERT_TRUE(CloseTrackAndBeginNext(TestEngine()));
        // The length counts what was put into the target, not the 0 that the source chunk claims.
        EXPECT_EQ(TestEngine().Tracks.TrackTable[0].trackLength, 10);
        // Patching seeks back in the output, so it must come while the target is still open.
        PatchTrackLengths(TestEngine());
    });
    // The second track was begun but not closed: its length field is as copied.
    EXPECT_EQ(Bytes(written.begin() + 4, written.begin() + 8), (Bytes{0, 0, 0, 0x0A}));
    EXPECT_EQ(Bytes(written.end() - 4, written.end()), (Bytes{0, 0, 0, 0}));
}

TEST(TargetStream, OverwritesFarBackAndKeepsTheTail)
{
    // More than a window's worth of output, then a patch near the start and a short seek back.
    const size_t n = TargetStream::WindowSize * 3 + 123;
    Bytes written = WithStreams({}, [&] {
        for (size_t i = 0; i < n; ++i) TestEngine().Target.Put(static_cast<uint8_t>(i));
        int64_t end = TestEngine().Target.Tell();
        TestEngine().Target.Seek(10);
        const unsigned char marker[3] = {0xB9, 0x4F, 0x00};
        TestEngine().Target.Write(marker, 3);
        // Writing one byte at n - 2 and ending there drops the old last byte, which leaves n - 1
        // bytes.
        TestEngine().Target.Seek(end - 2);
        TestEngine().Target.Put(0xEE);
        TestEngine().Target.EndHere();
    });
    ASSERT_EQ(written.size(), n - 1);
    EXPECT_EQ(Bytes(written.begin() + 10, written.begin() + 13), (Bytes{0xB9, 0x4F, 0x00}));
    EXPECT_EQ(written[n - 2], 0xEE);
    EXPECT_EQ(written[n - 3], static_cast<uint8_t>(n - 3));
    EXPECT_EQ(written[TargetStream::WindowSize + 5],
              static_cast<uint8_t>(TargetStream::WindowSize + 5));
}

}  // namespace
