// Results that are not the same music as their sources: each must be caught, at the right track
// and tick, with words that say what differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>

#include "verify_test_support.h"

namespace {

// Channel 1: a program, a volume, two notes, and the volume turned down while the second
// sounds. Ticks: 0 program, volume, key 60; 96 key 60 off, key 62 on; 144 volume 80; 192 key 62
// off and the end.
Bytes MelodyEvents()
{
    // The deltas add up to the ticks above: the note-on of key 62 has delta 0 and so shares tick
    // 96 with the note-off before it, and 96 + 48 + 48 gives 192. Rows of the table below repeat
    // this list with something altered, so a change here has to be made there too, or they would
    // differ in more than the fault they are named for.
    return Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                   NoteOn(0, 62, 80), Control(48, 7, 80), NoteOff(48, 62)});
}

// Smf takes the bytes of a track with their end already in them, so Track adds the end-of-track
// event. It comes at delta 0, which puts the end at tick 192 together with the last note-off.
const Bytes Melody = Track(MelodyEvents());

// Three meta events at tick 0 and no channel events. The tempo bytes 07 A1 20 make 500,000
// microseconds a quarter note; a row below changes the last byte to 21, a single microsecond more,
// and that must still be caught.
const Bytes Conductor =
    Track(Concat({Meta(0, 0x03, {'T', 'u', 'n', 'e'}), Meta(0, 0x51, {0x07, 0xA1, 0x20}),
                  Meta(0, 0x58, {0x04, 0x02, 0x18, 0x08})}));

// A conductor track of 65,536 changes to the usual tempo at tick 0, then a faster one at 600.
Bytes ManyTempos()
{
    // Delta 0 keeps each copy at tick 0, however many are strung together.
    const Bytes usual = Meta(0, 0x51, {0x07, 0xA1, 0x20});
    Bytes events;
    // One copy is 7 bytes long, so the loop gathers 458,752 bytes.
    for (int i = 0; i < 65536; ++i) events.insert(events.end(), usual.begin(), usual.end());
    // The copies add no time, so this change, the 65,537th, lands at tick 600. Its 250,000
    // microseconds a quarter note are half of the usual 500,000: ticks pass twice as fast from
    // there, and a release of a fixed number of milliseconds reaches over twice as many of them.
    return Track(Concat({events, Meta(600, 0x51, {0x03, 0xD0, 0x90})}));
}

// A GS master-volume message setting the volume to 100.
const Bytes GsMasterVolume = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7};

// Key 60 struck under the pedal and released before it, so it sounds until the pedal goes up.
Bytes PedalledNote(int channel = 0)
{
    // Ticks: 0 pedal down and key struck, 96 key released, 192 pedal up. A result without the
    // pedal has to end the note at 192 and not at 96. Pedal and notes of the channel stand in one
    // track, without which leaving the pedal out would itself be told as a difference.
    return Track(Concat({Control(0, 64, 127, channel), NoteOn(0, 60, 100, channel),
                         NoteOff(96, 60, channel), Control(96, 64, 0, channel)}));
}

// Whether the words stand in the sentence, whose first letter is a capital.
bool Says(std::string what, const std::string& words)
{
    // Only this copy is lowered, not the words looked for: words that open the sentence must be
    // given with a small first letter, as a capital there could never match. An empty sentence has
    // no first letter to write to.
    if (!what.empty()) what[0] = static_cast<char>(std::tolower(what[0]));
    // A part is enough, so a row need hold only the telling words. Empty words would be found in
    // every sentence and check nothing.
    return what.find(words) != std::string::npos;
}

Bytes WithoutLast(const Bytes& bytes, size_t count)
{
    // The count must not exceed the size, or the end would lie before the beginning. Taking 5
    // bytes off a file that ends with Melody removes the 4 bytes of the end-of-track event and the
    // velocity of the last note-off, which leaves an event begun at tick 192 but not finished.
    return Bytes(bytes.begin(), bytes.end() - static_cast<long>(count));
}

// One row of the table: two whole files, the rules the second is said to be made with, and the
// place and words of the first difference. Rows are filled in by position, so the order of the
// fields matters.
struct WrongResult {
    // Also the key into InJapanese. A row renamed here but not there loses its Japanese comparison
    // without any test failing.
    const char* name;
    // In the form that Rules reads. With an empty list no rule is on to excuse a change to the
    // music.
    const char* rules;
    Bytes source;
    Bytes result;
    // Counted from 0, with -1 where the difference lies in the header or in the row of chunks and
    // not in a track.
    int track;
    // Counted from the start of the track, with -1 where no tick applies. A missing track has a
    // track number but no tick.
    int64_t tick;
    const char* words;  // part of what the difference says
};

// A few of the differences below as a Japanese user reads them, each in the word order of its
// own sentence.
const std::map<std::string, std::string> InJapanese = {
    {"a note struck later",
     "トラック 0、ティック 96: 元のファイルのチャンネル 1 のキー 62、ベロシティ 80 のノートオンが、"
     "変換結果ではティック 100 にあります"},
    {"a controller dropped while a note sounds",
     "トラック 0、ティック 144: ノートが鳴っている間に、チャンネル 1 のコントローラー "
     "7が元のファイル"
     "では 80、変換結果では 100 です"},
    {"a velocity changed",
     "トラック 0、ティック 96: 元のファイルにチャンネル 1 のキー 62、ベロシティ 80 "
     "のノートオンがある"
     "ところで、変換結果にはチャンネル 1 のキー 62、ベロシティ 81 のノートオンがあります"},
    {"a pedalled note shortened at the second strike of its key",
     "トラック 0、ティック 20: チャンネル 1 のキー 60 のノートが、変換結果ではここで終わりますが、"
     "元のファイルでは終わりません"},
    {"a change moved into a release tail",
     "トラック 0、ティック 600: ティック 480 で終わったノートの余韻が鳴っている間に、チャンネル 1 "
     "の"
     "ピッチベンドが元のファイルでは 未設定、変換結果では 12288 です"},
    {"a note-off kept as a note-off", "トラック 0、ティック 96: ノートオフはベロシティ 0 "
                                      "のノートオンとして書くはずでしたが、変換結果に"
                                      "チャンネル 1 のキー 60 のノートオフが残っています"},
    {"the result cut inside an event", "トラック 0、ティック 192: 変換結果のトラック 0 "
                                       "はここから読めません: チャンネルイベントの途中で"
                                       "終わっています"},
    {"a track missing",
     "トラック 1: 変換結果には元のファイルのチャンク MTrk とそれ以降のチャンクがありません"},
};

// Each row must come back as VerifyDiffers with its own track, tick and words. The rows go from
// single events moved, altered, added or lost, through events a rule should have removed or
// rewritten, to channels spread over several tracks and to damaged chunks. The checks are EXPECT
// and not ASSERT, so one failing row does not hide those after it.
TEST(WrongResults, AreCaughtWhereTheyDiffer)
{
    // A row that moves an event makes up for it in a later delta where the rest is to stay put. In
    // the first, the note-on goes from tick 96 to 100 and the next delta shrinks from 48 to 44, so
    // the volume change stays at 144. The tick expected is 96, where the source has the note, and
    // not 100. In the shortened note, 144 + 32 puts the note-off at 176 and an end-of-track delta
    // of 16 keeps the end at 192; without it the track would be shorter as well.
    const WrongResult cases[] = {
        {"a note struck later", "", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(4, 62, 80), Control(44, 7, 80), NoteOff(48, 62)}))}),
         0, 96, "note-on of key 62 at velocity 80 on channel 1 comes at tick 100 in the result"},
        {"a controller dropped while a note sounds", "delmulti innoteoff", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 80), NoteOff(96, 62)}))}),
         0, 144, "controller 7 of channel 1 is 80 in the source but 100 in the result while a"},
        {"a note shortened", "", Smf({Melody}),
         Smf({Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                      NoteOn(0, 62, 80), Control(48, 7, 80), NoteOff(32, 62), EndOfTrack(16)})}),
         0, 176, "note of key 62 on channel 1 ends here in the result, but not in the source"},
        {"a note lengthened", "", Smf({Melody}),
         Smf({Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                      NoteOn(0, 62, 80), Control(48, 7, 80), EndOfTrack(48)})}),
         0, 192, "note of key 62 on channel 1 ends here in the source, but not in the result"},
        {"a track cut short", "", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 80), Control(48, 7, 80)}))}),
         0, 144, "track ends here in the result, before the source's ends"},
        {"a note missing", "", Smf({Melody}),
         Smf({Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                      Control(48, 7, 80), EndOfTrack(48)})}),
         0, 96, "result lacks the source's note-on of key 62 at velocity 80"},
        {"a note added", "", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 80), NoteOn(0, 64, 90), Control(48, 7, 80),
                            NoteOff(48, 62), NoteOff(0, 64)}))}),
         0, 96, "result has a note-on of key 64 at velocity 90 on channel 1, which the source"},
        {"a velocity changed", "", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 81), Control(48, 7, 80), NoteOff(48, 62)}))}),
         0, 96, "note-on of key 62 at velocity 81 on channel 1 where the source has"},
        {"tracks swapped", "", Smf({Conductor, Melody}), Smf({Melody, Conductor}), 0, 0,
         "where the source has a meta event of type 0x03"},
        {"a program change missing", "", Smf({Melody}),
         Smf({Track(Concat({Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 80), Control(48, 7, 80), NoteOff(48, 62)}))}),
         0, 0, "where the source has a program change to 5 on channel 1"},
        {"a tempo changed", "all", Smf({Conductor, Melody}),
         Smf({Track(Concat({Meta(0, 0x03, {'T', 'u', 'n', 'e'}), Meta(0, 0x51, {0x07, 0xA1, 0x21}),
                            Meta(0, 0x58, {0x04, 0x02, 0x18, 0x08})})),
              Melody}),
         0, 0, "data of a meta event differ from byte 2 on"},
        {"channel pressure kept", "delcp", Smf({Track(ChannelPressure(0, 32))}),
         Smf({Track(ChannelPressure(0, 32))}), 0, 0,
         "channel pressure of 32 on channel 1 is still in the result"},
        {"key pressure kept", "delkp",
         Smf({Track(Concat({NoteOn(0, 60, 100), KeyPressure(10, 60, 40), NoteOff(10, 60)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), KeyPressure(10, 60, 40), NoteOff(10, 60)}))}), 0,
         10, "key pressure of 40 on key 60 of channel 1 is still in the result"},
        {"lyrics removed by the text rule", "deltext", Smf({Track(Meta(5, 0x05, {'l', 'a'}))}),
         Smf({EndOfTrack(5)}), 0, 5,
         "track ends here in the result, but the source goes on with a meta event of type 0x05"},
        {"a copyright notice removed by the text rule", "deltext",
         Smf({Track(Concat({Meta(0, 0x02, {'(', 'c', ')'}), Meta(0, 0x51, {0x07, 0xA1, 0x20})}))}),
         Smf({Track(Meta(0, 0x51, {0x07, 0xA1, 0x20}))}), 0, 0,
         "where the source has a meta event of type 0x02 with 3 data bytes"},
        {"the title removed", "deltext", Smf({Conductor}),
         Smf({Track(Concat(
             {Meta(0, 0x51, {0x07, 0xA1, 0x20}), Meta(0, 0x58, {0x04, 0x02, 0x18, 0x08})}))}),
         0, 0, "where the source has a meta event of type 0x03"},
        {"a note-off kept as a note-off", "delnoteoff", Smf({Melody}), Smf({Melody}), 0, 96,
         "note-off of key 60 on channel 1 is still in the result, though note-offs were to be"},
        {"a GS master volume kept", "useuex", Smf({Track(SysEx(0, GsMasterVolume))}),
         Smf({Track(SysEx(0, GsMasterVolume))}), 0, 0,
         "GS or XG master volume 100 is not the Universal master-volume message"},
        {"a master volume changed", "useuex", Smf({Track(SysEx(0, GsMasterVolume))}),
         Smf({Track(SysEx(0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x63, 0xF7}))}), 0, 0,
         "GS or XG master volume 100 is not the Universal"},
        {"the pedal removed and a held note ended at its note-off", "p", Smf({PedalledNote()}),
         Smf({Concat({NoteOn(0, 60, 100), NoteOff(96, 60), EndOfTrack(96)})}), 0, 96,
         "note of key 60 on channel 1 ends here in the result, but not in the source"},
        {"a key struck again ending one of two notes the pedal holds", "p",
         Smf({Track(
             Concat({NoteOn(0, 60, 100), NoteOn(0, 60, 90), Control(0, 64, 127), NoteOff(10, 60),
                     NoteOff(0, 60), NoteOn(10, 60, 80), NoteOff(10, 60), Control(10, 64, 0)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOn(0, 60, 90), NoteOn(20, 60, 0),
                            NoteOn(0, 60, 80), NoteOn(20, 60, 0)}))}),
         0, 20, "note of key 60 on channel 1 ends here in the result, but not in the source"},
        {"a pedalled note shortened at the second strike of its key", "p delnoteoff",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOff(10, 60),
                            NoteOn(10, 60, 80), NoteOff(10, 60), Control(10, 64, 0)}))}),
         Smf({Track(Concat(
             {NoteOn(0, 60, 100), NoteOn(20, 60, 0), NoteOn(0, 60, 80), NoteOn(20, 60, 0)}))}),
         0, 20, "note of key 60 on channel 1 ends here in the result, but not in the source"},
        {"a note-off dropped", "delnoteoff", Smf({Melody}),
         Smf({Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOn(96, 62, 80),
                      Control(48, 7, 80), NoteOn(48, 62, 0), EndOfTrack(0)})}),
         0, 96, "note of key 60 on channel 1 ends here in the source, but not in the result"},
        {"a delta time shifted by a tick", "delnoteoff", Smf({Melody}),
         Smf({Track(
             Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOn(97, 60, 0),
                     NoteOn(0, 62, 80), Control(47, 7, 80), NoteOn(48, 62, 0)}))}),
         0, 96, "result lacks the source's note-on of key 62 at velocity 80 on channel 1"},
        {"running status carried over to the wrong kind of event", "", Smf({Melody}),
         Smf({Track(Concat({Program(0, 5), Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(96, 60),
                            NoteOn(0, 62, 80), Bytes{0x30, 0x07, 0x50}, NoteOff(48, 62)}))}),
         0, 144,
         "result has a note-on of key 7 at velocity 80 on channel 1 where the source has a "
         "control change of controller 7"},
        {"a data-entry LSB moved past a parameter select", "delmulti",
         Smf({Track(Concat({Control(0, 101, 0), Control(0, 100, 0), Control(0, 6, 2),
                            Control(0, 38, 0), Control(0, 101, 0), Control(0, 100, 1),
                            Control(0, 6, 64), NoteOn(0, 60, 100), NoteOff(96, 60)}))}),
         Smf({Track(Concat({Control(0, 101, 0), Control(0, 100, 0), Control(0, 6, 2),
                            Control(0, 101, 0), Control(0, 100, 1), Control(0, 38, 0),
                            Control(0, 6, 64), NoteOn(0, 60, 100), NoteOff(96, 60)}))}),
         0, 0, "where the source has a control change of controller 38 to 0"},
        {"a change moved into a release tail", "innoteoff delmulti",
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), PitchBend(4800, 0x3000),
                            NoteOn(10, 62, 100), NoteOff(480, 62)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), PitchBend(120, 0x3000),
                            NoteOn(4690, 62, 100), NoteOff(480, 62)}))}),
         0, 600,
         "pitch bend of channel 1 is not set in the source but 12288 in the result while "
         "the release of a note that ended at tick 480 still sounds"},
        {"a change made audible by a faster tempo in the conductor track", "innoteoff delmulti",
         Smf({Track(Meta(600, 0x51, {0x03, 0xD0, 0x90})),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 90),
                            Control(1000, 7, 70), NoteOn(0, 62, 100), NoteOff(480, 62)}))}),
         Smf({Track(Meta(600, 0x51, {0x03, 0xD0, 0x90})),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 70),
                            NoteOn(1000, 62, 100), NoteOff(480, 62)}))}),
         1, 7000,
         "controller 7 of channel 1 is 90 in the source but 70 in the result while the "
         "release of a note that ended at tick 480"},
        // A format 1 file may keep its tempo changes in any track, not only the first.
        {"a change made audible by a faster tempo in a later track", "innoteoff delmulti",
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 90),
                            Control(1000, 7, 70), NoteOn(0, 62, 100), NoteOff(480, 62)})),
              Track(Meta(600, 0x51, {0x03, 0xD0, 0x90}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 70),
                            NoteOn(1000, 62, 100), NoteOff(480, 62)})),
              Track(Meta(600, 0x51, {0x03, 0xD0, 0x90}))}),
         0, 7000,
         "controller 7 of channel 1 is 90 in the source but 70 in the result while the "
         "release of a note that ended at tick 480"},
        // Past 65,536 tempo changes the fastest holds throughout, so the last one still counts.
        {"a change made audible by a faster tempo after 65,536 others", "innoteoff delmulti",
         Smf({ManyTempos(),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 90),
                            Control(1000, 7, 70), NoteOn(0, 62, 100), NoteOff(480, 62)}))}),
         Smf({ManyTempos(),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(480, 60), Control(6520, 7, 70),
                            NoteOn(1000, 62, 100), NoteOff(480, 62)}))}),
         1, 7000,
         "controller 7 of channel 1 is 90 in the source but 70 in the result while the "
         "release of a note that ended at tick 480"},
        {"an event with a data byte of 0x80 or more left without the volume it hears", "innoteoff",
         Smf({Track(Concat({Control(0, 7, 100), Bytes{0x00, 0x90, 0x3C, 0xCC}, NoteOff(96, 60)}))}),
         Smf({Track(Concat({Bytes{0x00, 0x90, 0x3C, 0xCC}, NoteOff(96, 60)}))}), 0, 0,
         "controller 7 of channel 1 is 100 in the source but not set in the result at the note-on "
         "of key 60 at velocity 204"},
        {"all notes off under the pedal ending a note it holds", "p",
         Smf({Track(Concat({Control(0, 64, 127), NoteOn(0, 60, 100), NoteOff(5, 60),
                            Control(5, 123, 0), Control(20, 64, 0)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), Control(10, 123, 0), NoteOn(20, 60, 0)}))}), 0, 10,
         "note of key 60 on channel 1 ends here in the result, but not in the source"},
        {"a value sent again after a reset of all controllers dropped", "delmulti",
         Smf({Track(Concat({Control(0, 1, 50), NoteOn(0, 60, 100), Control(10, 121, 0),
                            Control(0, 1, 50), NoteOff(10, 60)}))}),
         Smf({Track(Concat(
             {Control(0, 1, 50), NoteOn(0, 60, 100), Control(10, 121, 0), NoteOff(10, 60)}))}),
         0, 10, "controller 1 of channel 1 is 50 in the source but 0 in the result while a note"},
        {"a silent channel's change restored after the note struck", "innoteoff",
         Smf({Track(Concat({Control(0, 7, 80), NoteOn(10, 60, 100), NoteOff(96, 60)}))}),
         Smf({Track(Concat({NoteOn(10, 60, 100), Control(0, 7, 80), NoteOff(96, 60)}))}), 0, 10,
         "controller 7 of channel 1 is 80 in the source but not set in the result at the note-on"},
        {"a pitch bend dropped while a note sounds", "delmulti",
         Smf({Track(Concat({NoteOn(0, 60, 100), PitchBend(48, 0x2100), NoteOff(48, 60)}))}),
         Smf({Track(Concat({NoteOn(0, 60, 100), NoteOff(96, 60)}))}), 0, 48,
         "pitch bend of channel 1 is 8448 in the source but not set in the result while a note"},
        {"the pedal removed where the channel's notes stand in another track", "p",
         Smf({Track(Concat({Control(0, 64, 127), Control(192, 64, 0)})),
              Track(Concat({NoteOn(0, 60, 100), NoteOff(96, 60)}))}),
         Smf({EndOfTrack(192), Track(Concat({NoteOn(0, 60, 100), NoteOff(96, 60)}))}), 0, 0,
         "sustain-pedal events of channel 1 are left out of this track, but its notes"},
        {"a repeat removed where the channel's controllers stand in two tracks", "delmulti",
         Smf({Track(Concat({Control(0, 7, 100), Control(100, 7, 100)})),
              Track(Concat({Control(50, 7, 50), NoteOn(0, 60, 100), NoteOff(100, 60)}))}),
         Smf({Concat({Control(0, 7, 100), EndOfTrack(100)}),
              Track(Concat({Control(50, 7, 50), NoteOn(0, 60, 100), NoteOff(100, 60)}))}),
         0, 100, "are left out of this track, but its controllers also stand in other tracks"},
        {"a change dropped while a pedal in another track holds the channel's note",
         "innoteoff release=0",
         Smf({Track(Concat({Control(0, 64, 127), Control(1000, 64, 0)})),
              Track(Concat({Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(100, 60),
                            Control(100, 7, 50), Control(100, 7, 80), NoteOn(900, 62, 100),
                            NoteOff(100, 62)}))}),
         Smf({Track(Concat({Control(0, 64, 127), Control(1000, 64, 0)})),
              Track(Concat({Control(0, 7, 100), NoteOn(0, 60, 100), NoteOff(100, 60),
                            Control(200, 7, 80), NoteOn(900, 62, 100), NoteOff(100, 62)}))}),
         1, 200, "differ from the source's while its notes in this track are silent, but its"},
        {"a chunk of another kind dropped", "",
         Concat({HeaderChunk(2), TrackChunk(Melody), Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 1, 7},
                 TrackChunk(Conductor)}),
         Smf({Melody, Conductor}), -1, -1, "result has a chunk MTrk where the source has a chunk"},
        {"the division changed", "", Smf({Melody}),
         Concat({WithoutLast(HeaderChunk(1), 2), Bytes{0x00, 0x60}, TrackChunk(Melody)}), -1, -1,
         "header chunk differs from the source's"},
        {"the unreadable rest of a track changed", "",
         Smf({Concat({NoteOn(0, 60, 100), Bytes{0x00, 0xF4, 0x01, 0x02, 0x03}})}),
         Smf({Concat({NoteOn(0, 60, 100), Bytes{0x00, 0xF4, 0x01, 0x02, 0x04}})}), 0, 0,
         "bytes of the track that cannot be read as events differ from the source's at byte 3"},
        {"the result cut inside an event", "", Smf({Melody}), WithoutLast(Smf({Melody}), 5), 0, 192,
         "track 0 of the result cannot be read from here: it ends inside a channel event"},
        {"a track more in the result", "", Smf({Melody}),
         Concat({HeaderChunk(1), TrackChunk(Melody), TrackChunk(Track({}))}), -1, -1,
         "result has a chunk MTrk where the source has none"},
        {"a track missing", "", Smf({Conductor, Melody}),
         Concat({HeaderChunk(2), TrackChunk(Conductor)}), 1, -1,
         "result lacks the source's chunk MTrk"},
    };
    // By reference, since a row owns both of its files and those with ManyTempos hold more than
    // 450,000 bytes each.
    for (const WrongResult& c : cases) {
        // All rows share the checks below, so a failure has to carry the name of its row to be
        // traced to it.
        SCOPED_TRACE(c.name);
        // The rules matter as much as the files: the same bytes can be right under one list and
        // wrong under another. Melody checked against itself is a difference under delnoteoff,
        // because its note-offs were to be rewritten.
        Verdict verdict = Check(c.source, c.result, Rules(c.rules));
        // A result that breaks off inside an event counts as different too, because its source can
        // be read. Only damage in the source makes a pair uncheckable.
        EXPECT_EQ(verdict.result, VerifyDiffers);
        EXPECT_EQ(verdict.difference.track, c.track);
        // The first place where the two part, which may be earlier than the event that was edited.
        // With a note-off left out, it is tick 96, where the source's note ends, although the
        // result goes on sounding it.
        EXPECT_EQ(verdict.difference.tick, c.tick);
        // The whole sentence is printed on failure, as the row shows only a part of it.
        EXPECT_TRUE(Says(verdict.difference.what, c.words)) << verdict.difference.what;
        // In Japanese every sentence is whole: nothing of it stays in English.
        const std::string japanese = DifferenceText(verdict.difference, JapaneseOfCheck);
        // Three small Latin letters in a row betray a word left in English. Names such as MTrk,
        // with two small letters, and GS or MIDI, with none, may stay. The bytes of Japanese
        // characters in UTF-8 are all 0x80 or above and so are never taken for letters.
        EXPECT_FALSE(std::regex_search(japanese, std::regex("[a-z]{3}"))) << japanese;
        // Looked up without inserting, since most rows have no Japanese sentence of their own and
        // have then passed with the check above.
        const auto told = InJapanese.find(c.name);
        if (told != InJapanese.end()) {
            // Equality and not a search, unlike the English: the order of the words and the place
            // of each number in the sentence are what is tested here.
            EXPECT_EQ(japanese, told->second);
        }
    }
}

// Correct results of the real engine, then edited: the edit must be caught.
TEST(WrongResults, EditsOfTheEnginesResultsAreCaught)
{
    // With every rule on, the engine removes the pedal and writes note-offs as note-ons of
    // velocity 0, which the bytes expected below rely on.
    VerifyRules all = Rules("all");
    // The pedalled note is on channel 1, counted from 0, and the melody on channel 0. On one
    // channel their notes would stand in two tracks, and a pedal left out of one of them could not
    // be accepted.
    Bytes source = Smf({Conductor, Melody, PedalledNote(1)});
    Bytes result = EngineResult(source, all);
    // The result must pass before it is edited. Otherwise a difference found later might come from
    // the engine and not from the edit, and the test would prove nothing.
    ASSERT_EQ(Check(source, result, all).result, VerifySame);

    // The first note-on of the melody, 00 90 3C 64 in the second track chunk: its velocity
    // changed, and its delta time moved to the event before.
    std::vector<Bytes> tracks = TrackChunksOf(result);
    // The tracks are indexed up to 2 below, so another count has to end the test here.
    ASSERT_EQ(tracks.size(), 3u);
    // Delta 0, note-on for channel 0, key 60, velocity 100. The status byte is written out because
    // the event before it is of another kind, which leaves no running status to use.
    const Bytes noteOn = {0x00, 0x90, 0x3C, 0x64};
    auto at = std::search(tracks[1].begin(), tracks[1].end(), noteOn.begin(), noteOn.end());
    // Without a match the iterator is the end, and the write below would fall outside the track.
    ASSERT_NE(at, tracks[1].end());
    // A copy, so that the second edit starts again from the engine's own track.
    Bytes louder = tracks[1];
    // The fourth byte of the match is the velocity, which goes from 100 to 101. The length stays
    // the same and the byte stays below 0x80, so the file can still be read and differs in its
    // music alone.
    louder[static_cast<size_t>(at - tracks[1].begin()) + 3] = 0x65;
    // The tracks around the edited one go back as the engine made them, which leaves the velocity
    // as the only possible cause.
    Verdict verdict = Check(source, Smf({tracks[0], louder, tracks[2]}), all);
    EXPECT_EQ(verdict.result, VerifyDiffers);
    // Track 0 is the conductor track, so the melody is track 1.
    EXPECT_EQ(verdict.difference.track, 1);
    // The events before the note-on have delta 0 as well, so it is struck at tick 0.
    EXPECT_EQ(verdict.difference.tick, 0);

    // The pedalled note ends at the pedal's release, 192 ticks after it was struck; moved one
    // tick earlier, with the end of the track kept where it was.
    ASSERT_EQ(tracks[2],
              Concat({NoteOn(0, 60, 100, 1), Bytes{0x81, 0x40, 0x3C, 0x00}, EndOfTrack(0)}));
    // The delta takes two bytes of 7 bits each: 81 40 is 1 * 128 + 64 = 192 and 81 3F is 128 + 63
    // = 191. The delta of 1 before the end brings the track back to 192 ticks. No status byte
    // follows the delta, as the note-on's still runs, and velocity 0 makes the event end the note.
    Bytes early = Concat({NoteOn(0, 60, 100, 1), Bytes{0x81, 0x3F, 0x3C, 0x00}, EndOfTrack(1)});
    // With the melody as the engine wrote it and not the louder copy, whose difference in track 1
    // would come first.
    verdict = Check(source, Smf({tracks[0], tracks[1], early}), all);
    EXPECT_EQ(verdict.result, VerifyDiffers);
    EXPECT_EQ(verdict.difference.track, 2);
    // The tick at which the result ends the note, one before the source's pedal goes up at 192.
    EXPECT_EQ(verdict.difference.tick, 191);
}

// Calls VerifyConversion directly, because Check writes both of its files and so could not leave
// one out.
TEST(WrongResults, AFileThatCannotBeOpenedIsUnreadable)
{
    ScratchDir scratch;
    // The one file that exists is a good one, so the missing file is the only thing that can go
    // wrong.
    WriteFile(scratch / "song.mid", Smf({Melody}));
    // Each side is missing once. The first pair gives the type for both, and the second is built
    // from its braces.
    for (auto [source, result] :
         {std::pair{"missing.mid", "song.mid"}, {"song.mid", "missing.mid"}}) {
        // New for each round, so that the words from the first cannot satisfy the second.
        VerifyDifference difference;
        // The temporary paths live to the end of the whole expression, so the pointers from c_str
        // stay valid during the call.
        EXPECT_EQ(VerifyConversion((scratch / source).c_str(), (scratch / result).c_str(),
                                   Rules(""), &difference),
                  VerifyUnreadable);
        // Tested apart from the return value, as the user has to be told why nothing was compared.
        EXPECT_NE(difference.what.find("cannot be opened"), std::string::npos);
    }
}

}  // namespace

namespace {

// A source the check cannot read to its end says nothing of a result, even one that is the source
// itself: it cannot be checked, which is never a wrong result.
TEST(WrongResults, ADamagedSourceCannotBeChecked)
{
    // Only the first row is made from this file, by cutting it; the others are put together from
    // their own bytes.
    const Bytes good = Smf({Melody});
    // Each source is damaged in another way: an event without its last byte, a first chunk that is
    // not a MIDI header, a text event that claims 9 bytes where 2 remain, and 2 bytes standing
    // after the end-of-track event.
    const struct {
        const char* name;
        Bytes source;
        const char* words;
    } cases[] = {
        {"cut inside an event", WithoutLast(good, 5),
         "track 0 of the source cannot be read from here: it ends inside a channel event"},
        {"not a Standard MIDI File", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'},
         "source is not a Standard MIDI File"},
        {"a meta event longer than its track",
         Concat({HeaderChunk(1), TrackChunk(Bytes{0x00, 0xFF, 0x01, 0x09, 'a', 'b'})}),
         "track 0 of the source ends inside a meta event"},
        {"bytes after the end-of-track event",
         Concat({HeaderChunk(1), TrackChunk(Concat({Track(NoteOn(0, 60, 1)), Bytes{0x00, 0x00}}))}),
         "track 0 of the source holds bytes after its end-of-track event"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Once with no rules and once with two, since damage in the source must outweigh whatever
        // the rules would allow or demand.
        for (const char* rules : {"", "delcp innoteoff"}) {
            // The source is its own result, so equal bytes alone must not be enough for
            // VerifySame.
            Verdict verdict = Check(c.source, c.source, Rules(rules));
            // Kept apart from VerifyDiffers, which would blame a conversion for damage that was
            // there before it.
            EXPECT_EQ(verdict.result, VerifyUncheckable);
            EXPECT_TRUE(Says(verdict.difference.what, c.words)) << verdict.difference.what;
            const std::string japanese = DifferenceText(verdict.difference, JapaneseOfCheck);
            // The row for a file of another kind needs its format named in Japanese as well: the
            // word Standard alone has enough small letters to fail this.
            EXPECT_FALSE(std::regex_search(japanese, std::regex("[a-z]{3}"))) << japanese;
        }
    }
}

}  // namespace
