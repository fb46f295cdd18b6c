// The filter pass's frame: how the rules keep, rewrite and delete the event that the frame has
// read, writing through the target where the frame left it.
#pragma once

#include <cstdint>

#include "engine.h"
#include "smf_stream.h"

// The current event came with its own status byte when inFile, and has one written when written.
inline void SetEventStatus(EngineState& e, bool inFile, bool written)
{
    e.Event.statusInFile = inFile;
    e.Event.statusWritten = written;
    e.Event.statusAdded = written && !inFile;
}

// Bytes of the current event in the source, its delta time included, when it has dataBytes
// data bytes.
inline int64_t EventBytes(EngineState& e, int dataBytes)
{
    return e.Event.deltaBytes + e.Event.statusInFile + dataBytes;
}

// KeepOrReplace where the window has no room for it, one byte at a time.
void KeepOrReplaceByPut(EngineState& e, bool replace, int d1, int d2, int status, int x, int y);

// Writes what is left of the event being read, all of whose bytes have been read: its data
// bytes d1 d2 as they were read, or, when replace, the three bytes status x y in place of the
// whole event after its delta time. A replacing event has its own status byte, so the next
// running-status event gets one too. Which of the two comes depends on the music, so both are
// worked out and written without a branch, the bytes of the shorter past its end.
//
// A replacement is counted to kind as saving saved bytes; a status byte that the frame wrote
// for the event although the source left it out goes with the event.
inline void KeepOrReplace(EngineState& e, bool replace, int d1, int d2, int status, int x, int y,
                          SavingKind kind, int64_t saved)
{
    Saving& counted = e.Report.kinds[kind];
    counted.bytes += saved & -int64_t{replace};
    counted.events += replace;
    e.Report.kinds[SavingRunningStatus].bytes += replace & e.Event.statusAdded;
    e.Report.kinds[SavingRunningStatus].events += replace & e.Event.statusAdded;
    size_t back = replace & e.Event.statusWritten;
    if (e.Target.cursor + 3 > e.Target.cursorLimit || e.Target.cursor < back) {
        KeepOrReplaceByPut(e, replace, d1, d2, status, x, y);
        return;
    }
    // Stepping back over the status byte needs no more: what is written reaches past it. The
    // choices are masks, which the compiler cannot turn back into branches.
    int mask = -static_cast<int>(replace);
    char8_t* out = e.Target.window + e.Target.cursor - back;
    out[0] = static_cast<char8_t>(d1 ^ ((d1 ^ status) & mask));
    out[1] = static_cast<char8_t>(d2 ^ ((d2 ^ x) & mask));
    out[2] = static_cast<char8_t>(y);
    e.Target.cursor += 2 + replace - back;
    e.Event.forceStatus |= replace;
}

// The data bytes of a channel event that stays as it was read.
inline void KeepDataBytes(EngineState& e, int d1, int d2)
{
    KeepOrReplace(e, false, d1, d2, 0, 0, 0, SavingRunningStatus, 0);
}

// Replaces the event by a DeletionMarker on the channel; the delta time keeps it in its place,
// and the compact pass removes both. The event took sourceBytes after its delta time.
inline void DeleteCurrentEvent(EngineState& e, int channel, SavingKind kind, int64_t sourceBytes)
{
    KeepOrReplace(e, true, 0, 0, 0xB0 | channel, 0x4F, 0x00, kind,
                  e.Event.deltaBytes + sourceBytes);
}

// Deletes the current event, of two data bytes, when drop; keeps it otherwise.
inline void KeepOrDelete(EngineState& e, bool drop, int channel, int d1, int d2, SavingKind kind)
{
    KeepOrReplace(e, drop, d1, d2, 0xB0 | channel, 0x4F, 0x00, kind, EventBytes(e, 2));
}

// Where the current event's bytes after its delta time begin in the target.
int64_t CurrentEventPosition(EngineState& e);
