// The filter pass: copies the source event by event, letting the rules keep, rewrite or
// delete each event. A deleted event leaves its delta time and a DeletionMarker behind.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

EngineOptions AllRulesOff() {
    EngineOptions options{};
    for (TrackOptionRow& row : options.TrackOptionTable) row = {-1, -1, -1, -1, -1, -1};
    options.mac = 0;
    options.deltext = -1;
    options.useuex = -1;
    return options;
}

int16_t Fail(int16_t result, const char* path) {
    snprintf(FailedPath, sizeof FailedPath, "%s", path);
    return result;
}

void SelectTrackOptions() {
    Event.row = &Options.TrackOptionTable[std::min(Tracks.currentTrack, TrackOptionRowCount - 1)];
    // Running status never reaches into the next track.
    Event.runningStatus = 0;
}

// Rules that judge an event by the channel's earlier events need to know where each channel's
// events stand.
bool RulesLookAcrossEvents() {
    for (const TrackOptionRow& row : Options.TrackOptionTable) {
        if (RuleOn(row.delmulti) || RuleOn(row.innoteoff) || RuleOn(row.p)) return true;
    }
    return false;
}

bool NextTrack() {
    bool begun = CloseTrackAndBeginNext();
    SelectTrackOptions();
    return begun;
}

// A status byte that an SMF track cannot hold: the system messages other than SysEx.
bool IsStrayStatus(int status) { return status >= 0xF1 && status != 0xF7 && status != 0xFF; }

// The rest of the track cannot be read as events: it is carried over as it stands, after the
// notes that a pedal still holds.
bool CopyUnreadableTrackRest(int firstByte) {
    if (AnyHeldNotes()) {
        ReleaseAllHeldNotes(true);
        Target.Put(0x00);
    }
    Record.verbatimPositions.push_back(Target.Tell());
    Target.Put(static_cast<unsigned char>(firstByte));
    CopyRestOfTrack();
    return NextTrack();
}

void CopyMetaEvent(int type) {
    Target.Put(static_cast<unsigned char>(type));
    int first = Source.Get();
    if (first < 0) return;
    Target.Put(static_cast<unsigned char>(first));
    CopyBytes(CopyVlq(first));
}

// Returns false when the reading of the file ends here.
bool EndOfTrack() {
    if (AnyHeldNotes()) {
        // Notes still held by the pedal end with the track, not never.
        if (Event.statusWritten) Target.SeekBy(-1);
        ReleaseAllHeldNotes(true);
        Target.Put(0x00);
        Target.Put(0xFF);
    }
    Target.Put(0x2F);
    int length = Source.Get();
    if (length < 0) return false;
    Target.Put(static_cast<unsigned char>(length));
    return NextTrack();
}

// Returns false when the reading of the file ends here.
bool DispatchEvent(int status, int d1) {
    int channel = status & 0x0F;
    const TrackOptionRow& row = *Event.row;
    if (status == 0xFF) {
        if (d1 == 0x2F) return EndOfTrack();
        if (d1 < 1 || d1 > 14 || !ApplyTextMetaRule(d1)) CopyMetaEvent(d1);
        return true;
    }
    switch (status & 0xF0) {
    case 0xC0:
        Target.Put(static_cast<unsigned char>(d1));
        break;
    case 0xA0: {
        int d2 = Source.Get();
        if (d2 < 0 || !RuleOn(row.delkp)) {
            Target.Put(static_cast<unsigned char>(d1));
            if (d2 >= 0) Target.Put(static_cast<unsigned char>(d2));
        } else {
            DeleteCurrentEvent(channel);
        }
        break;
    }
    case 0xD0:
        if (RuleOn(row.delcp)) DeleteCurrentEvent(channel);
        else Target.Put(static_cast<unsigned char>(d1));
        break;
    case 0xB0:
        ApplyControlChangeRules(channel, d1);
        break;
    case 0xE0:
        ApplyPitchBendRules(channel, d1);
        break;
    case 0x90:
        ApplyNoteOnRules(channel, d1);
        break;
    case 0x80:
        ApplyNoteOffRules(channel, d1);
        break;
    default:  // 0xF0 and 0xF7
        ApplySysExRule(d1);
        break;
    }
    return true;
}

// The start of the common event, a channel event with a one-byte delta time, read and written
// straight between the buffers: the delta time copied, the status settled, d1 read. False,
// with nothing consumed, for anything else.
bool ReadPlainEventStart(int* d1) {
    if (Source.next + 3 > Source.filled || Target.cursor + 2 > Target.cursorLimit) return false;
    const char8_t* in = Source.buffer + Source.next;
    int delta = in[0];
    int s = in[1];
    int status = s >= 0x80 ? s : Event.runningStatus;
    if ((delta & 0x80) != 0 || status < 0x80 || status >= 0xF0) return false;
    char8_t* out = Target.window + Target.cursor;
    out[0] = static_cast<char8_t>(delta);
    Event.statusWritten = s >= 0x80 || Event.forceStatus;
    if (Event.statusWritten) out[1] = static_cast<char8_t>(status);
    Event.runningStatus = status;
    Event.forceStatus = false;
    *d1 = s >= 0x80 ? in[2] : s;
    Source.next += s >= 0x80 ? 3 : 2;
    Target.cursor += Event.statusWritten ? 2 : 1;
    return true;
}

void RunEventLoop(int64_t sizeStep) {
    int progressCounter = 0;
    bool endedBetweenEvents = false;
    while (Tracks.trackOpen) {
        if (progressCounter == 200) {
            progressCounter = 0;
            if (sizeStep != 0 && ProgressSink != nullptr)
                ProgressSink(static_cast<int16_t>(static_cast<uint64_t>(Source.Tell()) /
                                                  static_cast<uint64_t>(sizeStep)));
        } else {
            ++progressCounter;
        }
        if (TrackEndsWithoutEndOfTrack()) {
            ReleaseAllHeldNotes(false);
            if (!NextTrack()) break;
            continue;
        }
        int plainD1;
        if (ReadPlainEventStart(&plainD1)) {
            if (!DispatchEvent(Event.runningStatus, plainD1)) break;
            continue;
        }
        int first = Source.Get();
        if (first < 0) {
            endedBetweenEvents = true;
            break;
        }
        Target.Put(static_cast<unsigned char>(first));
        CopyVlq(first);

        int s = Source.Get();
        if (s < 0) break;
        int d1;
        if (s >= 0x80) {
            if (IsStrayStatus(s)) {
                if (!CopyUnreadableTrackRest(s)) break;
                continue;
            }
            Event.runningStatus = s;
            Target.Put(static_cast<unsigned char>(s));
            Event.statusWritten = true;
            d1 = Source.Get();
        } else {
            if (Event.runningStatus < 0x80 || Event.runningStatus >= 0xF0) {
                // A data byte where the track gives no channel status to continue.
                if (!CopyUnreadableTrackRest(s)) break;
                continue;
            }
            d1 = s;
            Event.statusWritten = Event.forceStatus;
            if (Event.forceStatus) Target.Put(static_cast<unsigned char>(Event.runningStatus));
        }
        Event.forceStatus = false;
        if (d1 < 0) break;
        if (!DispatchEvent(Event.runningStatus, d1)) break;
    }
    // Input that ends cleanly after a track's last event still releases what the pedal holds.
    if (endedBetweenEvents && Tracks.trackOpen) ReleaseAllHeldNotes(false);
}

}  // namespace

EngineOptions Options = AllRulesOff();
char FailedPath[PathBufferSize];
ProgressSinkFunction ProgressSink = nullptr;
EventState Event;
IntermediateRecord Record;

void FillTrackOptionTable(const TrackOptionRow& row) {
    for (TrackOptionRow& entry : Options.TrackOptionTable) entry = row;
}

int64_t CurrentEventPosition() { return Target.Tell() - (Event.statusWritten ? 1 : 0); }

void DeleteCurrentEvent(int channel) {
    if (Event.statusWritten) Target.SeekBy(-1);
    WriteMarker(static_cast<unsigned char>(0xB0 | channel));
    Event.forceStatus = true;
}

int16_t RunFilterPass(const char* sourcePath, const char* intermediatePath) {
    ResetControllerState();
    ResetTrackTable();
    ResetHeldNoteLists();
    Event = EventState{};
    Record = IntermediateRecord{};

    if (!OpenSource(sourcePath)) return Fail(ResultSourceUnreadable, sourcePath);
    if (!OpenTarget(intermediatePath)) {
        CloseSource();
        return Fail(ResultTargetNotCreated, intermediatePath);
    }
    int64_t sizeStep = Source.Size() / 50;
    Source.Seek(0);

    int b = Source.Get();
    if (b != 'M') {
        // A MacBinary header of 128 bytes in front of the SMF.
        if (Options.mac == -1) {
            Source.Seek(128);
        } else {
            Source.Seek(0);
            CopyBytes(128);
        }
        b = Source.Get();
    }
    if (b != 'M') {
        CloseSource();
        Target.Close();
        return Fail(ResultNotSmf, sourcePath);
    }
    Target.Put('M');
    if (!CopyHeaderChunk()) {
        CloseSource();
        Target.Close();
        return Fail(ResultNotSmf, sourcePath);
    }

    if (RulesLookAcrossEvents()) SurveyChannelTracks();
    if (BeginTrack()) {
        SelectTrackOptions();
        RunEventLoop(sizeStep);
    }
    CloseSource();
    FinishTracks();
    int64_t size = Target.End();
    Target.Close();

    std::sort(Record.controller79Positions.begin(), Record.controller79Positions.end());
    Record.path = intermediatePath;
    Record.size = size;
    Record.valid = true;
    return ResultSuccess;
}
