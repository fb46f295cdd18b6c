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
}

bool NextTrack()
{
    bool begun = CloseTrackAndBeginNext();
    SelectTrackOptions();
    return begun;
}

// The rest of the track cannot be read as events: it is carried over as it stands, after the
// notes that a pedal still holds.
bool CopyUnreadableTrackRest(int firstByte)
{
    if (AnyHeldNotes()) {
        ReleaseAllHeldNotes(true);
        Target.Put(0x00);
    }
    Record.verbatimPositions.push_back(Target.Tell());
    Target.Put(static_cast<unsigned char>(firstByte));
    CopyRestOfTrack();
    return NextTrack();
}

void CopyMetaEvent(int type)
{
    Target.Put(static_cast<unsigned char>(type));
    int first = Source.Get();
    if (first < 0) return;
    Target.Put(static_cast<unsigned char>(first));
    CopyBytes(CopyVlq(first));
}

// Returns false when the reading of the file ends here.
bool EndOfTrack()
{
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

// Meta events and SysEx. Returns false when the reading of the file ends here.
bool DispatchSystemEvent(int status, int d1)
{
    if (status == 0xFF) {
        if (d1 == 0x2F) return EndOfTrack();
        if (d1 < 1 || d1 > 14 || !ApplyTextMetaRule(d1)) CopyMetaEvent(d1);
    } else {  // 0xF0 and 0xF7
        ApplySysExRule(d1);
    }
    return true;
}

// d2 is read only for the events that have it.
void DispatchChannelEvent(int status, int d1, int d2)
{
    int channel = status & 0x0F;
    const TrackOptionRow& row = *Event.row;
    switch (status >> 4) {
    case 0x8:
        ApplyNoteOffRules(channel, d1, d2, true);
        break;
    case 0x9:
        if (d2 == 0)
            ApplyNoteOffRules(channel, d1, d2, false);
        else
            ApplyNoteOnRules(channel, d1, d2);
        break;
    case 0xA:
        KeepOrDelete(RuleOn(row.delkp), channel, d1, d2);
        break;
    case 0xB:
        ApplyControlChangeRules(channel, d1, d2);
        break;
    case 0xC:
        Target.Put(static_cast<unsigned char>(d1));
        break;
    case 0xD:
        if (RuleOn(row.delcp))
            DeleteCurrentEvent(channel);
        else
            Target.Put(static_cast<unsigned char>(d1));
        break;
    default:  // 0xE
        ApplyPitchBendRules(channel, d1, d2);
        break;
    }
}

// The common events, channel events with a one-byte delta time, read whole from the buffer one
// after another and written straight into the window: the delta time and status here, the data
// bytes here too when no rule wants the event, by the rules otherwise. Handles at most allowed
// events and stops before one that needs the general reading, at the end of what the buffer
// holds and where the track's length runs out. Returns how many it handled.
int FilterPlainEvents(int allowed)
{
    // Four bytes hold the longest of these events; a shorter one reads a byte it leaves.
    if (Source.filled - Source.next < 4) return 0;
    // Events are taken while they start before end. The rules read nothing from the source, so
    // its position and the running status stay here until the last event is handled.
    const char8_t* end = Source.buffer + Source.filled - 3;
    const int64_t trackEnd = Tracks.declaredTrackEnd - Source.bufferStart;
    if (trackEnd > static_cast<int64_t>(Source.next) && trackEnd < end - Source.buffer)
        end = Source.buffer + trackEnd;
    const char8_t* at = Source.buffer + Source.next;
    int runningStatus = Event.runningStatus;
    int handled = 0;
    // Handles the event at at, of status status (its own byte when statusInFile).
    auto filterEvent = [&](int statusInFile, int status) {
        const char8_t* data = at + 1 + statusInFile;
        int d1 = data[0];
        int d2 = data[1];
        int dataBytes = ChannelDataBytes(status);
        int statusWritten = statusInFile | Event.forceStatus;
        char8_t* out = Target.window + Target.cursor;
        out[0] = at[0];
        out[1] = static_cast<char8_t>(status);
        at = data + dataBytes;
        runningStatus = status;
        Event.statusWritten = statusWritten;
        Event.forceStatus = false;
        // A control change 79 always goes to the rules: the compact pass must hear of it.
        int kind = status >> 4;
        bool untouched = ((Event.channels[status & 0x0F].untouchedKinds >> kind) & 1) &
                         !((kind == 0xB) & (d1 == 0x4F));
        if (untouched) {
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
        while (at < runEnd && roomForEvent() && at[0] < 0x80 && HasTwoDataBytes(at[1]))
            filterEvent(1, at[1]);
        handled += static_cast<int>((at - runStart) / 4);
        if (at >= end || handled == allowed || !roomForEvent()) break;
        int statusInFile = at[1] >> 7;
        int status = statusInFile ? at[1] : runningStatus;
        if (at[0] >= 0x80 || static_cast<unsigned>(status - 0x80) >= 0x70) break;
        filterEvent(statusInFile, status);
        ++handled;
    }
    Source.next = static_cast<size_t>(at - Source.buffer);
    Event.runningStatus = runningStatus;
    return handled;
}

void RunEventLoop(int64_t sizeStep)
{
    constexpr int EventsBetweenReports = 200;
    int untilReport = EventsBetweenReports;  // events before the next progress report
    bool endedBetweenEvents = false;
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
        if (TrackEndsWithoutEndOfTrack()) {
            ReleaseAllHeldNotes(false);
            if (!NextTrack()) break;
            continue;
        }
        // The first event handled is this round's; each further one counts towards the report.
        if (int handled = FilterPlainEvents(untilReport + 1)) {
            untilReport -= handled - 1;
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
        int status = Event.runningStatus;
        if (status >= 0xF0) {
            if (!DispatchSystemEvent(status, d1)) break;
            continue;
        }
        int d2 = 0;
        if (ChannelDataBytes(status) == 2) {
            d2 = Source.Get();
            if (d2 < 0) {
                // The input ends inside the event: what there is of it stays.
                Target.Put(static_cast<unsigned char>(d1));
                continue;
            }
        }
        DispatchChannelEvent(status, d1, d2);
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
    Record = IntermediateRecord{};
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
    int64_t size = 0;
    int16_t result = FinishPass(sourcePath, intermediatePath, false, &size);
    if (result != ResultSuccess) return result;

    std::sort(Record.controller79Positions.begin(), Record.controller79Positions.end());
    Record.path = intermediatePath;
    Record.size = size;
    Record.valid = true;
    return ResultSuccess;
}
