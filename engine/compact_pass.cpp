// The compact pass: removes the markers the filter pass left, adds their delta times to the
// events after them, leaves out status bytes that running status makes redundant and writes
// every track's new length.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

constexpr uint32_t LargestDelta = 0x0FFFFFFF;

// Walks one of the record's sorted position lists alongside the reading.
struct PositionCursor {
    const std::vector<int64_t>* positions = nullptr;
    size_t next = 0;

    // The first listed position at or after position, or INT64_MAX; positions asked for never
    // go down.
    int64_t NextFrom(int64_t position)
    {
        if (positions == nullptr) return INT64_MAX;
        while (next < positions->size() && (*positions)[next] < position) ++next;
        return next < positions->size() ? (*positions)[next] : INT64_MAX;
    }
    bool At(int64_t position) { return NextFrom(position) == position; }
};

bool OmitsRepeatedStatus(int status)
{
    return (status >= 0x80 && status <= 0xAF) || (status >= 0xC0 && status <= 0xEF);
}

// Event reading of the compact pass.
struct CompactState {
    int previousStatus = 0xFF;  // status of the last event written; 0xFF when none is in effect
    uint64_t pendingDelta = 0;  // delta times of the markers removed since
    PositionCursor ownController79;
    PositionCursor verbatim;
};

CompactState Compact;

// The common events, copied straight from buffer to buffer one after another: channel events
// whose delta time, merged with what removed events left, fits in one byte, and markers with a
// one-byte delta time. Handles at most allowed events and stops before one that needs the
// general reading, at the end of what the buffers hold, where the track's length runs out and
// at a status byte the record names. Returns how many of the allowed events are left.
// Kept out of line: inside the pass's loop the compiler runs out of registers for it.
[[gnu::noinline]] int CompactPlainEvents(int allowed)
{
    // Four bytes hold the longest of these events; a shorter one reads a byte it leaves.
    // While the target writes before its window, cursorLimit is 0.
    if (Source.filled - Source.next < 4 || Target.cursor + 4 > Target.cursorLimit) return allowed;
    const int64_t named = std::min(Compact.verbatim.NextFrom(Source.Tell() + 1),
                                   Compact.ownController79.NextFrom(Source.Tell() + 1));
    // Events are taken while they start before end. No event comes out longer than it went in,
    // so the room in the window bounds what may be read.
    int64_t end = static_cast<int64_t>(Source.filled) - 3;
    end = std::min<int64_t>(end, named - 1 - Source.bufferStart);
    end = std::min<int64_t>(
        end, static_cast<int64_t>(Source.next + (Target.cursorLimit - Target.cursor) - 3));
    const int64_t trackEnd = Tracks.declaredTrackEnd - Source.bufferStart;
    if (trackEnd > static_cast<int64_t>(Source.next)) end = std::min(end, trackEnd);
    const char8_t* const last = Source.buffer + end;

    const char8_t* at = Source.buffer + Source.next;
    char8_t* out = Target.window + Target.cursor;
    int previousStatus = Compact.previousStatus;
    uint64_t pendingDelta = Compact.pendingDelta;
    int left = allowed;
    // Compacts the event at at, of status status (its own byte when statusInFile) with dataBytes
    // data bytes; false, with nothing consumed, when its merged delta time takes more than a byte.
    auto compactEvent = [&](int statusInFile, int status, int dataBytes) {
        const char8_t* data = at + 1 + statusInFile;
        uint64_t merged = pendingDelta + at[0];
        // Markers and events come mixed at random: both are written, a marker past the end of
        // the file, and keptMask (all ones for an event, zero for a marker) picks the outcome,
        // so that no branch has to guess. A marker goes, and its delta time waits for the next
        // event kept.
        int controlChange = (status & 0xF0) == 0xB0;
        uint64_t keptMask = static_cast<uint64_t>(int64_t{controlChange & (data[0] == 0x4F)} - 1);
        if ((merged & ~uint64_t{0x7F} & keptMask) != 0) return false;
        // Running status as the general reading applies it: a control change keeps its status.
        int statusWritten = statusInFile & ((status != previousStatus) | controlChange);
        out[0] = static_cast<char8_t>(merged);
        out[1] = static_cast<char8_t>(status);
        out[1 + statusWritten] = data[0];
        out[2 + statusWritten] = data[1];
        at = data + dataBytes;
        out += (1 + statusWritten + dataBytes) & keptMask;
        pendingDelta = merged & ~keptMask;
        previousStatus ^= (previousStatus ^ status) & static_cast<int>(keptMask);
        return true;
    };
    while (at < last && left > 0) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read. Their count is kept in the bound.
        const char8_t* const runStart = at;
        const char8_t* const runEnd = at + std::min<int64_t>(last - at, int64_t{4} * left);
        while (at < runEnd && at[0] < 0x80 && HasTwoDataBytes(at[1]) && compactEvent(1, at[1], 2)) {
        }
        left -= static_cast<int>((at - runStart) / 4);
        if (at >= last || left == 0) break;
        int statusInFile = at[1] >> 7;
        int status = statusInFile ? at[1] : previousStatus;
        if (at[0] >= 0x80 || status >= 0xF0 ||
            !compactEvent(statusInFile, status, ChannelDataBytes(status)))
            break;
        --left;
    }
    Source.next = static_cast<size_t>(at - Source.buffer);
    Target.cursor = static_cast<size_t>(out - Target.window);
    Compact.previousStatus = previousStatus;
    Compact.pendingDelta = pendingDelta;
    return left;
}

void RunEventLoop(int64_t sizeStep, bool recordApplies)
{
    Compact = CompactState{};
    if (recordApplies) {
        Compact.ownController79.positions = &Record.controller79Positions;
        Compact.verbatim.positions = &Record.verbatimPositions;
    }
    int& previousStatus = Compact.previousStatus;
    uint64_t& pendingDelta = Compact.pendingDelta;
    constexpr int EventsBetweenReports = 100;
    int untilReport = EventsBetweenReports;  // events before the next progress report
    while (Tracks.trackOpen) {
        int64_t eventStart = Target.Tell();
        if (untilReport == 0) {
            untilReport = EventsBetweenReports;
            if (sizeStep != 0 && ProgressSink != nullptr)
                ProgressSink(static_cast<int16_t>(50 + static_cast<uint64_t>(Source.Tell()) /
                                                           static_cast<uint64_t>(sizeStep)));
            if (PassStopped()) break;
        } else {
            --untilReport;
        }
        if (TrackEndsWithoutEndOfTrack()) {
            pendingDelta = 0;
            previousStatus = 0xFF;
            if (!CloseTrackAndBeginNext()) break;
            continue;
        }
        // The first event handled is this round's; each further one counts towards the report.
        if (int left = CompactPlainEvents(untilReport + 1); left <= untilReport) {
            untilReport = left;
            continue;
        }
        int first = Source.Get();
        if (first < 0) break;
        Target.Put(static_cast<unsigned char>(first));
        uint64_t delta = CopyVlq(first);
        // A delta time longer than a file can hold: the excess goes into empty
        // sequencer-specific events, which players pass over, so that no event moves. They end
        // running status, so the event after them gets its status byte.
        bool statusEnded = false;
        if (pendingDelta != 0) {
            Target.Seek(eventStart);
            delta += pendingDelta;
            uint64_t rest = delta;
            for (; rest > LargestDelta; rest -= LargestDelta) {
                WriteVlq(LargestDelta);
                Target.Put(0xFF);
                Target.Put(0x7F);
                Target.Put(0x00);
                statusEnded = true;
            }
            WriteVlq(static_cast<uint32_t>(rest));
        }

        int old = previousStatus;
        int64_t statusPosition = Source.Tell();
        int s = Source.Get();
        if (s < 0) break;
        pendingDelta = 0;
        if (Compact.verbatim.At(statusPosition) || IsStrayStatus(s) || (s < 0x80 && old >= 0xF0)) {
            Target.Put(static_cast<unsigned char>(s));
            CopyRestOfTrack();
            previousStatus = 0xFF;
            if (!CloseTrackAndBeginNext()) break;
            continue;
        }
        int status = old;
        int d1 = s;
        if (s >= 0x80) {
            status = previousStatus = s;
            if (statusEnded || !(s == old && OmitsRepeatedStatus(s)))
                Target.Put(static_cast<unsigned char>(s));
            d1 = Source.Get();
            if (d1 < 0) break;
        } else if (statusEnded) {
            Target.Put(static_cast<unsigned char>(old));
        }

        if (status == 0xFF) {
            Target.Put(static_cast<unsigned char>(d1));
            if (d1 == 0x2F) {
                int length = Source.Get();
                if (length < 0) break;
                Target.Put(static_cast<unsigned char>(length));
                if (!CloseTrackAndBeginNext()) break;
            } else {
                int lengthByte = Source.Get();
                if (lengthByte < 0) break;
                Target.Put(static_cast<unsigned char>(lengthByte));
                CopyBytes(CopyVlq(lengthByte));
            }
            continue;
        }
        switch (status & 0xF0) {
        case 0xC0:
        case 0xD0:
            Target.Put(static_cast<unsigned char>(d1));
            break;
        case 0xB0: {
            int d2 = Source.Get();
            if (d1 == 0x4F && d2 >= 0 && !Compact.ownController79.At(statusPosition)) {
                // A marker: it goes, and its delta time waits for the next event kept.
                previousStatus = old;
                Target.Seek(eventStart);
                pendingDelta = delta;
                break;
            }
            Target.Put(static_cast<unsigned char>(d1));
            if (d2 >= 0) Target.Put(static_cast<unsigned char>(d2));
            break;
        }
        case 0xF0:  // SysEx 0xF0 and its escape 0xF7
            Target.Put(static_cast<unsigned char>(d1));
            CopyBytes(CopyVlq(d1));
            break;
        default: {  // note off, note on, key pressure, pitch bend
            Target.Put(static_cast<unsigned char>(d1));
            int d2 = Source.Get();
            if (d2 >= 0) Target.Put(static_cast<unsigned char>(d2));
            break;
        }
        }
    }
}

}  // namespace

int16_t RunCompactPass(const char* intermediatePath, const char* resultPath)
{
    ResetTrackTable();
    int64_t size = 0;
    // A MacBinary header never reaches the output.
    if (int16_t result = StartPass(intermediatePath, resultPath, false, &size);
        result != ResultSuccess)
        return result;
    int64_t sizeStep = size / 50;
    bool recordApplies = Record.valid && Record.path == intermediatePath && Record.size == size;
    if (BeginTrack()) RunEventLoop(sizeStep, recordApplies);
    return FinishPass(intermediatePath, resultPath, true, nullptr);
}
