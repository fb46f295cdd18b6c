// The filter pass: copies the source event by event, letting the rules keep, rewrite or
// delete each event. A deleted event leaves its delta time and a DeletionMarker behind.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine.h"
#include "event_loop.h"
#include "filter_frame.h"
#include "rules.h"
#include "smf_stream.h"

namespace {

// Rules that judge an event by the channel's earlier events need to know where each channel's
// events stand.
bool RulesLookAcrossEvents(EngineState& e)
{
    for (const TrackOptionRow& row : e.Options.TrackOptionTable) {
        if (RuleOn(row.delmulti) || RuleOn(row.innoteoff) || RuleOn(row.p)) return true;
    }
    return false;
}

// The survey reads every track for the tempo map, which innoteoff needs to know when notes
// have died away, and for the karaoke mark, which decides what deltext keeps.
bool RulesNeedFileFacts(const EngineState& e)
{
    for (const TrackOptionRow& row : e.Options.TrackOptionTable) {
        if (RuleOn(row.innoteoff)) return true;
    }
    return RuleOn(e.Options.deltext) && !RuleOn(e.Options.dellyrics);
}

bool EndsWithKar(const char* path)
{
    const size_t length = strlen(path);
    if (length < 4) return false;
    const char* tail = path + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'k' && (tail[2] | 0x20) == 'a' &&
           (tail[3] | 0x20) == 'r';
}

// The kinds of channel event that the track's rules neither change nor learn from, on a channel
// the rules apply to as rules says; the frame copies these without asking the rules.
uint16_t UntouchedKinds(EngineState& e, const TrackOptionRow& row, const ChannelRules& rules)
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
    if (!e.RulesLookBack) kinds |= 1 << 0xB | 1 << 0xE;
    return static_cast<uint16_t>(kinds);
}

// At the start of a track, or at the end of the last one.
void SelectTrackOptions(EngineState& e)
{
    CloseHeldNoteLists(e);
    e.Event.row =
        &e.Options.TrackOptionTable[std::min(e.Tracks.currentTrack, TrackOptionRowCount - 1)];
    SelectChannelRules(e, *e.Event.row);
    constexpr uint16_t ChannelKinds = 0x7F00;  // bits 8 to E
    e.Event.noRuleWantsChannelEvents = true;
    for (ChannelRules& rules : e.Event.channels) {
        rules.untouchedKinds = UntouchedKinds(e, *e.Event.row, rules);
        e.Event.noRuleWantsChannelEvents &= (rules.untouchedKinds & ChannelKinds) == ChannelKinds;
    }
    // Running status never reaches into the next track.
    e.Event.runningStatus = 0;
    e.Event.channelStatus = 0;
    e.Event.tick = 0;
}

// The next track after the end-of-track event of this one, or after the end of its chunk.
bool NextTrack(EngineState& e, bool afterEndOfTrack)
{
    bool begun = afterEndOfTrack ? EndTrackAndBeginNext(e) : CloseTrackAndBeginNext(e);
    SelectTrackOptions(e);
    return begun;
}

// The rest of the track cannot be read as events: it is carried over as it stands, after the
// notes that a pedal still holds and the mark that tells the compact pass so. The delta time
// has been written; bytes are what has been read of the event after it.
bool CopyUnreadableTrackRest(EngineState& e, const unsigned char* bytes, size_t count)
{
    // The rest may hold anything, so what the rules took away for later comes back: the
    // changes that waited for a next note, and the pedal of a hold, which the rest may lift.
    RestoreAllDeferredEvents(e);
    RestoreOpenHolds(e);
    if (AnyHeldNotes(e)) {
        ReleaseAllHeldNotes(e, true);
        e.Target.Put(0x00);
        CountSaving(e, SavingP, -1, 0);
    }
    e.Target.Write(VerbatimMark, sizeof VerbatimMark);
    e.Target.Write(bytes, count);
    PassRestOfUnreadableTrack(e, true);
    return NextTrack(e, false);
}

// The track's data ends, at the end of its chunk or of the input: inside the event that began
// at start when inEvent, else between events. Gives whether the reading of the file goes on.
bool TrackDataEnds(EngineState& e, bool inEvent, const EventStart& start)
{
    const bool chunkEnds = e.Source.trackEnded;
    if (inEvent) EndEventCutShort(e, start);
    // The notes that the pedal holds end with the track, under the pedal, which stays down.
    if (chunkEnds || !inEvent) {
        RestoreOpenHolds(e);
        ReleaseAllHeldNotes(e, false);
    }
    return chunkEnds && NextTrack(e, false);
}

void CopyMetaEvent(EngineState& e, int type)
{
    e.Target.Put(static_cast<unsigned char>(type));
    int first = e.Source.Get();
    if (first < 0) return;
    e.Target.Put(static_cast<unsigned char>(first));
    CopyBytes(e, CopyVlq(e, first));
}

// After the status byte 0xFF and the type 0x2F. Returns false when the reading of the file ends.
bool EndOfTrack(EngineState& e, const EventStart& start)
{
    int length = e.Source.Get();
    if (length < 0) {
        e.Target.Put(0x2F);
        return TrackDataEnds(e, true, start);
    }
    // A pedal still down stays down past the end of the track, as the source has it.
    RestoreOpenHolds(e);
    if (AnyHeldNotes(e)) {
        // Notes still held by the pedal end with the track, not never: they take the delta time
        // written, and the end of the track follows them.
        e.Target.SeekBy(-1);
        ReleaseAllHeldNotes(e, true);
        e.Target.Put(0x00);
        CountSaving(e, SavingP, -1, 0);
        e.Target.Put(0xFF);
    }
    e.Target.Put(0x2F);
    e.Target.Put(static_cast<unsigned char>(length));
    return NextTrack(e, true);
}

// True for a channel event that no rule of the track wants: the frame copies it. A control
// change 79 always goes to the rules: with its status byte and value 0 it would read as a marker.
bool Untouched(EngineState& e, int status, int d1)
{
    const int kind = status >> 4;
    return ((e.Event.channels[status & 0x0F].untouchedKinds >> kind) & 1) &
           !((kind == 0xB) & (d1 == 0x4F));
}

void ApplyPolyPressureRules(EngineState& e, int channel, int key, int pressure)
{
    KeepOrDelete(e, RuleOn(e.Event.row->delkp), channel, key, pressure, SavingDelkp);
}

void ApplyChannelPressureRules(EngineState& e, int channel, int pressure)
{
    if (RuleOn(e.Event.row->delcp))
        DeleteCurrentEvent(e, channel, SavingDelcp, e.Event.statusInFile + 1);
    else
        e.Target.Put(static_cast<unsigned char>(pressure));
}

// The rules of each kind of channel event, by the status byte, with the channel and the data
// bytes (d2 is read only for the events that have it): a direct call each, which the compiler
// may inline, where a table of calls would be an indirect call for every event.
[[gnu::always_inline]] inline void ApplyChannelEventRules(EngineState& e, int status, int d1,
                                                          int d2)
{
    const int channel = status & 0x0F;
    // Of a channel status 8n to En, bits 4-6 are 0 to 6.
    switch ((status >> 4) & 7) {
    case 0x8 & 7:
        ApplyNoteOffRules(e, channel, d1, d2);
        break;
    case 0x9 & 7:
        ApplyNoteOnRules(e, channel, d1, d2);
        break;
    case 0xA & 7:
        ApplyPolyPressureRules(e, channel, d1, d2);
        break;
    case 0xB & 7:
        ApplyControlChangeRules(e, channel, d1, d2);
        break;
    case 0xC & 7:  // program change: no rule changes it
        e.Target.Put(static_cast<unsigned char>(d1));
        break;
    case 0xD & 7:
        ApplyChannelPressureRules(e, channel, d1);
        break;
    case 0xE & 7:
        ApplyPitchBendRules(e, channel, d1, d2);
        break;
    default:
        __builtin_unreachable();
    }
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
int FilterPlainEvents(EngineState& e, int allowed)
{
    const char8_t* const end = FastPathEnd(e);
    const char8_t* at = e.Source.buffer + e.Source.next;
    if (at >= end) return 0;
    int runningStatus = e.Event.runningStatus;
    int handled = 0;
    int forced = 0;  // status bytes written for events that came without one
    e.Event.deltaBytes = 1;
    // Handles the event at at, of status status (its own byte when statusInFile).
    auto filterEvent = [&](int statusInFile, int status) {
        const char8_t* data = at + 1 + statusInFile;
        int d1 = data[0];
        int d2 = data[1];
        int dataBytes = ChannelDataBytes(status);
        int statusWritten = statusInFile | e.Event.forceStatus;
        forced += statusWritten - statusInFile;
        char8_t* out = e.Target.window + e.Target.cursor;
        out[0] = at[0];
        out[1] = static_cast<char8_t>(status);
        e.Event.tick += at[0];
        at = data + dataBytes;
        runningStatus = status;
        SetEventStatus(e, statusInFile, statusWritten);
        e.Event.forceStatus = false;
        if (Untouched(e, status, d1)) {
            out[1 + statusWritten] = static_cast<char8_t>(d1);
            out[2 + statusWritten] = static_cast<char8_t>(d2);
            e.Target.cursor += static_cast<size_t>(1 + statusWritten + dataBytes);
        } else {
            e.Target.cursor += static_cast<size_t>(1 + statusWritten);
            ApplyChannelEventRules(e, status, d1, d2);
        }
    };
    // The longest of these events, four bytes, is written here or by the rules; a shorter one
    // may write a byte past its end.
    auto roomForEvent = [&] { return e.Target.cursor + 4 <= e.Target.cursorLimit; };
    while (at < end && handled < allowed && roomForEvent()) {
        // Nearly every event is four bytes: a delta time, its own status and two data bytes.
        // While they are, the next one is taken four bytes on and the test only decides
        // whether to go on, which the processor guesses right; so no event waits for the bytes
        // of the one before to be read. Their count is kept in the bound.
        const char8_t* const runStart = at;
        const char8_t* const runEnd =
            at + std::min<int64_t>(end - at, int64_t{4} * (allowed - handled));
        // Each has its own status byte, which is written.
        SetEventStatus(e, true, true);
        if (e.Event.noRuleWantsChannelEvents) {
            // Copied as they stand, but for a control change 79 (see Untouched).
            const char8_t* const plainStart = at;
            size_t cursor = e.Target.cursor;
            const size_t cursorLimit = e.Target.cursorLimit;
            uint64_t tick = e.Event.tick;
            while (at < runEnd && cursor + 4 <= cursorLimit && IsFourByteEvent(at)) {
                uint32_t word;
                memcpy(&word, at, sizeof word);
                // Bn 4F, in the order the bytes lie in memory.
                constexpr uint32_t Controller79 =
                    std::endian::native == std::endian::little ? 0x004FB000 : 0x00B04F00;
                constexpr uint32_t Mask =
                    std::endian::native == std::endian::little ? 0x00FFF000 : 0x00F0FF00;
                if ((word & Mask) == Controller79) break;
                memcpy(e.Target.window + cursor, &word, sizeof word);
                tick += at[0];
                cursor += 4;
                at += 4;
            }
            e.Target.cursor = cursor;
            e.Event.tick = tick;
            if (at != plainStart) e.Event.forceStatus = false;
        }
        while (at < runEnd && roomForEvent() && IsFourByteEvent(at)) {
            const int status = at[1];
            const int d1 = at[2];
            const int d2 = at[3];
            // The event as it stands; the rules write over its data bytes.
            memcpy(e.Target.window + e.Target.cursor, at, 4);
            e.Event.tick += at[0];
            at += 4;
            e.Event.forceStatus = false;
            if (Untouched(e, status, d1)) {
                e.Target.cursor += 4;
            } else {
                e.Target.cursor += 2;
                ApplyChannelEventRules(e, status, d1, d2);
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
    e.Source.next = static_cast<size_t>(at - e.Source.buffer);
    e.Event.runningStatus = runningStatus;
    if (IsChannelStatus(runningStatus)) e.Event.channelStatus = runningStatus;
    CountSaving(e, SavingRunningStatus, -forced, -forced);
    return handled;
}

// One event through Get, for whatever FilterPlainEvents leaves. Gives whether the reading of
// the file goes on.
bool FilterEvent(EngineState& e)
{
    EventStart start;
    uint64_t delta;
    if (!CopyDeltaTime(e, start, delta)) return TrackDataEnds(e, false, start);
    e.Event.deltaBytes = e.Source.Tell() - start.source;
    e.Event.tick += delta;

    int s = e.Source.Get();
    if (s < 0) return TrackDataEnds(e, true, start);
    int status = s;
    int d1;
    bool forced = false;
    if (s >= 0x80) {
        const unsigned char stray = static_cast<unsigned char>(s);
        if (IsStrayStatus(s)) return CopyUnreadableTrackRest(e, &stray, 1);
        e.Event.runningStatus = s;
        if (IsChannelStatus(s)) e.Event.channelStatus = s;
        e.Target.Put(stray);
        SetEventStatus(e, true, true);
        d1 = e.Source.Get();
    } else {
        // Running status. After a meta or SysEx event it is the track's last channel status,
        // as players read it, and the event gets its status byte.
        bool afterSystemEvent = !IsChannelStatus(e.Event.runningStatus);
        status = e.Event.channelStatus;
        if (status == 0) {
            // A data byte where the track never gave a channel status.
            const unsigned char data = static_cast<unsigned char>(s);
            return CopyUnreadableTrackRest(e, &data, 1);
        }
        e.Event.runningStatus = status;
        forced = e.Event.forceStatus || afterSystemEvent;
        SetEventStatus(e, false, forced);
        if (forced) e.Target.Put(static_cast<unsigned char>(status));
        d1 = s;
    }
    e.Event.forceStatus = false;
    if (d1 < 0) return TrackDataEnds(e, true, start);

    if (status >= 0xF0) {
        if (status == 0xFF && d1 == 0x2F) return EndOfTrack(e, start);
        if (status != 0xFF)
            ApplySysExRule(e, d1);
        else if (d1 < 1 || d1 > 14 || !ApplyTextMetaRule(e, d1))
            CopyMetaEvent(e, d1);
        return !e.Source.RanOut() || TrackDataEnds(e, true, start);
    }
    const int dataBytes = ChannelDataBytes(status);
    int d2;
    if (!ReadSecondDataByte(e, status, d1, d2)) return TrackDataEnds(e, true, start);
    if (((d1 | d2) & 0x80) != 0) {
        // A data byte that is a status byte: players part ways over such an event, so it and the
        // rest of the track stay as they are, with the event's status byte written out.
        if (e.Event.statusWritten) e.Target.SeekBy(-1);
        if (!e.Event.statusInFile) CountSaving(e, SavingRunningStatus, -1, -1);
        const unsigned char bytes[3] = {static_cast<unsigned char>(status),
                                        static_cast<unsigned char>(d1),
                                        static_cast<unsigned char>(d2)};
        return CopyUnreadableTrackRest(e, bytes, 1 + static_cast<size_t>(dataBytes));
    }
    if (forced) CountSaving(e, SavingRunningStatus, -1, -1);
    ApplyChannelEventRules(e, status, d1, d2);
    return true;
}

int16_t FilterFile(EngineState& e, const char* sourcePath, const char* intermediatePath)
{
    ResetControllerState(e);
    ResetTrackTable(e);
    ResetHeldNoteLists(e);
    e.Event = EventState{};
    e.Report = ConversionReport{};

    int64_t sourceSize = 0;
    if (int16_t result =
            StartPass(e, sourcePath, intermediatePath, e.Options.mac != -1, &sourceSize);
        result != ResultSuccess)
        return result;
    int64_t sizeStep = sourceSize / 50;
    if (e.Target.memory != nullptr) {
        // The intermediate is about as large as the source, a little larger where the pedal's
        // note-offs are written out at its release: reserved once, it is seldom copied as it
        // grows. A reservation that fails leaves it to grow as it can.
        const size_t expected = static_cast<size_t>(sourceSize);
        const size_t bound = e.Target.spillPath != nullptr ? e.Target.spillLimit : SIZE_MAX;
        try {
            e.Target.memory->reserve(
                std::min(bound, expected + expected / 8 + TargetStream::WindowSize));
        } catch (const std::bad_alloc&) {
        }
    }

    e.RulesLookBack = RulesLookAcrossEvents(e);
    const bool needFacts = RulesNeedFileFacts(e);
    if (e.RulesLookBack || needFacts) SurveyChannelTracks(e, needFacts);
    e.KaraokeFile = EndsWithKar(sourcePath) || e.KaraokeText;
    if (BeginTrack(e)) {
        SelectTrackOptions(e);
        constexpr int EventsBetweenReports = 200;
        RunEventLoop<FilterPlainEvents, FilterEvent>(e, sizeStep, 0, EventsBetweenReports);
    }
    return FinishPass(e, sourcePath, intermediatePath, false);
}

}  // namespace

EngineOptions AllRulesOff()
{
    EngineOptions options{};
    for (TrackOptionRow& row : options.TrackOptionTable) row = {-1, -1, -1, -1, -1, -1};
    options.mac = 0;
    options.deltext = -1;
    options.useuex = -1;
    options.dellyrics = -1;
    options.rscc = -1;
    options.releaseMilliseconds = DefaultReleaseMilliseconds;
    return options;
}

void FillTrackOptionTable(EngineOptions& options, const TrackOptionRow& row)
{
    for (TrackOptionRow& entry : options.TrackOptionTable) entry = row;
}

void KeepOrReplaceByPut(EngineState& e, bool replace, int d1, int d2, int status, int x, int y)
{
    if (!replace) {
        e.Target.Put(static_cast<unsigned char>(d1));
        e.Target.Put(static_cast<unsigned char>(d2));
        return;
    }
    if (e.Event.statusWritten) e.Target.SeekBy(-1);
    e.Target.Put(static_cast<unsigned char>(status));
    e.Target.Put(static_cast<unsigned char>(x));
    e.Target.Put(static_cast<unsigned char>(y));
    e.Event.forceStatus = true;
}

int64_t CurrentEventPosition(EngineState& e)
{
    return e.Target.Tell() - (e.Event.statusWritten ? 1 : 0);
}

int16_t RunFilterPass(EngineState& e, const char* sourcePath, const char* intermediatePath)
{
    std::vector<unsigned char>().swap(e.Intermediate);
    e.IntermediateInMemory = false;
    // The intermediate goes to memory unless the caller gave the target memory of its own.
    const bool toMemory = e.Target.memory == nullptr && e.IntermediateMemoryLimit > 0;
    if (toMemory) {
        e.Target.memory = &e.Intermediate;
        e.Target.spillPath = intermediatePath;
        e.Target.spillLimit = e.IntermediateMemoryLimit;
    }
    const int16_t result = FilterFile(e, sourcePath, intermediatePath);
    if (toMemory) {
        e.IntermediateInMemory = result == ResultSuccess && e.Target.memory != nullptr;
        if (!e.IntermediateInMemory) std::vector<unsigned char>().swap(e.Intermediate);
        e.Target.memory = nullptr;
        e.Target.spillPath = nullptr;
    }
    return result;
}
