// The check of a conversion. Both files are walked chunk by chunk in step; a track of the source
// and its track in the result are read side by side, tick by tick. At each tick the events that
// must stand in the same order (notes struck, program changes, meta and SysEx events, the
// controllers every rule keeps, and whatever no rule that was on may touch) are paired one by
// one; the others (note-offs, and the controllers, pitch bends and pedal events that a rule may
// drop or move) only change the models of what sounds, which are compared at every note struck
// and at the end of every tick.
#include "verify.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "channel_placement.h"
#include "difference_text.h"
#include "midi_reader.h"
#include "sound_model.h"

namespace {

const char* const CannotBeOpened = N_("the %s cannot be opened.");
const char* const NotReadToItsEnd = N_("the %s could not be read to its end.");

// How the check takes an event, under the rules that were on.
enum class Role : uint8_t {
    InOrder,   // stands in the result at the same tick, in the same order
    Modelled,  // changes what sounds; where it stands in the result is for the models to judge
    Removed,   // a rule that was on removes it: passed over in the source, a fault in the result
    Ignored,   // an empty sequencer-specific event, which carries nothing
};

struct FileSide {
    MidiFile file;
    TrackReader track;
    MidiEvent event;              // the next event of the track, read and not yet taken
    int64_t chunkEnd = 0;         // where the chunk being read ends by its length field
    int64_t dataEnd = INT64_MAX;  // where the file's MIDI data end
};

// What the rule that drops repeated values knows of data entry on a channel of a file: the
// last value of controllers 6 and 38 since a parameter was selected, and the selected NRPN.
struct ParameterMemory {
    uint8_t dataEntry[16][2];
    uint8_t nrpn[16][2];
};

// Per channel, events that a rule may drop or move: how many more the source holds than the
// result since the last tick at which both held as many, for the placement assumptions.
enum CountedKind { CountedControllers, CountedPedal, CountedNoteOffs, CountedKinds };

struct TickCounts {
    int32_t surplus[CountedKinds][16];
    uint16_t unequal[CountedKinds];  // bit per channel whose surplus is not 0
};

constexpr Assumption AssumptionOf[CountedKinds] = {ControllersLeftOut, PedalLeftOut, NoteOffsMoved};

enum class TickOutcome { TrackGoesOn, TrackDone, Differs };

constexpr uint8_t NoValue = 0xFF;

// The tempo map of the source, gathered from all its tracks before the check begins: a player
// merges the tracks by time, so a tempo change in any track sets the time of every other.
struct TempoMap {
    // A file with more changes than this, or of format 2, whose tracks are songs of their own,
    // keeps only its fastest tempo, throughout: no release comes out shorter than it is.
    static constexpr size_t Largest = size_t{1} << 16;
    int division = 96;  // of the header chunk
    std::vector<std::pair<int64_t, uint32_t>>
        changes;  // tick, microseconds a quarter note; by tick
};

struct Verification {
    VerifyRules rules{};
    const char* sideName[2] = {};  // the files in the words of a difference
    FileSide sides[2];
    SoundComparison sound;
    ChannelPlacement placement;
    ParameterMemory parameters[2];
    TickCounts counts;
    // By side, kind (0x8-0xE), first data byte, and whether the second is 0.
    Role channelRoles[2][16][128][2];
    int trackIndex = 0;
    VerifyDifference difference;
    // The file found damaged: the source, or with any encoding either file; -1 while none is.
    int damagedSide = -1;
    VerifyRemoved removed;
    TempoMap tempo;
};

bool Report(Verification& v, int track, int64_t tick, DifferenceWords what)
{
    v.difference.track = track;
    v.difference.tick = tick;
    what.sentence = true;
    Tell(v.difference, std::move(what));
    return false;
}

bool ReportHere(Verification& v, int64_t tick, DifferenceWords what)
{
    return Report(v, v.trackIndex, tick, std::move(what));
}

// The name of a file in the words of a difference.
DifferenceWords Named(const Verification& v, Side side)
{
    return Words(v.sideName[side]);
}

// The source cannot be read as MIDI from here on (with any encoding, either file): nothing can
// be said of the other file, which is not found different.
bool ReportDamage(Verification& v, Side side, int track, int64_t tick, DifferenceWords what)
{
    if (side == Source || v.rules.anyEncoding) v.damagedSide = side;
    return Report(v, track, tick, std::move(what));
}

// A controller that holds a value until it is changed, which a repeat leaves as it was. Data
// entry (6 and 38) is not one: it sets the parameter selected last, wherever it stands.
bool IsHoldingController(int controller)
{
    return (controller >= 1 && controller <= 5) || (controller >= 7 && controller <= 31) ||
           (controller >= 33 && controller <= 63 && controller != 38) ||
           (controller >= 65 && controller <= 95);
}

bool EndsTrack(const MidiEvent& e)
{
    return e.kind == EventKind::EndOfTrack || e.kind == EventKind::TrackEnd ||
           e.kind == EventKind::Unreadable;
}

// The role of a channel event by its kind and first data byte, as the rules that were on make
// it; worked out once, as every event asks.
Role ChannelRole(const VerifyRules& rules, Side side, int kind, int d1)
{
    if (rules.anyEncoding) {
        // Pressure is heard; whatever else may be written another way is for the models.
        if (kind == 0xA || kind == 0xD) return Role::InOrder;
        if (kind == 0xB)
            return d1 == 64 || IsHoldingController(d1) ? Role::Modelled : Role::InOrder;
        return kind == 0x8 || kind == 0xE ? Role::Modelled : Role::InOrder;
    }
    bool valuesMayGo = rules.delmulti || rules.innoteoff;
    switch (kind) {
    case 0x8:
        return side == Result && rules.delnoteoff ? Role::Removed : Role::Modelled;
    case 0xA:
        return rules.delkp ? Role::Removed : Role::InOrder;
    case 0xD:
        return rules.delcp ? Role::Removed : Role::InOrder;
    case 0xB:
        if (d1 == 64) return rules.p ? Role::Modelled : Role::InOrder;
        return valuesMayGo && IsHoldingController(d1) ? Role::Modelled : Role::InOrder;
    case 0xE:
        return valuesMayGo ? Role::Modelled : Role::InOrder;
    default:  // notes struck (a note-on of velocity 0 is a note-off) and program changes
        return Role::InOrder;
    }
}

void SettleRoles(Verification& v)
{
    for (Side side : {Source, Result}) {
        for (int kind = 0x8; kind <= 0xE; ++kind) {
            for (int d1 = 0; d1 < 128; ++d1) {
                Role role = ChannelRole(v.rules, side, kind, d1);
                v.channelRoles[side][kind][d1][0] = role;
                // A note-on of velocity 0 is a note-off.
                v.channelRoles[side][kind][d1][1] = kind == 0x9 ? Role::Modelled : role;
            }
        }
    }
}

[[gnu::noinline]] Role MetaRole(const Verification& v, const MidiEvent& e)
{
    if (e.kind != EventKind::Meta) return Role::InOrder;
    if (e.d1 == 0x7F && e.length == 0) return Role::Ignored;
    if (e.d1 < 1 || e.d1 > 14 || v.rules.anyEncoding) return Role::InOrder;
    // Text events go, all but the title: a track name in the first track.
    bool text = !(e.d1 == 3 && v.trackIndex == 0);
    // The words of songs go only with dellyrics.
    bool words = e.d1 == 5 || e.d1 == 2 || (e.d1 == 1 && v.rules.karaoke);
    return v.rules.deltext && text && (v.rules.dellyrics || !words) ? Role::Removed : Role::InOrder;
}

inline Role RoleOf(const Verification& v, Side side, const MidiEvent& e)
{
    if (e.kind != EventKind::Channel) [[unlikely]]
        return MetaRole(v, e);
    return v.channelRoles[side][e.status >> 4][e.d1][e.d2 == 0];
}

template <Side side>
void ReadNext(Verification& v)
{
    FileSide& s = v.sides[side];
    ReadEvent(s.file, s.track, s.event);
}

void Count(Verification& v, CountedKind kind, Side side, int channel)
{
    int32_t& surplus = v.counts.surplus[kind][channel];
    surplus += side == Source ? 1 : -1;
    uint16_t bit = static_cast<uint16_t>(1 << channel);
    uint16_t& unequal = v.counts.unequal[kind];
    unequal = static_cast<uint16_t>((unequal & ~bit) | (surplus != 0 ? bit : 0));
}

// The first tick that the release of a note ending at tick end does not reach.
int64_t ReleaseEnd(const Verification& v, int64_t end)
{
    const TempoMap& map = v.tempo;
    int64_t release = int64_t{std::max(v.rules.releaseMilliseconds, 0)} * 1000;  // microseconds
    if (map.division & 0x8000) {
        // Frames a second and ticks a frame, whatever the tempo.
        int64_t perSecond =
            int64_t{-static_cast<int8_t>(map.division >> 8)} * (map.division & 0xFF);
        return end + (release * std::max<int64_t>(perSecond, 1) + 999999) / 1000000;
    }
    if (map.division == 0) return end + (release > 0 ? 1 : 0);
    // Microseconds times the division, so that every step is exact.
    int64_t left = release * map.division;
    auto next =
        std::upper_bound(map.changes.begin(), map.changes.end(), end,
                         [](int64_t tick, const auto& change) { return tick < change.first; });
    int64_t tempo = next == map.changes.begin() ? 500000 : std::prev(next)->second;
    for (int64_t tick = end;;) {
        tempo = std::max<int64_t>(tempo, 1);
        int64_t ticks = (left + tempo - 1) / tempo;
        if (next == map.changes.end() || next->first - tick >= ticks) return tick + ticks;
        left -= (next->first - tick) * tempo;
        tick = next->first;
        tempo = next->second;
        ++next;
    }
}

// A note-off, or a controller, pitch bend or pedal event that a rule may drop or move.
template <Side side>
void Model(Verification& v, const MidiEvent& e)
{
    int channel = e.status & 0x0F;
    int kind = e.status >> 4;
    // Where the source's events stand is noted here, where their kind is known; with any
    // encoding, where either file's stand.
    bool placed = side == Source || v.rules.anyEncoding;
    if (kind <= 0x9) {
        ReleaseNote(v.sound, side, channel, e.d1);
        Count(v, CountedNoteOffs, side, channel);
        if (placed) NoteInTrack(v.placement, NotesField, channel);
    } else if (kind == 0xE) {
        SetHolding(v.sound, side, channel, PitchBendEntry, static_cast<uint16_t>(e.d1 | e.d2 << 7));
        Count(v, CountedControllers, side, channel);
        if (placed) NoteInTrack(v.placement, ControlsField, channel);
    } else if (e.d1 != 64) {
        SetHolding(v.sound, side, channel, e.d1, e.d2);
        Count(v, CountedControllers, side, channel);
        if (placed) NoteInTrack(v.placement, ControlsField, channel);
    } else {
        SetPedal(v.sound, side, channel, e.d2);
        Count(v, CountedPedal, side, channel);
        if (placed) NoteInTrack(v.placement, PedalField, channel);
    }
}

// A control change that stands in both files at the same place, applied to both models.
void ApplyControlInOrder(Verification& v, int channel, int controller, int value)
{
    for (Side side : {Source, Result}) {
        if (controller == 64)
            SetPedal(v.sound, side, channel, value);
        else if (IsHoldingController(controller))
            SetHolding(v.sound, side, channel, controller, static_cast<uint16_t>(value));
        else if (controller == 120)
            SilenceChannel(v.sound, side, channel);
        else if (controller == 121)
            ResetControllers(v.sound, side, channel);
        else if (controller >= 123)
            ReleaseAllNotes(v.sound, side, channel);
    }
}

// Keeps a file's parameter memory up to date with a control change of that file.
void NoteParameters(Verification& v, Side side, const MidiEvent& e)
{
    if (e.kind != EventKind::Channel || (e.status & 0xF0) != 0xB0) return;
    int channel = e.status & 0x0F;
    ParameterMemory& memory = v.parameters[side];
    if (e.d1 >= 98 && e.d1 <= 101) {
        // A new parameter: what data entry said belongs to the old one.
        memory.dataEntry[channel][0] = memory.dataEntry[channel][1] = NoValue;
        if (e.d1 >= 100)
            memory.nrpn[channel][0] = memory.nrpn[channel][1] = NoValue;
        else
            memory.nrpn[channel][e.d1 == 99 ? 0 : 1] = e.d2;
    } else if (e.d1 == 6 || e.d1 == 38) {
        memory.dataEntry[channel][e.d1 == 6 ? 0 : 1] = e.d2;
    }
}

// A data entry of the source (with any encoding, of either file) that repeats the value it
// gave last, while an NRPN is selected: the rule that drops repeated values may drop it.
bool MayBeLeftOut(const Verification& v, Side side, const MidiEvent& e)
{
    bool dropsRepeats = v.rules.anyEncoding || (v.rules.delmulti && side == Source);
    if (!dropsRepeats || e.kind != EventKind::Channel || (e.status & 0xF0) != 0xB0 ||
        (e.d1 != 6 && e.d1 != 38))
        return false;
    int channel = e.status & 0x0F;
    const ParameterMemory& memory = v.parameters[side];
    return memory.dataEntry[channel][e.d1 == 6 ? 0 : 1] == e.d2 &&
           memory.nrpn[channel][0] != NoValue && memory.nrpn[channel][1] != NoValue;
}

bool ReportBroken(Verification& v, Side side, const MidiEvent& e)
{
    return ReportDamage(v, side, v.trackIndex, e.tick,
                        Words(N_("track %s of the %s cannot be read from here: %s."),
                              {Number(v.trackIndex), Named(v, side), Words(e.broken)}));
}

// Passes over the data of a meta event of the source that a rule removes; false when the track
// ends inside it.
bool SkipMetaData(Verification& v, Side side, const MidiEvent& e)
{
    if (v.sides[side].file.Skip(e.length)) return true;
    return ReportDamage(v, side, v.trackIndex, e.tick,
                        Words(N_("track %s of the %s ends inside a meta event."),
                              {Number(v.trackIndex), Named(v, side)}));
}

// An event of the tick that a rule removes: passed over in the source, reported in the result.
[[gnu::cold]] bool TakeRemoved(Verification& v, Side side, int64_t tick)
{
    FileSide& s = v.sides[side];
    const MidiEvent& e = s.event;
    if (side == Result) {
        if ((e.status & 0xF0) == 0x80 && e.kind == EventKind::Channel) {
            return ReportHere(v, tick,
                              Words(N_("%s is still in the result, though note-offs were to be "
                                       "written as note-ons of velocity 0."),
                                    {DescribeEvent(e, Article::Indefinite)}));
        }
        return ReportHere(
            v, tick,
            Words(N_("%s is still in the result, though the rule that removes it was on."),
                  {DescribeEvent(e, Article::Indefinite)}));
    }
    if (e.kind == EventKind::Meta) {
        ++v.removed.text[e.d1];
        return SkipMetaData(v, side, e);
    }
    if ((e.status & 0xF0) == 0xD0) ++v.removed.channelPressure;
    if ((e.status & 0xF0) == 0xA0) ++v.removed.keyPressure;
    return true;
}

// Takes the events of the tick that the models judge, and those a rule removes, up to the next
// event that must stand in order. False when the result holds an event that a rule removes.
template <Side side>
bool TakeModelled(Verification& v, int64_t tick)
{
    MidiEvent& e = v.sides[side].event;
    while (e.tick == tick) {
        Role role = RoleOf(v, side, e);
        if (role == Role::InOrder) return true;
        if (role == Role::Modelled)
            Model<side>(v, e);
        else if (role == Role::Removed && !TakeRemoved(v, side, tick))
            return false;
        ReadNext<side>(v);
    }
    return true;
}

bool SameInOrder(const MidiEvent& a, const MidiEvent& b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case EventKind::Channel:
    case EventKind::OddChannel:
        return a.status == b.status && a.d1 == b.d1 && a.d2 == b.d2;
    case EventKind::Meta:
        return a.d1 == b.d1 && a.length == b.length;
    case EventKind::SysEx:
        return a.status == b.status;
    case EventKind::Unreadable:
        return a.d1 == b.d1;
    default:
        return true;
    }
}

// Compares the next count data bytes of both files; false, with the difference, where they
// differ or either file ends first. The first bytes go into keep as well, up to keepSize.
bool SameData(Verification& v, int64_t tick, uint64_t count, const DifferenceWords& what,
              unsigned char* keep = nullptr, size_t keepSize = 0)
{
    MidiFile& source = v.sides[Source].file;
    MidiFile& result = v.sides[Result].file;
    for (uint64_t i = 0; i < count; ++i) {
        int a = source.Get();
        int b = result.Get();
        if (i < keepSize) keep[i] = static_cast<unsigned char>(a);
        for (Side side : {Source, Result}) {
            if ((side == Source ? a : b) < 0)
                return ReportDamage(v, side, v.trackIndex, tick,
                                    Words(N_("track %s of the %s ends inside %s."),
                                          {Number(v.trackIndex), Named(v, side), what}));
        }
        if (a != b)
            return ReportHere(v, tick,
                              Words(N_("the data of %s differ from byte %s on."),
                                    {what, Number(static_cast<long long>(i))}));
    }
    return true;
}

// The master-volume message that a GS or XG one of the source becomes with useuex, or none.
// Only a message that is exactly the pattern, with a one-byte length, is replaced.
bool MasterVolume(const unsigned char* data, uint32_t length, int& volume)
{
    static const int Any = -1;
    static const int Gs[10] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, Any, Any, 0xF7};
    static const int Xg[8] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, Any, 0xF7};
    const int* pattern = length == 10 ? Gs : length == 8 ? Xg : nullptr;
    if (pattern == nullptr) return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (pattern[i] != Any && pattern[i] != data[i]) return false;
    }
    volume = data[length == 10 ? 7 : 6];
    return true;
}

// Two files made by anyone: a GS or XG master volume in either is the same music as the
// Universal message of the same volume in the other, as useuex writes it.
bool SameSysExOfAnyEncoding(Verification& v, int64_t tick, const MidiEvent& s, const MidiEvent& r)
{
    unsigned char data[2][10];
    const unsigned char* message[2] = {data[Source], data[Result]};
    uint32_t length[2] = {s.length, r.length};
    unsigned char universal[2][7];
    for (Side side : {Source, Result}) {
        for (uint32_t i = 0; i < length[side]; ++i) {
            int b = v.sides[side].file.Get();
            if (b < 0)
                return ReportDamage(v, side, v.trackIndex, tick,
                                    Words(N_("track %s of the %s ends inside a system "
                                             "exclusive message."),
                                          {Number(v.trackIndex), Named(v, side)}));
            data[side][i] = static_cast<unsigned char>(b);
        }
        int volume = 0;
        if (MasterVolume(data[side], length[side], volume)) {
            const unsigned char form[7] = {
                0x7F, 0x7F, 0x04, 0x01, 0x00, static_cast<unsigned char>(volume), 0xF7};
            memcpy(universal[side], form, sizeof form);
            message[side] = universal[side];
            length[side] = sizeof form;
        }
    }
    if (length[Source] == length[Result] &&
        memcmp(message[Source], message[Result], length[Source]) == 0)
        return true;
    return ReportHere(v, tick,
                      Words(N_("a system exclusive message in the %s differs from the %s's."),
                            {Named(v, Result), Named(v, Source)}));
}

bool SameSysEx(Verification& v, int64_t tick, const MidiEvent& s, const MidiEvent& r)
{
    const DifferenceWords what = Words(N_("a system exclusive message"));
    if (v.rules.anyEncoding && s.oneByteLength && r.oneByteLength && s.length <= 10 &&
        r.length <= 10 && (s.length != r.length || s.length == 10 || s.length == 8))
        return SameSysExOfAnyEncoding(v, tick, s, r);
    if (!v.rules.useuex || !s.oneByteLength || (s.length != 10 && s.length != 8)) {
        if (s.length != r.length)
            return ReportHere(
                v, tick,
                Words(N_("a system exclusive message of %s bytes in the %s has %s "
                         "in the %s."),
                      {Number(s.length), Named(v, Source), Number(r.length), Named(v, Result)}));
        return SameData(v, tick, s.length, what);
    }
    unsigned char data[10];
    for (uint32_t i = 0; i < s.length; ++i) {
        int b = v.sides[Source].file.Get();
        if (b < 0)
            return ReportDamage(v, Source, v.trackIndex, tick,
                                Words(N_("the source ends inside a system exclusive message.")));
        data[i] = static_cast<unsigned char>(b);
    }
    int volume = 0;
    unsigned char universal[7] = {0x7F, 0x7F, 0x04, 0x01, 0x00, 0, 0xF7};
    const unsigned char* expected = data;
    uint32_t length = s.length;
    if (MasterVolume(data, s.length, volume)) {
        universal[5] = static_cast<unsigned char>(volume);
        expected = universal;
        length = sizeof universal;
    }
    bool same = r.length == length;
    for (uint32_t i = 0; same && i < length; ++i) same = v.sides[Result].file.Get() == expected[i];
    if (same) return true;
    if (expected == universal)
        return ReportHere(v, tick,
                          Words(N_("the source's GS or XG master volume %s is not the "
                                   "Universal master-volume message in the result."),
                                {Number(volume)}));
    return ReportHere(v, tick, Words(N_("a system exclusive message differs from the source's.")));
}

// Compares what is left of both files up to their stops: the rest of a track that cannot be
// read as events, or a chunk of another kind. Both must hold the same bytes; offset counts those
// already compared.
bool SameRest(Verification& v, int64_t tick, const DifferenceWords& what, uint64_t offset)
{
    MidiFile& source = v.sides[Source].file;
    MidiFile& result = v.sides[Result].file;
    for (;; ++offset) {
        int a = source.Get();
        int b = result.Get();
        if (a != b)
            return ReportHere(
                v, tick,
                Words(N_("%s differ from the %s's at byte %s of them."),
                      {what, Named(v, Source), Number(static_cast<long long>(offset))}));
        if (a < 0) return true;
    }
}

// An end-of-track event must end its chunk too, or the file must end there.
bool EndsItsChunk(Verification& v, Side side, int64_t tick)
{
    FileSide& s = v.sides[side];
    if (s.file.Tell() == s.chunkEnd) return true;
    s.file.StopAt(s.dataEnd);
    if (s.file.Get() < 0) return true;
    return ReportDamage(v, side, v.trackIndex, tick,
                        Words(N_("track %s of the %s holds bytes after its end-of-track event."),
                              {Number(v.trackIndex), Named(v, side)}));
}

DifferenceWords HoldingValue(uint16_t value)
{
    return value == UnsetValue ? Words(N_("not set")) : Number(value);
}

// The words for where the two files hold different values on the channel, in a sentence of
// format whose first six blanks say what and where, and extra fills the rest.
DifferenceWords DifferingValue(const Verification& v, int channel, const char* format,
                               std::vector<DifferenceWords> extra = {})
{
    int entry = FirstDifferingEntry(v.sound, channel);
    std::vector<DifferenceWords> arguments = {
        DescribeHoldingEntry(entry),
        Number(channel + 1),
        HoldingValue(v.sound.model[Source].holding[channel][entry]),
        Named(v, Source),
        HoldingValue(v.sound.model[Result].holding[channel][entry]),
        Named(v, Result)};
    for (DifferenceWords& argument : extra) arguments.push_back(std::move(argument));
    return Words(format, std::move(arguments));
}

// A channel event that stands in both files at the same place, applied to both models; shown
// is the event as the files hold it.
bool ApplyChannelPair(Verification& v, int64_t tick, const MidiEvent& e, const MidiEvent& shown)
{
    int channel = e.status & 0x0F;
    switch (e.status >> 4) {
    case 0x8:
        // Only an event with an odd data byte comes here as a note-off.
        ReleaseNote(v.sound, Source, channel, e.d1);
        ReleaseNote(v.sound, Result, channel, e.d1);
        NoteInTrack(v.placement, NotesField, channel);
        break;
    case 0x9:
        // A note struck must hear the same controller values in both files.
        if (v.sound.holdingDiffs[channel] != 0) {
            return ReportHere(v, tick,
                              DifferingValue(v, channel,
                                             N_("%s of channel %s is %s in the %s but %s in the %s "
                                                "at the %s."),
                                             {DescribeEvent(shown)}));
        }
        StrikeNote(v.sound, Source, channel, e.d1);
        StrikeNote(v.sound, Result, channel, e.d1);
        NoteInTrack(v.placement, NotesField, channel);
        v.placement.struckChannels |= static_cast<uint16_t>(1 << channel);
        break;
    case 0xB:
        ApplyControlInOrder(v, channel, e.d1, e.d2);
        NoteParameters(v, Source, e);
        NoteParameters(v, Result, e);
        NoteInTrack(v.placement, e.d1 == 64 ? PedalField : ControlsField, channel);
        break;
    case 0xE:
        // In order only where no rule may touch values, so both files hold the same ones.
        NoteInTrack(v.placement, ControlsField, channel);
        break;
    default:
        break;
    }
    return true;
}

// Takes a pair of equal channel events that stand in order, one from each file.
bool TakeChannelPair(Verification& v, int64_t tick)
{
    const MidiEvent& e = v.sides[Source].event;
    if (!ApplyChannelPair(v, tick, e, e)) return false;
    ReadNext<Source>(v);
    ReadNext<Result>(v);
    return true;
}

// An event with a data byte of 0x80 or more, which stands alike in both files: modelled by
// the low seven bits of its bytes, as the players that act on such an event read it.
bool ApplyOddPair(Verification& v, int64_t tick, const MidiEvent& odd)
{
    MidiEvent e = odd;
    e.d1 &= 0x7F;
    e.d2 &= 0x7F;
    if ((e.status & 0xF0) == 0x90 && e.d2 == 0)
        e.status = static_cast<uint8_t>(0x80 | (e.status & 0x0F));
    return ApplyChannelPair(v, tick, e, odd);
}

// Takes a pair of equal events other than channel events, one from each file.
TickOutcome TakeOtherPair(Verification& v, int64_t tick)
{
    const MidiEvent s = v.sides[Source].event;
    const MidiEvent r = v.sides[Result].event;
    bool same = true;
    switch (s.kind) {
    case EventKind::Meta:
        same = SameData(v, tick, s.length, Words(N_("a meta event")));
        break;
    case EventKind::SysEx:
        same = SameSysEx(v, tick, s, r);
        break;
    case EventKind::OddChannel:
        same = ApplyOddPair(v, tick, s);
        break;
    case EventKind::Unreadable:
        same =
            SameRest(v, tick, Words(N_("the bytes of the track that cannot be read as events")), 1);
        [[fallthrough]];
    case EventKind::EndOfTrack:
    case EventKind::TrackEnd:
        EndTrackSound(v.sound, Source);
        EndTrackSound(v.sound, Result);
        if (s.kind == EventKind::EndOfTrack)
            same = same && EndsItsChunk(v, Source, tick) && EndsItsChunk(v, Result, tick);
        return same ? TickOutcome::TrackDone : TickOutcome::Differs;
    case EventKind::Channel:
    case EventKind::Broken:
        break;
    }
    if (!same) return TickOutcome::Differs;
    ReadNext<Source>(v);
    ReadNext<Result>(v);
    return TickOutcome::TrackGoesOn;
}

// The words for an event that stands at this tick in the file on side here and not in the
// other, whose next event is other.
DifferenceWords Unpaired(const Verification& v, Side here, const MidiEvent& e,
                         const MidiEvent& other)
{
    Side there = here == Source ? Result : Source;
    if (EndsTrack(e)) {
        return here == Source ? Words(N_("the track ends here in the %s, but goes on in the %s."),
                                      {Named(v, Source), Named(v, Result)})
                              : Words(N_("the track ends here in the %s, before the %s's ends."),
                                      {Named(v, Result), Named(v, Source)});
    }
    if (SameInOrder(e, other) && RoleOf(v, there, other) == Role::InOrder) {
        return Words(N_("the %s's %s comes at tick %s in the %s."),
                     {Named(v, here), DescribeEvent(e), Number(other.tick), Named(v, there)});
    }
    return here == Source
               ? Words(N_("the %s lacks the %s's %s."),
                       {Named(v, Result), Named(v, Source), DescribeEvent(e)})
               : Words(N_("the %s has %s, which the %s does not have here."),
                       {Named(v, Result), DescribeEvent(e, Article::Indefinite), Named(v, Source)});
}

// The words for events that do not pair up at this tick.
void ReportUnpaired(Verification& v, int64_t tick, bool sourceHere, bool resultHere)
{
    const MidiEvent& s = v.sides[Source].event;
    const MidiEvent& r = v.sides[Result].event;
    const char* goesOn = N_("the track ends here in the %s, but the %s goes on with %s.");
    DifferenceWords what;
    if (sourceHere && resultHere) {
        if (EndsTrack(s))
            what = Words(goesOn, {Named(v, Source), Named(v, Result),
                                  DescribeEvent(r, Article::Indefinite)});
        else if (EndsTrack(r))
            what = Words(goesOn, {Named(v, Result), Named(v, Source),
                                  DescribeEvent(s, Article::Indefinite)});
        else
            what = Words(N_("the %s has %s where the %s has %s."),
                         {Named(v, Result), DescribeEvent(r, Article::Indefinite), Named(v, Source),
                          DescribeEvent(s, Article::Indefinite)});
    } else {
        what = sourceHere ? Unpaired(v, Source, s, r) : Unpaired(v, Result, r, s);
    }
    ReportHere(v, tick, what);
}

// Passes over a data entry that the other file may lack (MayBeLeftOut).
template <Side side>
void PassOverLeftOut(Verification& v)
{
    const MidiEvent& e = v.sides[side].event;
    Count(v, CountedControllers, side, e.status & 0x0F);
    NoteInTrack(v.placement, ControlsField, e.status & 0x0F);
    NoteParameters(v, side, e);
    ReadNext<side>(v);
}

TickOutcome CompareTick(Verification& v, int64_t tick)
{
    for (;;) {
        if (!TakeModelled<Source>(v, tick) || !TakeModelled<Result>(v, tick))
            return TickOutcome::Differs;
        const MidiEvent& s = v.sides[Source].event;
        const MidiEvent& r = v.sides[Result].event;
        bool sourceHere = s.tick == tick;
        bool resultHere = r.tick == tick;
        // Nearly always the next events of both files here are the same channel event.
        if (sourceHere & resultHere & (s.kind == EventKind::Channel) &
            (r.kind == EventKind::Channel) & (s.status == r.status) & (s.d1 == r.d1) &
            (s.d2 == r.d2)) {
            if (!TakeChannelPair(v, tick)) return TickOutcome::Differs;
            continue;
        }
        if (!sourceHere && !resultHere) return TickOutcome::TrackGoesOn;
        if (sourceHere && s.kind == EventKind::Broken) {
            ReportBroken(v, Source, s);
            return TickOutcome::Differs;
        }
        if (resultHere && r.kind == EventKind::Broken) {
            ReportBroken(v, Result, r);
            return TickOutcome::Differs;
        }
        if (sourceHere && resultHere && SameInOrder(s, r)) {
            TickOutcome outcome = TakeOtherPair(v, tick);
            if (outcome != TickOutcome::TrackGoesOn) return outcome;
            continue;
        }
        if (sourceHere && MayBeLeftOut(v, Source, s)) {
            PassOverLeftOut<Source>(v);
            continue;
        }
        if (resultHere && MayBeLeftOut(v, Result, r)) {
            PassOverLeftOut<Result>(v);
            continue;
        }
        ReportUnpaired(v, tick, sourceHere, resultHere);
        return TickOutcome::Differs;
    }
}

// The checks at the end of a tick, once both files have given every event of it.
bool FinishTick(Verification& v, int64_t tick)
{
    SoundComparison& sound = v.sound;
    TickCounts& counts = v.counts;
    // Values can come to differ only where they change; where they differed before a note was
    // struck, the note-on has been reported.
    uint16_t changedDiffering = sound.differingChannels & sound.changedChannels;
    sound.changedChannels = 0;
    if (sound.endedChannels != 0) {
        int64_t releaseEnd = ReleaseEnd(v, tick);
        for (uint16_t mask = sound.endedChannels; mask != 0; mask &= mask - 1) {
            int channel = std::countr_zero(mask);
            sound.lastEnd[channel] = tick;
            sound.releaseEnd[channel] = releaseEnd;
        }
        sound.endedChannels = 0;
    }
    if ((sound.unbalanced | changedDiffering | counts.unequal[0] | counts.unequal[1] |
         counts.unequal[2]) == 0)
        return true;
    if (sound.unbalanced != 0) {
        int channel, key;
        FirstUnbalancedKey(sound, channel, key);
        bool sourceEnds = sound.endBalance[channel][key] > 0;
        return ReportHere(
            v, tick,
            Words(N_("a note of key %s on channel %s ends here in the %s, but "
                     "not in the %s."),
                  {Number(key), Number(channel + 1), Named(v, sourceEnds ? Source : Result),
                   Named(v, sourceEnds ? Result : Source)}));
    }
    for (uint16_t mask = changedDiffering; mask != 0; mask &= mask - 1) {
        int channel = std::countr_zero(mask);
        if (ChannelSounds(sound, channel))
            return ReportHere(v, tick,
                              DifferingValue(v, channel,
                                             N_("%s of channel %s is %s in the %s but %s in the %s "
                                                "while a note sounds.")));
        if (ReleaseSounds(sound, channel, tick))
            return ReportHere(v, tick,
                              DifferingValue(v, channel,
                                             N_("%s of channel %s is %s in the %s but %s in the %s "
                                                "while the release of a note that ended at tick "
                                                "%s still sounds."),
                                             {Number(sound.lastEnd[channel])}));
        Assume(v.placement, channel, ValuesDifferWhileSilent, v.trackIndex, tick);
    }
    for (int kind = 0; kind < CountedKinds; ++kind) {
        for (uint16_t mask = counts.unequal[kind]; mask != 0; mask &= mask - 1) {
            int channel = std::countr_zero(mask);
            Assume(v.placement, channel, AssumptionOf[kind], v.trackIndex, tick);
            counts.surplus[kind][channel] = 0;
        }
        counts.unequal[kind] = 0;
    }
    return true;
}

bool CompareTrack(Verification& v)
{
    ResetSound(v.sound);
    v.counts = TickCounts{};
    memset(v.parameters, NoValue, sizeof v.parameters);
    for (FileSide& side : v.sides) side.track = TrackReader{};
    ReadNext<Source>(v);
    ReadNext<Result>(v);
    for (;;) {
        int64_t tick = std::min(v.sides[Source].event.tick, v.sides[Result].event.tick);
        TickOutcome outcome = CompareTick(v, tick);
        if (outcome == TickOutcome::Differs || !FinishTick(v, tick)) return false;
        if (outcome == TickOutcome::TrackDone) {
            EndTrackPlacement(v.placement, v.trackIndex);
            return true;
        }
    }
}

std::string ChunkName(const ChunkHeader& header)
{
    std::string name;
    for (unsigned char c : header.id) name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return name;
}

// The beginning of a file: a MacBinary header, whose data fork (the MIDI file) ends where the
// header says, and what follows it is the Macintosh's padding, never part of the music. False,
// with the difference, when the file does not begin with a header chunk after it.
bool ReadFileStart(Verification& v, Side side)
{
    MidiFile& file = v.sides[side].file;
    int first = file.Get();
    if (first != 'M' && first >= 0 && (side == Source || v.rules.anyEncoding))
        v.sides[side].dataEnd = PassMacBinaryHeader(file, first);
    unsigned char id[4] = {static_cast<unsigned char>(first)};
    for (int i = 1; i < 4; ++i) id[i] = static_cast<unsigned char>(file.Get());
    if (memcmp(id, "MThd", 4) == 0) return true;
    if (side == Source || v.rules.anyEncoding)
        return ReportDamage(v, side, -1, -1,
                            Words(N_("the %s is not a Standard MIDI File."), {Named(v, side)}));
    return Report(v, -1, -1, Words(N_("the result does not begin with a header chunk.")));
}

// The header chunk must be the same.
bool SameHeader(Verification& v)
{
    if (!ReadFileStart(v, Source) || !ReadFileStart(v, Result)) return false;
    MidiFile& source = v.sides[Source].file;
    MidiFile& result = v.sides[Result].file;
    uint32_t length = 0;
    auto cut = [&v] {
        return ReportDamage(v, Source, -1, -1,
                            Words(N_("the %s ends inside its header chunk."), {Named(v, Source)}));
    };
    for (int i = 0; i < 4; ++i) {
        int a = source.Get();
        if (a < 0) return cut();
        if (result.Get() != a)
            return Report(
                v, -1, -1,
                Words(N_("the header chunk's length differs from the %s's."), {Named(v, Source)}));
        length = length << 8 | static_cast<uint32_t>(a);
    }
    // Format, number of tracks and division, and whatever a longer header holds.
    for (uint32_t i = 0; i < std::max<uint32_t>(length, 6); ++i) {
        int a = source.Get();
        if (a < 0) return cut();
        if (i == 4 || i == 5) v.tempo.division = (i == 4 ? 0 : v.tempo.division << 8) | a;
        if (result.Get() != a)
            return Report(v, -1, -1,
                          Words(N_("the header chunk differs from the %s's."), {Named(v, Source)}));
    }
    return true;
}

// Reads the tempo changes of every track of the source into the tempo map. False, with the
// difference, when the source cannot be opened or read to its end: a tempo map with a gap could
// pass what a player plays otherwise. A damaged source gives what it holds, and the check tells
// what is wrong with it.
bool GatherTempoMap(Verification& v, const VerifyInput& source, const VerifyFileCalls& files)
{
    auto midi = std::make_unique<MidiFile>();
    MidiFile& file = *midi;
    if (source.path == nullptr) {
        OpenMidiBytes(file, source.bytes, source.size);
    } else if (!OpenMidiFile(file, source.path, files)) {
        return Report(v, -1, -1, Words(CannotBeOpened, {Named(v, Source)}));
    }
    std::vector<std::pair<int64_t, uint32_t>>& changes = v.tempo.changes;
    uint32_t fastest = UINT32_MAX;
    bool tooMany = false;
    int format = 1;
    WalkMetaEvents(file, format, [&](const MidiEvent& event) -> int64_t {
        if (event.d1 != 0x51 || event.length != 3) return 0;
        uint32_t tempo = 0;
        for (int i = 0; i < 3; ++i) tempo = tempo << 8 | static_cast<uint32_t>(file.Get() & 0xFF);
        // A tempo of 0 stands still in some players and races in others.
        tempo = std::max<uint32_t>(tempo, 1);
        fastest = std::min(fastest, tempo);
        tooMany = tooMany || changes.size() == TempoMap::Largest;
        if (!tooMany) changes.push_back({event.tick, tempo});
        return 3;
    });
    const bool closed = CloseMidiFile(file);
    if (file.readFailed || !closed)
        return Report(v, -1, -1, Words(NotReadToItsEnd, {Named(v, Source)}));
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if ((tooMany || format == 2) && fastest != UINT32_MAX) changes.assign(1, {0, fastest});
    return true;
}

bool CompareFiles(Verification& v)
{
    if (!SameHeader(v)) return false;
    for (;;) {
        ChunkHeader chunks[2];
        bool present[2];
        for (Side side : {Source, Result}) {
            FileSide& s = v.sides[side];
            s.file.StopAt(s.dataEnd);
            present[side] = ReadChunkHeader(s.file, chunks[side]);
            s.chunkEnd = std::min(s.file.Tell() + chunks[side].length, s.dataEnd);
        }
        if (!present[Source] && !present[Result]) break;
        if (!present[Result]) {
            return Report(
                v, IsTrackChunk(chunks[Source]) ? v.trackIndex : -1, -1,
                Words(N_("the %s lacks the %s's chunk %s and any after it."),
                      {Named(v, Result), Named(v, Source), Literal(ChunkName(chunks[Source]))}));
        }
        if (!present[Source] || IsTrackChunk(chunks[Source]) != IsTrackChunk(chunks[Result]) ||
            (!IsTrackChunk(chunks[Source]) &&
             memcmp(chunks[Source].id, chunks[Result].id, 4) != 0)) {
            if (!present[Source])
                return Report(v, -1, -1,
                              Words(N_("the %s has a chunk %s where the %s has none."),
                                    {Named(v, Result), Literal(ChunkName(chunks[Result])),
                                     Named(v, Source)}));
            return Report(v, -1, -1,
                          Words(N_("the %s has a chunk %s where the %s has a chunk %s."),
                                {Named(v, Result), Literal(ChunkName(chunks[Result])),
                                 Named(v, Source), Literal(ChunkName(chunks[Source]))}));
        }
        if (IsTrackChunk(chunks[Source])) {
            for (FileSide& s : v.sides) s.file.StopAt(s.chunkEnd);
            if (!CompareTrack(v)) return false;
            ++v.trackIndex;
            continue;
        }
        // A chunk of another kind is kept byte for byte where it stood.
        if (chunks[Source].length != chunks[Result].length) {
            return Report(
                v, -1, -1,
                Words(N_("the %s's chunk %s has another length than the %s's."),
                      {Named(v, Result), Literal(ChunkName(chunks[Result])), Named(v, Source)}));
        }
        for (FileSide& s : v.sides) s.file.StopAt(s.chunkEnd);
        const DifferenceWords what =
            Words(N_("the bytes of the chunk %s"), {Literal(ChunkName(chunks[Source]))});
        if (!SameRest(v, -1, what, 0)) {
            v.difference.track = -1;
            return false;
        }
    }
    return PlacementBearsOut(v.placement, v.difference);
}

VerifyResult Verify(const VerifyInput (&inputs)[2], const VerifyRules& rules,
                    const char* const sideName[2], VerifyDifference* difference,
                    const VerifyFileCalls& files, VerifyRemoved* removed)
{
    auto v = std::make_unique<Verification>();
    v->rules = rules;
    v->sideName[Source] = sideName[Source];
    v->sideName[Result] = sideName[Result];
    SettleRoles(*v);
    for (SoundModel& model : v->sound.model) model.usedChannels = 0xFFFF;
    ResetSound(v->sound);
    ResetPlacement(v->placement);

    VerifyResult outcome = VerifySame;
    for (Side side : {Source, Result}) {
        MidiFile& file = v->sides[side].file;
        if (inputs[side].path == nullptr) {
            OpenMidiBytes(file, inputs[side].bytes, inputs[side].size);
        } else if (outcome == VerifySame && !OpenMidiFile(file, inputs[side].path, files)) {
            Report(*v, -1, -1, Words(CannotBeOpened, {Named(*v, side)}));
            outcome = VerifyUnreadable;
        }
    }
    if (outcome == VerifySame && !GatherTempoMap(*v, inputs[Source], files))
        outcome = VerifyUnreadable;
    if (outcome == VerifySame && !CompareFiles(*v))
        outcome = v->damagedSide >= 0 ? VerifyUncheckable : VerifyDiffers;
    for (Side side : {Source, Result}) {
        bool closed = CloseMidiFile(v->sides[side].file);
        if (v->sides[side].file.readFailed || !closed) {
            Report(*v, -1, -1, Words(NotReadToItsEnd, {Named(*v, side)}));
            outcome = VerifyUnreadable;
        }
    }
    if (difference != nullptr)
        *difference = outcome == VerifySame ? VerifyDifference{} : v->difference;
    if (removed != nullptr) *removed = v->removed;
    return outcome;
}

}  // namespace

VerifyResult VerifyConversion(const char* sourcePath, const char* resultPath,
                              const VerifyRules& rules, VerifyDifference* difference,
                              const VerifyFileCalls& files, VerifyRemoved* removed)
{
    return VerifyConversion({sourcePath, nullptr, 0}, {resultPath, nullptr, 0}, rules, difference,
                            files, removed);
}

VerifyResult VerifyConversion(const VerifyInput& source, const VerifyInput& result,
                              const VerifyRules& rules, VerifyDifference* difference,
                              const VerifyFileCalls& files, VerifyRemoved* removed)
{
    static const char* const names[2] = {N_("source"), N_("result")};
    return Verify({source, result}, rules, names, difference, files, removed);
}

VerifyResult CompareMidiFiles(const VerifyInput& first, const VerifyInput& second,
                              int32_t releaseMilliseconds, VerifyDifference* difference,
                              const VerifyFileCalls& files)
{
    static const char* const names[2] = {N_("first file"), N_("second file")};
    VerifyRules rules{};
    rules.releaseMilliseconds = releaseMilliseconds;
    rules.anyEncoding = true;
    return Verify({first, second}, rules, names, difference, files, nullptr);
}

VerifyResult CompareMidiFiles(const char* firstPath, const char* secondPath,
                              int32_t releaseMilliseconds, VerifyDifference* difference,
                              const VerifyFileCalls& files)
{
    return CompareMidiFiles({firstPath, nullptr, 0}, {secondPath, nullptr, 0}, releaseMilliseconds,
                            difference, files);
}
