// The filter pass: copies the source event by event, letting the rules keep, rewrite or
// delete each event. A deleted event leaves its delta time and a DeletionMarker behind.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

EngineOptions AllRulesOff()
{
    EngineOptions options{};
    for (TrackOptionRow& row : options.TrackOptionTable) row = {-1, -1, -1, -1, -1, -1};
    options.mac = 0;
    options.deltext = -1;
    options.useuex = -1;
    return options;
}

// Rules that judge an event by the channel's earlier events need to know where each channel's
// events stand.
bool RulesLookAcrossEvents()
{
    for (const TrackOptionRow& row : Options.TrackOptionTable) {
        if (RuleOn(row.delmulti) || RuleOn(row.innoteoff) || RuleOn(row.p)) return true;
    }
    return false;
}

// RulesLookAcrossEvents() for the file being filtered.
bool RulesLookBack = false;

// The kinds of channel event that the track's rules neither change nor learn from, on a channel
// the rules apply to as rules says; the frame copies these without asking the rules.
uint16_t UntouchedKinds(const TrackOptionRow& row, const ChannelRules& rules)
{
    // Notes are counted for the silent-channel rule and held back for the pedal.
    bool notesMatter = rules.pedalToLengths || RuleOn(row.innoteoff);
    uint16_t kinds = 1 << 0xC;  // program change
    if (!notesMatter && !RuleOn(row.delnoteoff)) kinds |= 1 << 0x8;
    if (!notesMatter) kinds |= 1 << 0x9;
    if (!RuleOn(row.delkp)) kinds |= 1 << 0xA;
    if (!RuleOn(row.delcp)) kinds |= 1 << 0xD;
    // Controller and pitch-bend values are remembered for the rules that look back, whichever
    // track they act in.
    if (!RulesLookBack) kinds |= 1 << 0xB | 1 << 0xE;
    return static_cast<uint16_t>(kinds);
}

void SelectTrackOptions()
{
    Event.row = &Options.TrackOptionTable[std::min(Tracks.currentTrack, TrackOptionRowCount - 1)];
    SelectChannelRules(*Event.row);
    for (ChannelRules& rules : Event.channels)
        rules.untouchedKinds = UntouchedKinds(*Event.row, rules);
    // Running status never reaches into the next track.
    Event.runningStatus = 0;
    Event.channelStatus = 0;
}

// The next track after the end-of-track event of this one, or after the end of its chunk.
bool NextTrack(bool afterEndOfTrack)
{
    bool begun = afterEndOfTrack ? EndTrackAndBeginNext() : CloseTrackAndBeginNext();
    SelectTrackOptions();
    return begun;
}

// The rest of the track cannot be read as events: it is carried over as it stands, after the
// notes that a pedal still holds and the mark that tells the compact pass so. The delta time
// has been written; bytes are what has been read of the event after it.
bool CopyUnreadableTrackRest(const unsigned char* bytes, size_t count)
{
    if (AnyHeldNotes()) {
        ReleaseAllHeldNotes(true);
        Target.Put(0x00);
        CountSaving(SavingP, -1, 0);
    }
    Target.Write(VerbatimMark, sizeof VerbatimMark);
    Target.Write(bytes, count);
    PassRestOfUnreadableTrack(true);
    return NextTrack(false);
}

// The track's data ends, at the end of its chunk or of the input: inside the event that began
// at start when inEvent, else between events. Gives whether the reading of the file goes on.
bool TrackDataEnds(bool inEvent, const EventStart& start)
{
    const bool chunkEnds = Source.trackEnded;
    if (inEvent) EndEventCutShort(start);
    // The notes that the pedal holds end with the track.
    if (chunkEnds || !inEvent) ReleaseAllHeldNotes(false);
    return chunkEnds && NextTrack(false);
}

void CopyMetaEvent(int type)
{
    Target.Put(static_cast<unsigned char>(type));
    int first = Source.Get();
    if (first < 0) return;
    Target.Put(static_cast<unsigned char>(first));
    CopyBytes(CopyVlq(first));
}

// After the status byte 0xFF and the type 0x2F. Returns false when the reading of the file ends.
bool EndOfTrack(const EventStart& start)
{
    int length = Source.Get();
    if (length < 0) {
        Target.Put(0x2F);
        return TrackDataEnds(true, start);
    }
    if (AnyHeldNotes()) {
        // Notes still held by the pedal end with the track, not never: they take the delta time
        // written, and the end of the track follows them.
        Target.SeekBy(-1);
        ReleaseAllHeldNotes(true);
        Target.Put(0x00);
        CountSaving(SavingP, -1, 0);
        Target.Put(0xFF);
    }
    Target.Put(0x2F);
    Target.Put(static_cast<unsigned char>(length));
    return NextTrack(true);
}

// True for a channel event that no rule of the track wants: the frame copies it. A control
// change 79 always goes to the rules: with its status byte and value 0 it would read as a marker.
bool Untouched(int status, int d1)
{
    const int kind = status >> 4;
    return ((Event.channels[status & 0x0F].untouchedKinds >> kind) & 1) &
           !((kind == 0xB) & (d1 == 0x4F));
}

void ApplyPolyPressureRules(int channel, int key, int pressure)
{
    KeepOrDelete(RuleOn(Event.row->delkp), channel, key, pressure, SavingDelkp);
}

void KeepProgramChange(int, int program, int)
{
    Target.Put(static_cast<unsigned char>(program));
}

void ApplyChannelPressureRules(int channel, int pressure, int)
{
    if (RuleOn(Event.row->delcp))
        DeleteCurrentEvent(channel, SavingDelcp, Event.statusInFile + 1);
    else
        Target.Put(static_cast<unsigned char>(pressure));
}

// The rules of each kind of channel event, by the status byte's bits 4-6: a call each, with the
// channel and the data bytes (d2 is read only for the events that have it).
using ChannelEventRules = void (*)(int channel, int d1, int d2);
constexpr ChannelEventRules RulesByKind[7] = {
    ApplyNoteOffRules, ApplyNoteOnRules,          ApplyPolyPressureRules, ApplyControlChangeRules,
    KeepProgramChange, ApplyChannelPressureRules, ApplyPitchBendRules};

void DispatchChannelEvent(int status, int d1, int d2)
{
    RulesByKind[(status >> 4) & 7](status & 0x0F, d1, d2);
}

// The common events, read whole from the buffer one after another and written straight into the
// window: the delta time and status here, the data bytes here too when no rule wants the event,
// by the rules otherwise. The rules read nothing from the source, so its position and the
// running status stay here until the last event is handled.
//
// Entry assumptions:
//      Source.next is where an event begins, in a track being read
//      Event holds the reading's state as FilterEvent leaves it
//      allowed >= 1
//
// On return:
//      Source.next is where the first event not handled begins: the first after allowed events,
//        one that would not lie whole before FastPathEnd(), one that the window has no room
//        for, or one that needs FilterEvent (a delta time of more than one byte, a status byte
//        that is not a channel event's, running status after a meta or SysEx event, a data
//        byte of 0x80 or more)
//      Event.runningStatus and Event.channelStatus are those of the last event handled
//      the status bytes written for events that came without one are counted
//      the number of events handled is returned, 0 when there was none to take
int FilterPlainEvents(int allowed)
{
    const char8_t* const end = FastPathEnd();
    const char8_t* at = Source.buffer + Source.next;
    if (at >= end) return 0;
    int runningStatus = Event.runningStatus;
    int handled = 0;
    int forced = 0;  // status bytes written for events that came without one
    Event.deltaBytes = 1;
    // Handles the event at at, of status status (its own byte when statusInFile).
    auto filterEvent = [&](int statusInFile, int status) {
        const char8_t* data = at + 1 + statusInFile;
        int d1 = data[0];
        int d2 = data[1];
        int dataBytes = ChannelDataBytes(status);
        int statusWritten = statusInFile | Event.forceStatus;
        forced += statusWritten - statusInFile;
        char8_t* out = Target.window + Target.cursor;
        out[0] = at[0];
        out[1] = static_cast<char8_t>(status);
        at = data + dataBytes;
        runningStatus = status;
        SetEventStatus(statusInFile, statusWritten);
        Event.forceStatus = false;
        if (Untouched(status, d1)) {
            out[1 + statusWritten] = static_cast<char8_t>(d1);
            out[2 + statusWritten] = static_cast<char8_t>(d2);
            Target.cursor += static_cast<size_t>(1 + statusWritten + dataBytes);
        } else {
            Target.cursor += static_cast<size_t>(1 + statusWritten);
            DispatchChannelEvent(status, d1, d2);
        }
    };
    // The longest of these events, four bytes, is written here or by the rules; a shorter one
    // may write a byte past its end.
    auto roomForEvent = [] { return Target.cursor + 4 <= Target.cursorLimit; };
    while (at < end && handled < allowed && roomForEvent()) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read. Their count is kept in the bound.
        const char8_t* const runStart = at;
        const char8_t* const runEnd =
            at + std::min<int64_t>(end - at, int64_t{4} * (allowed - handled));
        // Each has its own status byte, which is written.
        SetEventStatus(true, true);
        while (at < runEnd && roomForEvent() && IsFourByteEvent(at)) {
            const int status = at[1];
            const int d1 = at[2];
            const int d2 = at[3];
            // The event as it stands; the rules write over its data bytes.
            memcpy(Target.window + Target.cursor, at, 4);
            at += 4;
            Event.forceStatus = false;
            if (Untouched(status, d1)) {
                Target.cursor += 4;
            } else {
                Target.cursor += 2;
                DispatchChannelEvent(status, d1, d2);
            }
        }
        if (at != runStart) runningStatus = at[-3];
        handled += static_cast<int>((at - runStart) / 4);
        if (at >= end || handled == allowed || !roomForEvent()) break;
        int statusInFile = at[1] >> 7;
        int status = statusInFile ? at[1] : runningStatus;
        if (at[0] >= 0x80 || !IsChannelStatus(status)) break;
        const char8_t* data = at + 1 + statusInFile;
        if (((ChannelDataBytes(status) == 2 ? data[0] | data[1] : data[0]) & 0x80) != 0) break;
        filterEvent(statusInFile, status);
        ++handled;
    }
    Source.next = static_cast<size_t>(at - Source.buffer);
    Event.runningStatus = runningStatus;
    if (IsChannelStatus(runningStatus)) Event.channelStatus = runningStatus;
    CountSaving(SavingRunningStatus, -forced, -forced);
    return handled;
}

// One event through Get, for whatever FilterPlainEvents leaves. Gives whether the reading of
// the file goes on.
bool FilterEvent()
{
    EventStart start;
    uint64_t delta;
    if (!CopyDeltaTime(start, delta)) return TrackDataEnds(false, start);
    Event.deltaBytes = Source.Tell() - start.source;

    int s = Source.Get();
    if (s < 0) return TrackDataEnds(true, start);
    int status = s;
    int d1;
    bool forced = false;
    if (s >= 0x80) {
        const unsigned char stray = static_cast<unsigned char>(s);
        if (IsStrayStatus(s)) return CopyUnreadableTrackRest(&stray, 1);
        Event.runningStatus = s;
        if (IsChannelStatus(s)) Event.channelStatus = s;
        Target.Put(stray);
        SetEventStatus(true, true);
        d1 = Source.Get();
    } else {
        // Running status. After a meta or SysEx event it is the track's last channel status,
        // as players read it, and the event gets its status byte.
        bool afterSystemEvent = !IsChannelStatus(Event.runningStatus);
        status = Event.channelStatus;
        if (status == 0) {
            // A data byte where the track never gave a channel status.
            const unsigned char data = static_cast<unsigned char>(s);
            return CopyUnreadableTrackRest(&data, 1);
        }
        Event.runningStatus = status;
        forced = Event.forceStatus || afterSystemEvent;
        SetEventStatus(false, forced);
        if (forced) Target.Put(static_cast<unsigned char>(status));
        d1 = s;
    }
    Event.forceStatus = false;
    if (d1 < 0) return TrackDataEnds(true, start);

    if (status >= 0xF0) {
        if (status == 0xFF && d1 == 0x2F) return EndOfTrack(start);
        if (status != 0xFF)
            ApplySysExRule(d1);
        else if (d1 < 1 || d1 > 14 || !ApplyTextMetaRule(d1))
            CopyMetaEvent(d1);
        return !Source.RanOut() || TrackDataEnds(true, start);
    }
    const int dataBytes = ChannelDataBytes(status);
    int d2;
    if (!ReadSecondDataByte(status, d1, d2)) return TrackDataEnds(true, start);
    if (((d1 | d2) & 0x80) != 0) {
        // A data byte that is a status byte: players part ways over such an event, so it and the
        // rest of the track stay as they are, with the event's status byte written out.
        if (Event.statusWritten) Target.SeekBy(-1);
        if (!Event.statusInFile) CountSaving(SavingRunningStatus, -1, -1);
        const unsigned char bytes[3] = {static_cast<unsigned char>(status),
                                        static_cast<unsigned char>(d1),
                                        static_cast<unsigned char>(d2)};
        return CopyUnreadableTrackRest(bytes, 1 + static_cast<size_t>(dataBytes));
    }
    if (forced) CountSaving(SavingRunningStatus, -1, -1);
    DispatchChannelEvent(status, d1, d2);
    return true;
}

void RunEventLoop(int64_t sizeStep)
{
    constexpr int EventsBetweenReports = 200;
    int untilReport = EventsBetweenReports;  // events before the next progress report
    while (Tracks.trackOpen) {
        if (untilReport == 0) {
            untilReport = EventsBetweenReports;
            if (sizeStep != 0 && ProgressSink != nullptr)
                ProgressSink(static_cast<int16_t>(static_cast<uint64_t>(Source.Tell()) /
                                                  static_cast<uint64_t>(sizeStep)));
            if (PassStopped()) break;
        } else {
            --untilReport;
        }
        // The first event handled is this round's; each further one counts towards the report.
        if (int handled = FilterPlainEvents(untilReport + 1)) {
            untilReport -= handled - 1;
            continue;
        }
        if (!FilterEvent()) break;
    }
}

}  // namespace

EngineOptions Options = AllRulesOff();
char FailedPath[PathBufferSize];
ProgressSinkFunction ProgressSink = nullptr;
EventState Event;

void FillTrackOptionTable(const TrackOptionRow& row)
{
    for (TrackOptionRow& entry : Options.TrackOptionTable) entry = row;
}

void KeepOrReplaceByPut(bool replace, int d1, int d2, int status, int x, int y)
{
    if (!replace) {
        Target.Put(static_cast<unsigned char>(d1));
        Target.Put(static_cast<unsigned char>(d2));
        return;
    }
    if (Event.statusWritten) Target.SeekBy(-1);
    Target.Put(static_cast<unsigned char>(status));
    Target.Put(static_cast<unsigned char>(x));
    Target.Put(static_cast<unsigned char>(y));
    Event.forceStatus = true;
}

int64_t CurrentEventPosition()
{
    return Target.Tell() - (Event.statusWritten ? 1 : 0);
}

int16_t RunFilterPass(const char* sourcePath, const char* intermediatePath)
{
    ResetControllerState();
    ResetTrackTable();
    ResetHeldNoteLists();
    Event = EventState{};
    Report = ConversionReport{};

    int64_t sourceSize = 0;
    if (int16_t result = StartPass(sourcePath, intermediatePath, Options.mac != -1, &sourceSize);
        result != ResultSuccess)
        return result;
    int64_t sizeStep = sourceSize / 50;

    RulesLookBack = RulesLookAcrossEvents();
    if (RulesLookBack) SurveyChannelTracks();
    if (BeginTrack()) {
        SelectTrackOptions();
        RunEventLoop(sizeStep);
    }
    return FinishPass(sourcePath, intermediatePath, false);
}
