// The compact pass: removes the markers the filter pass left, adds their delta times to the
// events after them, writes note-offs as note-ons of velocity 0 under delnoteoff, leaves out
// status bytes that running status makes redundant and writes every track's new length.
//
// A note-off is rewritten here rather than in the filter pass, so that the report can tell the
// status bytes running status leaves out only because of it: each kept event's status byte is
// decided twice, against the statuses as the intermediate file has them and as written.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "event_loop.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr uint32_t LargestDelta = 0x0FFFFFFF;

// Whether a channel event's status byte may be left out where it repeats the last one: a control
// change's only under rscc.
bool OmitsRepeatedStatus(const EngineState& e, int status)
{
    return IsChannelStatus(status) && ((status & 0xF0) != 0xB0 || RuleOn(e.Options.rscc));
}

// The common events, copied straight from buffer to buffer one after another: channel events
// whose delta time, merged with what removed markers left, fits in one byte, and markers with a
// one-byte delta time. Made once for each way the track's note-offs and control changes are
// written (delnoteoff, rscc), so that a rule that is off costs nothing. Kept out of line: inside
// the pass's loop the compiler runs out of registers for it.
//
// Entry assumptions:
//      Source.next is where an event begins, in a track being read
//      Compact holds the reading's state as CompactEvent leaves it
//      allowed >= 1
//
// On return:
//      Source.next is where the first event not handled begins: the first after allowed events,
//        one that would not lie whole before FastPathEnd() or for which the window has no
//        room, or one that needs CompactEvent (a delta time of more than one byte or one that
//        grows when merged, a status byte that is not a channel event's, running status after
//        a meta or SysEx event, a data byte of 0x80 or more: the intermediate file's own marks)
//      Target.cursor is after the last event written; a removed marker leaves nothing
//      Compact holds the state after the last event handled
//      the status bytes left out are counted
//      the number of events handled is returned, 0 when there was none to take
template <bool NoteOffsAsNoteOns, bool ControlChangeKeepsStatus>
[[gnu::noinline]] int CompactPlainEvents(EngineState& e, int allowed)
{
    // While the target writes before its window, cursorLimit is 0.
    if (e.Target.cursor + 4 > e.Target.cursorLimit) return 0;
    const char8_t* at = e.Source.buffer + e.Source.next;
    // No event comes out longer than it went in, so the room in the window bounds what may be
    // read.
    const char8_t* const last =
        std::min(FastPathEnd(e), at + (e.Target.cursorLimit - e.Target.cursor) - 3);
    if (at >= last) return 0;

    const char8_t* const first = at;
    char8_t* out = e.Target.window + e.Target.cursor;
    char8_t* const firstOut = out;
    uint32_t previousStatus = static_cast<uint32_t>(e.Compact.previousStatus);
    uint32_t writtenStatus = static_cast<uint32_t>(e.Compact.writtenStatus);
    uint64_t pendingDelta = e.Compact.pendingDelta;
    int markers = 0;
    int controlChangesOmitted = 0;  // status bytes left out under rscc
    int noteOffsOmitted = 0;        // status bytes left out only as note-offs became note-ons
    int noteOffsRewritten = 0;
    int left = allowed;
    // Compacts the event whose first four bytes are word (the lowest first), of status status,
    // with its own status byte when statusInFile and dataBytes data bytes; false, with nothing
    // consumed, when its merged delta time takes more than a byte.
    //
    // Markers and events come mixed at random: both are written, a marker past the end of the
    // file, and the masks (all ones for an event, zero for a marker) pick the outcome, so that
    // no branch has to guess. A marker goes, and its delta time waits for the next event kept.
    auto compactEvent = [&](uint32_t word, uint32_t statusInFile, uint32_t status,
                            uint32_t dataBytes) {
        const uint64_t merged = pendingDelta + (word & 0xFF);
        const uint32_t controlChange = (status & 0xF0) == 0xB0;
        // A marker is Bn 4F 00 with its status byte: one comparison of the word.
        const uint32_t marker = statusInFile & ((word & 0xFFFFF000) == 0x004FB000);
        const uint32_t keptMask = marker - 1;
        if ((merged & ~uint64_t{0x7F} & keptMask) != 0) return false;
        // The status byte and the data bytes, from the second byte of the word on when the
        // event has its status byte, from the first when not.
        uint32_t data = statusInFile ? word >> 8 : (word >> 8 << 8) | status;
        // delnoteoff: 8n kk vv becomes 9n kk 00.
        uint32_t rewritten = 0;
        if constexpr (NoteOffsAsNoteOns) {
            rewritten = (status & 0xF0) == 0x80;
            data = (data | rewritten << 4) & (rewritten ? 0x0000FFFF : 0x00FFFFFF);
        }
        const uint32_t written = status | rewritten << 4;
        // Running status as the general reading applies it: a control change keeps its status
        // unless rscc is on.
        const uint32_t keepsStatus = ControlChangeKeepsStatus ? controlChange : 0;
        // Without delnoteoff the statuses as written are those read.
        const uint32_t lastWritten = NoteOffsAsNoteOns ? writtenStatus : previousStatus;
        const uint32_t statusWritten = statusInFile & ((written != lastWritten) | keepsStatus);
        markers += static_cast<int>(marker);
        if constexpr (!ControlChangeKeepsStatus)
            controlChangesOmitted +=
                static_cast<int>(controlChange & statusInFile & (statusWritten ^ 1) & (marker ^ 1));
        if constexpr (NoteOffsAsNoteOns) {
            const uint32_t writtenAsRead =
                statusInFile & ((status != previousStatus) | keepsStatus);
            noteOffsOmitted += static_cast<int>(writtenAsRead - statusWritten);
            noteOffsRewritten += static_cast<int>(rewritten);
        }
        // The delta time, the status byte when written and the data bytes, as one word.
        StoreLittleEndian(out, static_cast<uint32_t>(merged) |
                                   (data << 8 >> (8 * (statusWritten ^ 1)) & ~uint32_t{0xFF}));
        at += 1 + statusInFile + dataBytes;
        out += (1 + statusWritten + dataBytes) & keptMask;
        pendingDelta = merged & ~uint64_t{keptMask};
        previousStatus ^= (previousStatus ^ status) & keptMask;
        if constexpr (NoteOffsAsNoteOns) writtenStatus ^= (writtenStatus ^ written) & keptMask;
        return true;
    };
    auto wordAt = [](const char8_t* bytes) {
        uint32_t word;
        memcpy(&word, bytes, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
        return word;
    };
    while (at < last && left > 0) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read. Their count is kept in the bound.
        const char8_t* const runStart = at;
        const char8_t* const runEnd = at + std::min<int64_t>(last - at, int64_t{4} * left);
        if constexpr (!NoteOffsAsNoteOns) {
            // Where no marker waits to go, as with no rule on, the test for one goes the same
            // way every time: each event only loses its status byte where it repeats.
            while (pendingDelta == 0 && at < runEnd) {
                const uint32_t word = wordAt(at);
                const uint32_t status = word >> 8 & 0xFF;
                if ((word & 0x80800080) != 0 || FourByteKinds[status] == NotFourBytes ||
                    (word & 0xFFFFF000) == 0x004FB000)
                    break;
                const uint32_t controlChange = (status & 0xF0) == 0xB0;
                const uint32_t statusWritten =
                    (status != previousStatus) | (ControlChangeKeepsStatus & controlChange);
                if constexpr (!ControlChangeKeepsStatus)
                    controlChangesOmitted += static_cast<int>(controlChange & (statusWritten ^ 1));
                // With the status byte or without it, picked by a mask: which comes is the
                // music's.
                const uint32_t withStatus = 0 - statusWritten;
                StoreLittleEndian(out,
                                  (word & withStatus) |
                                      (((word & 0xFF) | (word >> 8 & 0xFFFF00)) & ~withStatus));
                out += 3 + statusWritten;
                at += 4;
                previousStatus = status;
            }
        }
        while (at < runEnd && IsFourByteEvent(at) && compactEvent(wordAt(at), 1, at[1], 2)) {
        }
        left -= static_cast<int>((at - runStart) / 4);
        if (at >= last || left == 0) break;
        const uint32_t statusInFile = at[1] >> 7;
        const uint32_t status = statusInFile ? at[1] : previousStatus;
        if (at[0] >= 0x80 || !IsChannelStatus(static_cast<int>(status))) break;
        const char8_t* data = at + 1 + statusInFile;
        const uint32_t dataBytes =
            static_cast<uint32_t>(ChannelDataBytes(static_cast<int>(status)));
        if (((dataBytes == 2 ? data[0] | data[1] : data[0]) & 0x80) != 0 ||
            !compactEvent(wordAt(at), statusInFile, status, dataBytes))
            break;
        --left;
    }
    e.Source.next = static_cast<size_t>(at - e.Source.buffer);
    e.Target.cursor = static_cast<size_t>(out - e.Target.window);
    e.Compact.previousStatus = static_cast<int>(previousStatus);
    e.Compact.writtenStatus = static_cast<int>(NoteOffsAsNoteOns ? writtenStatus : previousStatus);
    if (IsChannelStatus(static_cast<int>(previousStatus)))
        e.Compact.channelStatus = static_cast<int>(previousStatus);
    e.Compact.pendingDelta = pendingDelta;
    // What an event kept here loses is a status byte; a marker here is four bytes.
    const int omitted = static_cast<int>((at - first) - (out - firstOut)) - 4 * markers -
                        controlChangesOmitted - noteOffsOmitted;
    CountSaving(e, SavingRunningStatus, omitted, omitted);
    CountSaving(e, SavingRscc, controlChangesOmitted, controlChangesOmitted);
    CountSaving(e, SavingDelnoteoff, noteOffsOmitted, noteOffsRewritten);
    return allowed - left;
}

// The fast path made for the way the track's events are written.
int CompactTrackEvents(EngineState& e, int allowed)
{
    const bool keepsStatus = !RuleOn(e.Options.rscc);
    if (e.Compact.noteOffsAsNoteOns)
        return keepsStatus ? CompactPlainEvents<true, true>(e, allowed)
                           : CompactPlainEvents<true, false>(e, allowed);
    return keepsStatus ? CompactPlainEvents<false, true>(e, allowed)
                       : CompactPlainEvents<false, false>(e, allowed);
}

// The state of a track about to be read: its rules, and so that its first channel event gets
// its status byte, no status in effect.
void BeginTrackState(EngineState& e)
{
    e.Compact.pendingDelta = 0;
    e.Compact.previousStatus = 0xFF;
    e.Compact.writtenStatus = 0xFF;
    e.Compact.channelStatus = 0;
    const TrackOptionRow& row =
        e.Options.TrackOptionTable[std::min(e.Tracks.currentTrack, TrackOptionRowCount - 1)];
    e.Compact.noteOffsAsNoteOns = RuleOn(row.delnoteoff);
}

// The next track after the end-of-track event of this one, or after the end of its chunk.
bool NextTrack(EngineState& e, bool afterEndOfTrack)
{
    const bool begun = afterEndOfTrack ? EndTrackAndBeginNext(e) : CloseTrackAndBeginNext(e);
    BeginTrackState(e);
    return begun;
}

// The track's data ends, at the end of its chunk or of the input, inside the event that began at
// start when inEvent. Gives whether the reading of the file goes on.
bool TrackDataEnds(EngineState& e, bool inEvent, const EventStart& start)
{
    if (inEvent) EndEventCutShort(e, start);
    return e.Source.trackEnded && NextTrack(e, false);
}

// What a kept event's delta time and status byte came to, against what the intermediate file
// had: a merged delta time written in more or fewer bytes, and a status byte left out or
// written out as the statuses read would have it (writtenAsRead). A control change's status
// byte left out is rscc's: only that rule leaves one out. One left out only because note-offs
// became note-ons (statusWritten against writtenAsRead) is delnoteoff's.
void CountKeptEvent(EngineState& e, int64_t deltaBytesRead, int64_t deltaBytesWritten, bool merged,
                    bool statusInFile, bool writtenAsRead, bool statusWritten,
                    bool controlChange = false)
{
    if (merged && deltaBytesRead != deltaBytesWritten)
        CountSaving(e, SavingDeltaTimes, deltaBytesRead - deltaBytesWritten, 1);
    if (statusInFile != writtenAsRead) {
        int left = statusInFile ? 1 : -1;
        CountSaving(e, controlChange && statusInFile ? SavingRscc : SavingRunningStatus, left,
                    left);
    }
    if (writtenAsRead != statusWritten) CountSaving(e, SavingDelnoteoff, 1, 0);
}

// Writes the delta time of a kept event that begins at eventStart, after markers whose delta
// times add up to pending, in place of the one copied: merged, in the fewest bytes. A delta time
// longer than a file can hold puts the excess into empty sequencer-specific events, which
// players pass over, so that no event moves; true when it did, as they end running status.
bool WriteMergedDelta(EngineState& e, int64_t eventStart, uint64_t delta)
{
    e.Target.Seek(eventStart);
    bool carried = false;
    for (; delta > LargestDelta; delta -= LargestDelta) {
        WriteVlq(e, LargestDelta);
        const unsigned char carrier[3] = {0xFF, 0x7F, 0x00};
        e.Target.Write(carrier, sizeof carrier);
        carried = true;
    }
    WriteVlq(e, static_cast<uint32_t>(delta));
    return carried;
}

// One event through Get, for whatever CompactPlainEvents leaves. Gives whether the reading of
// the file goes on.
bool CompactEvent(EngineState& e)
{
    EventStart start;
    uint64_t delta;
    if (!CopyDeltaTime(e, start, delta)) return TrackDataEnds(e, false, start);
    const int64_t deltaBytesRead = e.Source.Tell() - start.source;
    const int old = e.Compact.previousStatus;
    const int oldWritten = e.Compact.writtenStatus;

    // The event's first bytes are read before anything more is written, so that a marker costs
    // nothing to drop, however long the time that the markers before it leave.
    const int s = e.Source.Get();
    if (s < 0) return TrackDataEnds(e, true, start);
    const bool statusInFile = s >= 0x80;
    // Running status; after a meta or SysEx event the track's last channel status, as players
    // read it. 0: a data byte where the track never gave a channel status.
    const int status = statusInFile ? s : IsChannelStatus(old) ? old : e.Compact.channelStatus;
    const bool readable = status != 0 && !IsStrayStatus(status);
    int d1 = s;
    int d2 = 0;
    bool cutShort = false;
    if (readable && statusInFile) {
        d1 = e.Source.Get();
        cutShort = d1 < 0;
    }
    if (readable && !cutShort && status < 0xF0) {
        d2 = ChannelDataBytes(status) == 2 ? e.Source.Get() : 0;
        cutShort = d2 < 0;
    }
    if (cutShort) {
        // What there is of the event, as it was read.
        if (statusInFile) e.Target.Put(static_cast<unsigned char>(s));
        if (d1 >= 0 && d2 < 0) e.Target.Put(static_cast<unsigned char>(d1));
        return TrackDataEnds(e, true, start);
    }
    const bool controlChange = (status & 0xF0) == 0xB0;
    if (controlChange && statusInFile && d1 == 0x4F && d2 == 0) {
        // A marker: it goes, and its delta time waits for the next event kept.
        e.Target.Seek(start.target);
        e.Compact.pendingDelta += delta;
        return true;
    }

    const bool merged = e.Compact.pendingDelta != 0;
    const bool statusEnded =
        merged && WriteMergedDelta(e, start.target, delta + e.Compact.pendingDelta);
    e.Compact.pendingDelta = 0;
    const int64_t deltaBytesWritten = e.Target.Tell() - start.target;
    const int dataBytes = status < 0xF0 ? ChannelDataBytes(status) : 0;
    if (!readable || (status < 0xF0 && ((d1 | d2) & 0x80) != 0)) {
        if (readable && controlChange && statusInFile && d1 == OwnController79 && d2 == 0) {
            d1 = 0x4F;  // the source's own control change 79 of value 0
        } else {
            // The verbatim mark, or an event that cannot be read as one: the rest of the track
            // is carried over as it stands, without the mark.
            CountKeptEvent(e, deltaBytesRead, deltaBytesWritten, merged, false, false, false);
            const bool mark = readable && controlChange && statusInFile && d1 == OwnController79 &&
                              d2 == VerbatimMark[2];
            if (!mark) {
                const unsigned char bytes[3] = {static_cast<unsigned char>(status),
                                                static_cast<unsigned char>(d1),
                                                static_cast<unsigned char>(d2)};
                size_t count = readable ? statusInFile + static_cast<size_t>(dataBytes) : 1;
                e.Target.Write(readable ? bytes + !statusInFile : bytes + 1, count);
            }
            PassRestOfUnreadableTrack(e, true);
            return NextTrack(e, false);
        }
    }

    // delnoteoff: 8n kk vv becomes 9n kk 00.
    const bool rewritten = e.Compact.noteOffsAsNoteOns && (status & 0xF0) == 0x80;
    const int written = rewritten ? status | 0x10 : status;
    if (rewritten) d2 = 0;
    const bool statusEnds = statusEnded || !IsChannelStatus(old);
    const bool writtenAsRead =
        statusEnds || (statusInFile && !(s == old && OmitsRepeatedStatus(e, s)));
    const bool statusWritten =
        statusEnds || (statusInFile && !(written == oldWritten && OmitsRepeatedStatus(e, written)));
    if (statusWritten) e.Target.Put(static_cast<unsigned char>(written));
    e.Compact.previousStatus = status;
    e.Compact.writtenStatus = written;
    e.Target.Put(static_cast<unsigned char>(d1));
    if (status >= 0xF0) {
        if (status == 0xFF && d1 == 0x2F) {
            int length = e.Source.Get();
            if (length < 0) return TrackDataEnds(e, true, start);
            e.Target.Put(static_cast<unsigned char>(length));
            CountKeptEvent(e, deltaBytesRead, deltaBytesWritten, merged, true, true, true);
            return NextTrack(e, true);
        }
        int lengthByte = d1;  // SysEx 0xF0 and its escape 0xF7: the length follows the status
        if (status == 0xFF) {
            lengthByte = e.Source.Get();
            if (lengthByte >= 0) e.Target.Put(static_cast<unsigned char>(lengthByte));
        }
        if (lengthByte >= 0) CopyBytes(e, CopyVlq(e, lengthByte));
        if (e.Source.RanOut()) return TrackDataEnds(e, true, start);
        CountKeptEvent(e, deltaBytesRead, deltaBytesWritten, merged, true, true, true);
        return true;
    }
    if (dataBytes == 2) e.Target.Put(static_cast<unsigned char>(d2));
    e.Compact.channelStatus = status;
    if (rewritten) CountSaving(e, SavingDelnoteoff, 0, 1);
    CountKeptEvent(e, deltaBytesRead, deltaBytesWritten, merged, statusInFile, writtenAsRead,
                   statusWritten, controlChange);
    return true;
}

int16_t CompactFile(EngineState& e, const char* intermediatePath, const char* resultPath)
{
    ResetTrackTable(e);
    int64_t size = 0;
    // A MacBinary header never reaches the output.
    if (int16_t result = StartPass(e, intermediatePath, resultPath, false, &size);
        result != ResultSuccess)
        return result;
    BeginTrackState(e);
    // Progress goes on from where the filter pass left it, at 50.
    constexpr int EventsBetweenReports = 100;
    if (BeginTrack(e))
        RunEventLoop<CompactTrackEvents, CompactEvent>(e, size / 50, 50, EventsBetweenReports);
    return FinishPass(e, intermediatePath, resultPath, true);
}

}  // namespace

int16_t RunCompactPass(EngineState& e, const char* intermediatePath, const char* resultPath)
{
    // What the filter pass kept in memory is read from there, once, and then let go.
    const bool fromMemory = e.IntermediateInMemory && e.Source.memory == nullptr;
    if (fromMemory) {
        e.Source.memory = e.Intermediate.data();
        e.Source.memorySize = e.Intermediate.size();
    }
    const int16_t result = CompactFile(e, intermediatePath, resultPath);
    if (fromMemory) {
        e.Source.memory = nullptr;
        e.Source.memorySize = 0;
        e.IntermediateInMemory = false;
        std::vector<unsigned char>().swap(e.Intermediate);
    }
    return result;
}
