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

int16_t Fail(int16_t result, const char* path) {
    snprintf(FailedPath, sizeof FailedPath, "%s", path);
    return result;
}

// Walks one of the record's sorted position lists alongside the reading.
struct PositionCursor {
    const std::vector<int64_t>* positions = nullptr;
    size_t next = 0;

    bool At(int64_t position) {
        if (positions == nullptr) return false;
        while (next < positions->size() && (*positions)[next] < position) ++next;
        return next < positions->size() && (*positions)[next] == position;
    }
};

bool OmitsRepeatedStatus(int status) {
    return (status >= 0x80 && status <= 0xAF) || (status >= 0xC0 && status <= 0xEF);
}

bool IsStrayStatus(int status) { return status >= 0xF1 && status != 0xF7 && status != 0xFF; }

// The common events, copied straight from buffer to buffer: a channel event whose delta time,
// merged with what removed events left, fits in one byte, and a marker with a one-byte delta
// time. False, with nothing consumed, for anything else.
bool CompactPlainEvent(int& previousStatus, uint32_t& pendingDelta, PositionCursor& verbatim,
                       PositionCursor& ownController79) {
    if (Source.next + 4 > Source.filled || Target.cursor + 4 > Target.cursorLimit) return false;
    const char8_t* in = Source.buffer + Source.next;
    int delta = in[0];
    int s = in[1];
    bool explicitStatus = s >= 0x80;
    int status = explicitStatus ? s : previousStatus;
    int d1 = explicitStatus ? in[2] : s;
    int kind = status & 0xF0;
    if ((delta & 0x80) != 0 || status >= 0xF0) return false;
    int64_t statusPosition = Source.Tell() + 1;
    if (verbatim.At(statusPosition)) return false;
    size_t used = explicitStatus ? 3 : 2;
    bool twoDataBytes = kind != 0xC0 && kind != 0xD0;
    if (kind == 0xB0 && d1 == 0x4F && !ownController79.At(statusPosition)) {
        // A marker: it goes, and its delta time waits for the next event kept.
        pendingDelta = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pendingDelta} + delta, LargestDelta));
        Source.next += used + 1;
        return true;
    }
    uint32_t merged = pendingDelta + static_cast<uint32_t>(delta);
    if (merged >= 0x80) return false;
    char8_t* out = Target.window + Target.cursor;
    size_t written = 0;
    out[written++] = static_cast<char8_t>(merged);
    if (explicitStatus) {
        if (!(s == previousStatus && OmitsRepeatedStatus(s))) out[written++] = static_cast<char8_t>(s);
        previousStatus = s;
    }
    out[written++] = static_cast<char8_t>(d1);
    if (twoDataBytes) out[written++] = in[used++];
    Source.next += used;
    Target.cursor += written;
    pendingDelta = 0;
    return true;
}

void RunEventLoop(int64_t sizeStep, bool recordApplies) {
    PositionCursor ownController79;
    PositionCursor verbatim;
    if (recordApplies) {
        ownController79.positions = &Record.controller79Positions;
        verbatim.positions = &Record.verbatimPositions;
    }
    int previousStatus = 0xFF;
    uint32_t pendingDelta = 0;
    int progressCounter = 0;
    while (Tracks.trackOpen) {
        int64_t eventStart = Target.Tell();
        if (progressCounter == 100) {
            progressCounter = 0;
            if (sizeStep != 0 && ProgressSink != nullptr)
                ProgressSink(static_cast<int16_t>(
                    50 + static_cast<uint64_t>(Source.Tell()) / static_cast<uint64_t>(sizeStep)));
        } else {
            ++progressCounter;
        }
        if (TrackEndsWithoutEndOfTrack()) {
            pendingDelta = 0;
            previousStatus = 0xFF;
            if (!CloseTrackAndBeginNext()) break;
            continue;
        }
        if (CompactPlainEvent(previousStatus, pendingDelta, verbatim, ownController79)) continue;
        int first = Source.Get();
        if (first < 0) break;
        Target.Put(static_cast<unsigned char>(first));
        uint32_t delta = CopyVlq(first);
        if (pendingDelta != 0) {
            Target.Seek(eventStart);
            delta = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{pendingDelta} + delta, LargestDelta));
            WriteVlq(delta);
        }

        int old = previousStatus;
        int64_t statusPosition = Source.Tell();
        int s = Source.Get();
        if (s < 0) break;
        pendingDelta = 0;
        if (verbatim.At(statusPosition) || IsStrayStatus(s) || (s < 0x80 && old >= 0xF0)) {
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
            if (!(s == old && OmitsRepeatedStatus(s))) Target.Put(static_cast<unsigned char>(s));
            d1 = Source.Get();
            if (d1 < 0) break;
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
            if (d1 == 0x4F && d2 >= 0 && !ownController79.At(statusPosition)) {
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

int16_t RunCompactPass(const char* intermediatePath, const char* resultPath) {
    ResetTrackTable();
    if (!OpenSource(intermediatePath)) return Fail(ResultSourceUnreadable, intermediatePath);
    if (!OpenTarget(resultPath)) {
        CloseSource();
        return Fail(ResultTargetNotCreated, resultPath);
    }
    int64_t size = Source.Size();
    int64_t sizeStep = size / 50;
    Source.Seek(0);
    bool recordApplies = Record.valid && Record.path == intermediatePath && Record.size == size;

    int b = Source.Get();
    if (b != 'M') {
        // A MacBinary header never reaches the output.
        Source.Seek(128);
        b = Source.Get();
    }
    if (b != 'M') {
        CloseSource();
        Target.Close();
        return Fail(ResultNotSmf, intermediatePath);
    }
    Target.Put('M');
    if (!CopyHeaderChunk()) {
        CloseSource();
        Target.Close();
        return Fail(ResultNotSmf, intermediatePath);
    }
    if (BeginTrack()) RunEventLoop(sizeStep, recordApplies);
    CloseSource();
    FinishTracks();
    Target.Close();
    return ResultSuccess;
}
