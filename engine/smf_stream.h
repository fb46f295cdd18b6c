// The framing of a Standard MIDI File under both passes, over their streams (byte_streams.h):
// the variable-length quantities, the chunks of a file, track chunk headers and their length
// fields, and the start and end of a pass.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine.h"

#include "engine_state.h"

// True when the pass is to stop reading: it has been cancelled, or a file call has failed so
// that reading on would be wasted.
inline bool PassStopped(EngineState& e)
{
    return Cancelled(e) || e.Source.failed || e.Target.failed;
}

// Begins a pass: opens its input and its output, learns the input's size and copies the header
// chunk. A MacBinary header in front of it is copied when copyMacBinary is set and passed over
// otherwise. Gives ResultSuccess, or the failure with both files closed.
int16_t StartPass(EngineState& e, const char* sourcePath, const char* targetPath,
                  bool copyMacBinary, int64_t* sourceSize);

// Ends a pass that has read its input: patches the track lengths, closes both streams (putting
// the output on the disk first when sync is set) and gives the pass's result.
int16_t FinishPass(EngineState& e, const char* sourcePath, const char* targetPath, bool sync);

// Ends a pass that failed: closes the streams that are open and names path in FailedPath.
int16_t FailPass(EngineState& e, int16_t result, const char* path);

// Opens both streams of a pass; false with nothing left open when either fails.
bool OpenSource(EngineState& e, const char* path);
bool OpenTarget(EngineState& e, const char* path);
// Closes the input; a failure to close it marks it failed.
void CloseSource(EngineState& e);

// Reads the rest of a variable-length quantity whose first byte the caller has read and written
// already, copying each further byte to the target. Stops at the end of the input.
uint32_t CopyLongVlq(EngineState& e, int firstByte);
inline uint32_t CopyVlq(EngineState& e, int firstByte)
{
    return (firstByte & 0x80) == 0 ? static_cast<uint32_t>(firstByte) : CopyLongVlq(e, firstByte);
}

// Reads a variable-length quantity whose first byte the caller has read, without copying it.
uint32_t ReadVlq(EngineState& e, int firstByte);

// Writes value as a variable-length quantity of the fewest bytes.
void WriteVlq(EngineState& e, uint32_t value);

// Copies count bytes, fewer where Get would stop; gives how many.
int64_t CopyBytes(EngineState& e, int64_t count);

// Seeks the target to offset bytes (negative) from the current position, which is the end of
// what has been written for the event in hand.
void SeekFromEnd(EngineState& e, int64_t offset);

// Data bytes of a channel event: one for program change and channel pressure, two otherwise.
inline int ChannelDataBytes(int status)
{
    return (status & 0xE0) == 0xC0 ? 1 : 2;
}

// True for the status byte of a channel event with two data bytes: with a one-byte delta time,
// an event of four bytes, which nearly every event is.
constexpr bool HasTwoDataBytes(int byte)
{
    return static_cast<unsigned>(byte - 0x80) < 0x70 && (byte & 0xE0) != 0xC0;
}

// True when the first, third and fourth of four bytes lie below 0x80: they may be a one-byte
// delta time and two data bytes, around a status byte.
inline bool DataTopBitsClear(const char8_t* at)
{
    uint32_t bytes;
    memcpy(&bytes, at, sizeof bytes);
    // The delta time's and the data bytes' top bits, in the order the bytes lie in memory.
    constexpr uint32_t TopBits =
        std::endian::native == std::endian::little ? 0x80800080 : 0x80008080;
    return (bytes & TopBits) == 0;
}

// Writes the four bytes of value at at, the lowest first.
inline void StoreLittleEndian(char8_t* at, uint32_t value)
{
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    memcpy(at, &value, sizeof value);
}

// By status byte: whether it is that of the four-byte events that nearly every event is (a
// one-byte delta time, the status byte and two data bytes), and whether it is a control
// change's, which keeps its status byte. Looked up, as every event asks.
enum FourByteKind : unsigned char {
    NotFourBytes,
    ChannelEventOfFourBytes,
    ControlChangeOfFourBytes
};
inline constexpr std::array<unsigned char, 256> FourByteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int status = 0; status < 256; ++status) {
        if (HasTwoDataBytes(status))
            kinds[status] =
                (status & 0xF0) == 0xB0 ? ControlChangeOfFourBytes : ChannelEventOfFourBytes;
    }
    return kinds;
}();

// True for four bytes that are a one-byte delta time, the status byte of a channel event with
// two data bytes and two data bytes: the event of four bytes that nearly every event is.
inline bool IsFourByteEvent(const char8_t* at)
{
    return DataTopBitsClear(at) && FourByteKinds[at[1]] != NotFourBytes;
}

inline bool IsChannelStatus(int status)
{
    return static_cast<unsigned>(status - 0x80) < 0x70;
}

// A status byte that an SMF track cannot hold: the system messages other than SysEx.
inline bool IsStrayStatus(int status)
{
    return status >= 0xF1 && status != 0xF7 && status != 0xFF;
}

// The intermediate file's own marks. Besides the DeletionMarker (Bn 4F 00, with its status
// byte), two control changes whose controller number has its top bit set, which no event that
// the filter pass reads as an event has (such an event is carried over as it stands, after the
// second mark):
//   Bn CF 00  the source's own control change 79 of value 0, where it has its status byte and
//             would read as a marker; the compact pass writes it as Bn 4F 00
//   B0 CF 01  after a delta time: the rest of the track is carried over as it stands
constexpr int OwnController79 = 0xCF;
constexpr unsigned char VerbatimMark[3] = {0xB0, 0xCF, 0x01};

// The fast paths of the passes (FilterPlainEvents, CompactPlainEvents, SurveyPlainEvents) read
// events of at most four bytes straight from the source's buffer, without Get. Their one bound:
// an event may start before FastPathEnd(), so that all four of its bytes lie in what may be
// read. Where fewer than four bytes are left, they take nothing and Get reads on.
inline const char8_t* FastPathEnd(EngineState& e)
{
    return e.Source.buffer + (e.Source.visible > 3 ? e.Source.visible - 3 : 0);
}

// Moves on to the next track chunk, leaving the source at its header. Every chunk of another
// kind on the way is copied to the target, or passed over unless copy; bytes that are no chunk
// are left out (and counted, when copy). False when there is no further track chunk.
bool FindTrackChunk(EngineState& e, bool copy);

// After a track's end-of-track event: the bytes up to the end that the chunk's length field
// gives stay in the chunk, copied or, unless copy, passed over; unless the length field leads
// to no chunk, when it is wrong and the next chunk is looked for at once. Lifts the bound of the
// track chunk.
void PassRestOfTrackChunk(EngineState& e, bool copy);

void ResetTrackTable(EngineState& e);

// Finds the next track chunk (FindTrackChunk, copying), copies its id and length field, records
// where the length field went and bounds the reading by the chunk's end. False when there is
// no further track chunk.
bool BeginTrack(EngineState& e);

// Closes the current track at the current target position, with the rest of its chunk after
// its end-of-track event (PassRestOfTrackChunk), and begins the next; false when there is none.
bool EndTrackAndBeginNext(EngineState& e);

// Closes the current track where its chunk ends without an end-of-track event and begins the
// next; false when there is none.
bool CloseTrackAndBeginNext(EngineState& e);

// Writes the recorded lengths of all closed tracks still in the table.
void PatchTrackLengths(EngineState& e);

// Where an event read through Get begins, in the target and in the source.
struct EventStart {
    int64_t target;
    int64_t source;
};

// Begins an event read through Get: notes where it begins and copies its delta time, whose value
// goes to delta. False, with nothing read, where the track's data ends.
bool CopyDeltaTime(EngineState& e, EventStart& start, uint64_t& delta);

// Reads the second data byte of a channel event of status whose first, d1, has been read: into
// d2, 0 for an event with one data byte. False when the event is cut short there; d1 is then
// written, as what there is of the event.
bool ReadSecondDataByte(EngineState& e, int status, int d1, int& d2);

// The event that began at start is cut short by the end of its track chunk or of the input. No
// player reads it: where another chunk follows it is left out; at the end of the input what
// there is of it stays, as the file had it.
void EndEventCutShort(EngineState& e, const EventStart& start);

// Copies count bytes, or passes over them unless copy; gives how many, fewer where Get would
// stop.
int64_t PassBytes(EngineState& e, int64_t count, bool copy);

// Moves on to where the bytes "MTrk" begin, or to the end of the input, copying what it passes
// when copy; gives how many bytes it passed.
int64_t PassToTrackId(EngineState& e, bool copy);

// For a track whose events cannot be read on from here: copies the rest unchanged, or passes
// over it unless copy, to the end of the track's chunk or, where the track's length field was
// wrong, to where the next track chunk begins.
void PassRestOfUnreadableTrack(EngineState& e, bool copy);

// Adds to the account of the conversion (Report).
inline void CountSaving(EngineState& e, SavingKind kind, int64_t bytes, int64_t events)
{
    e.Report.kinds[kind].bytes += bytes;
    e.Report.kinds[kind].events += events;
}
