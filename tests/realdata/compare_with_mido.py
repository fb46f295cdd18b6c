#!/usr/bin/python3
"""Converts real MIDI files with every rule off and with every rule on, and checks each result
with mido, a reader that shares no code with ours.

With every rule off the result must hold exactly the events of the source at the same times.
With every rule on it must be no larger and must sound the same: the same notes starting at
the same times with the same velocities, every note sounding exactly as long as before (a note
held by the sustain pedal may be written as a longer note, or end where the same key is struck
again), the same controller, program and pitch-bend state whenever the channel sounds, the
same tempo and other non-text meta events, and the same track lengths.

Without file arguments it checks every .mid file of Debian's openttd-openmsx, and fails when
the package or its files are missing.
"""
import argparse
import bisect
import os
import struct
import subprocess
import sys
from collections import defaultdict

import mido

PACKAGE = 'openttd-openmsx'
PACKAGE_ROOT = '/usr/share/games/openttd/'

TEXT_META_TYPES = {'text', 'copyright', 'track_name', 'instrument_name', 'lyrics', 'marker',
                   'cue_marker', 'device_name', 'program_name'}
SUSTAIN = 64
DATA_ENTRY = {6: 'msb', 38: 'lsb', 96: 'increment', 97: 'decrement'}
RESET_ALL_CONTROLLERS = 121
# Mode messages act once when they arrive, so each must stay where it was.
MODE_CONTROLLERS = {120, 121, 122, 123, 124, 125, 126, 127}


class Mismatch(Exception):
    pass


def package_midi_files():
    listing = subprocess.run(['dpkg', '-L', PACKAGE], capture_output=True, text=True)
    if listing.returncode != 0:
        raise Mismatch(f'{PACKAGE} is not installed (run scripts/install-deps.sh): '
                       f'{listing.stderr.strip()}')
    files = sorted(path for path in listing.stdout.splitlines()
                   if path.startswith(PACKAGE_ROOT) and path.lower().endswith('.mid'))
    if not files:
        raise Mismatch(f'{PACKAGE} lists no .mid files under {PACKAGE_ROOT}')
    missing = [path for path in files if not os.path.isfile(path)]
    if missing:
        raise Mismatch(f'{PACKAGE} files are missing: {", ".join(missing)}')
    return files


def chunk_layout(path):
    """Walks the chunks; returns (tracks the header declares, MTrk chunks, whether the
    chunks end exactly at the end of the file)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'MThd' or len(data) < 14:
        raise Mismatch(f'{path}: no MThd header')
    declared = struct.unpack('>H', data[10:12])[0]
    position, tracks = 0, 0
    while position + 8 <= len(data):
        kind, length = data[position:position + 4], struct.unpack('>L', data[position + 4:position + 8])[0]
        if kind == b'MTrk':
            tracks += 1
        position += 8 + length
    return declared, tracks, position == len(data)


def without_time(msg):
    if msg.type == 'unknown_meta':
        # mido cannot copy these.
        return mido.UnknownMetaMessage(type_byte=msg.type_byte, data=msg.data, time=0)
    return msg.copy(time=0)


def absolute(track):
    """The track as (tick, position in track, message without its delta time)."""
    tick, events = 0, []
    for position, msg in enumerate(track):
        tick += msg.time
        events.append((tick, position, without_time(msg)))
    return events


def read(path):
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # mido raises several kinds for a damaged file
        raise Mismatch(f'{path}: mido cannot read it: {error}') from None
    return midi, [absolute(track) for track in midi.tracks]


def first_difference(expected, actual):
    for index, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return f'event {index}: source {a}, result {b}'
    return f'source has {len(expected)} events, result {len(actual)}'


def check_structure(result_path, source, result):
    src_midi, src_tracks = source
    out_midi, out_tracks = result
    if (src_midi.type, src_midi.ticks_per_beat, len(src_tracks)) != \
            (out_midi.type, out_midi.ticks_per_beat, len(out_tracks)):
        raise Mismatch(f'header changed: format {src_midi.type}->{out_midi.type}, division '
                       f'{src_midi.ticks_per_beat}->{out_midi.ticks_per_beat}, tracks '
                       f'{len(src_tracks)}->{len(out_tracks)}')
    declared, chunks, exact = chunk_layout(result_path)
    if declared != chunks or not exact:
        raise Mismatch(f'chunks of the result are damaged: header declares {declared} tracks, '
                       f'file holds {chunks}, chunks end at the file end: {exact}')
    for number, (src, out) in enumerate(zip(src_tracks, out_tracks)):
        src_end = src[-1][0] if src else 0
        out_end = out[-1][0] if out else 0
        if src_end != out_end:
            raise Mismatch(f'track {number} lasts {out_end} ticks instead of {src_end}')
        src_closed = bool(src) and src[-1][2].type == 'end_of_track'
        out_closed = bool(out) and out[-1][2].type == 'end_of_track'
        if src_closed and not out_closed:
            raise Mismatch(f'track {number} lost its end-of-track event')


def check_identical(source, result):
    for number, (src, out) in enumerate(zip(source[1], result[1])):
        src_events = [(tick, msg) for tick, _, msg in src]
        out_events = [(tick, msg) for tick, _, msg in out]
        if src_events != out_events:
            raise Mismatch(f'track {number} changed with every rule off: '
                           f'{first_difference(src_events, out_events)}')


def master_volume(data):
    """The 7-bit master volume a GS, XG or Universal master-volume message sets, or None.
    mido gives the data without the leading 0xF0 and the closing 0xF7."""
    data = tuple(data)
    if len(data) == 9 and data[0] == 0x41 and data[2:7] == (0x42, 0x12, 0x40, 0x00, 0x04):
        return data[7]
    if len(data) == 7 and data[0] == 0x43 and data[1] & 0xF0 == 0x10 and data[2:6] == (0x4C, 0, 0, 0x04):
        return data[6]
    if len(data) == 6 and data[0] == 0x7F and data[2:4] == (0x04, 0x01):
        return data[5]
    return None


def kept_exactly(track):
    """Events every rule must leave as they are: non-text meta events, system exclusive
    messages (master volume compared by value) and mode messages."""
    kept = []
    for tick, _, msg in track:
        if msg.is_meta:
            if msg.type not in TEXT_META_TYPES and not (
                    msg.type == 'unknown_meta' and 1 <= msg.type_byte <= 15):
                kept.append((tick, msg))
        elif msg.type == 'sysex':
            volume = master_volume(msg.data)
            kept.append((tick, ('master volume', volume) if volume is not None else msg))
        elif msg.type == 'control_change' and msg.control in MODE_CONTROLLERS:
            kept.append((tick, msg))
    return kept


def merged_channel_events(tracks):
    """Channel messages of all tracks in the order a player meets them."""
    events = [(tick, number, position, msg)
              for number, track in enumerate(tracks)
              for tick, position, msg in track
              if not msg.is_meta and hasattr(msg, 'channel')]
    events.sort(key=lambda event: event[:3])
    return events


def is_note_on(msg):
    return msg.type == 'note_on' and msg.velocity > 0


def is_note_off(msg):
    return msg.type == 'note_off' or (msg.type == 'note_on' and msg.velocity == 0)


def notes(tracks, song_end):
    """Every note as a dict with its start, velocity, track, written end and sounding end
    (the written end, or the next sustain-pedal release when the pedal holds it),
    per (channel, key) in order of starting."""
    events = merged_channel_events(tracks)
    pedal_down = defaultdict(bool)
    waiting = defaultdict(list)   # (channel, key) -> notes not yet released
    held = defaultdict(list)      # channel -> notes released while the pedal was down
    by_key = defaultdict(list)
    for tick, number, _, msg in events:
        if msg.type == 'control_change' and msg.control == SUSTAIN:
            down = msg.value >= 64
            if pedal_down[msg.channel] and not down:
                for note in held.pop(msg.channel, []):
                    note['sounds_until'] = tick
            pedal_down[msg.channel] = down
        elif msg.type == 'control_change' and msg.control == RESET_ALL_CONTROLLERS:
            if pedal_down[msg.channel]:
                for note in held.pop(msg.channel, []):
                    note['sounds_until'] = tick
            pedal_down[msg.channel] = False
        elif is_note_on(msg):
            note = {'start': tick, 'velocity': msg.velocity, 'track': number,
                    'end': None, 'sounds_until': song_end}
            waiting[(msg.channel, msg.note)].append(note)
            by_key[(msg.channel, msg.note)].append(note)
        elif is_note_off(msg) and waiting[(msg.channel, msg.note)]:
            note = waiting[(msg.channel, msg.note)].pop(0)
            note['end'] = tick
            if pedal_down[msg.channel]:
                held[msg.channel].append(note)
            else:
                note['sounds_until'] = tick
    return by_key


def check_notes(src_tracks, out_tracks, song_end):
    src_notes = notes(src_tracks, song_end)
    out_notes = notes(out_tracks, song_end)
    if set(src_notes) != set(out_notes):
        raise Mismatch(f'different keys are played: {sorted(set(src_notes) ^ set(out_notes))}')
    for (channel, key), src_list in src_notes.items():
        out_list = out_notes[(channel, key)]
        src_starts = [(n['start'], n['velocity'], n['track']) for n in src_list]
        out_starts = [(n['start'], n['velocity'], n['track']) for n in out_list]
        if src_starts != out_starts:
            raise Mismatch(f'channel {channel + 1} key {key}: notes start differently: '
                           f'{first_difference(src_starts, out_starts)}')
        for index, (src, out) in enumerate(zip(src_list, out_list)):
            where = f'channel {channel + 1} key {key} note at tick {src["start"]}'
            if src['end'] is not None and out['end'] is None:
                raise Mismatch(f'{where} never ends')
            if src['end'] is None:
                continue
            if out['sounds_until'] == src['sounds_until']:
                continue
            restruck = index + 1 < len(out_list) and out['end'] == out_list[index + 1]['start']
            if not (restruck and out['sounds_until'] < src['sounds_until']):
                raise Mismatch(f'{where} sounds until {out["sounds_until"]} instead of '
                               f'{src["sounds_until"]}')
    return src_notes


def channel_states(tracks, sample_ticks):
    """Controller, program, pitch-bend and registered-parameter state of each channel, taken
    before each note start (in order) and after the last event of each sampled tick."""
    state = defaultdict(lambda: {'cc': {}, 'program': None, 'pitch': 0, 'selected': None,
                                 'parameters': {}})
    at_starts = defaultdict(list)
    after_tick = {}
    events = merged_channel_events(tracks)

    def snapshot(channel):
        s = state[channel]
        return (tuple(sorted(s['cc'].items())), s['program'], s['pitch'],
                tuple(sorted((k, tuple(sorted(v.items()))) for k, v in s['parameters'].items())))

    pending = sorted(sample_ticks)

    def take_samples_before(tick):
        while pending and pending[0] < tick:
            sampled = pending.pop(0)
            for channel in sample_ticks[sampled]:
                after_tick[(channel, sampled)] = snapshot(channel)

    for tick, _, _, msg in events:
        take_samples_before(tick)
        s = state[msg.channel]
        if is_note_on(msg):
            at_starts[msg.channel].append((tick, snapshot(msg.channel)))
        elif msg.type == 'control_change':
            cc = s['cc']
            if msg.control == SUSTAIN:
                pass  # checked through note lengths, which the pedal rule rewrites
            elif msg.control == RESET_ALL_CONTROLLERS:
                cc.update({1: 0, 11: 127, 65: 0, 66: 0, 67: 0, 98: 127, 99: 127, 100: 127, 101: 127})
                s['pitch'] = 0
            elif msg.control in DATA_ENTRY:
                selected = ('nrpn', cc.get(99), cc.get(98)) if s['selected'] == 'nrpn' \
                    else ('rpn', cc.get(101), cc.get(100))
                value = s['parameters'].setdefault(selected, {})
                if msg.control in (6, 38):
                    value[DATA_ENTRY[msg.control]] = msg.value
                else:
                    # A step up or down acts every time, so each one counts.
                    value[DATA_ENTRY[msg.control]] = value.get(DATA_ENTRY[msg.control], 0) + 1
            else:
                cc[msg.control] = msg.value
                if msg.control in (98, 99):
                    s['selected'] = 'nrpn'
                elif msg.control in (100, 101):
                    s['selected'] = 'rpn'
        elif msg.type == 'program_change':
            s['program'] = msg.program
        elif msg.type == 'pitchwheel':
            s['pitch'] = msg.pitch
    take_samples_before(float('inf'))
    return at_starts, after_tick


def sounding_spans(src_notes):
    """Per channel, the sorted disjoint tick spans [start, end) in which a note sounds."""
    spans = defaultdict(list)
    for (channel, _), note_list in src_notes.items():
        spans[channel].extend((n['start'], n['sounds_until']) for n in note_list
                              if n['start'] < n['sounds_until'])
    merged = {}
    for channel, channel_spans in spans.items():
        channel_spans.sort()
        joined = [list(channel_spans[0])]
        for start, end in channel_spans[1:]:
            if start <= joined[-1][1]:
                joined[-1][1] = max(joined[-1][1], end)
            else:
                joined.append([start, end])
        merged[channel] = ([start for start, _ in joined], [end for _, end in joined])
    return merged


def sampled_ticks(src_tracks, out_tracks, src_notes):
    """Ticks, per channel, at which the source or the result changes a channel's state while
    one of its notes sounds."""
    spans = sounding_spans(src_notes)
    ticks = defaultdict(set)
    for tracks in (src_tracks, out_tracks):
        for tick, _, _, msg in merged_channel_events(tracks):
            if msg.type not in ('control_change', 'program_change', 'pitchwheel') or \
                    msg.channel not in spans:
                continue
            starts, ends = spans[msg.channel]
            span = bisect.bisect_right(starts, tick) - 1
            if span >= 0 and tick < ends[span]:
                ticks[tick].add(msg.channel)
    return ticks


def check_sound(source, result):
    src_tracks, out_tracks = source[1], result[1]
    for number, (src, out) in enumerate(zip(src_tracks, out_tracks)):
        src_kept, out_kept = kept_exactly(src), kept_exactly(out)
        if src_kept != out_kept:
            raise Mismatch(f'track {number}: meta, system exclusive or mode messages changed: '
                           f'{first_difference(src_kept, out_kept)}')
    song_end = max((track[-1][0] for track in src_tracks if track), default=0)
    src_notes = check_notes(src_tracks, out_tracks, song_end)
    samples = sampled_ticks(src_tracks, out_tracks, src_notes)
    src_starts, src_after = channel_states(src_tracks, samples)
    out_starts, out_after = channel_states(out_tracks, samples)
    for channel in sorted(src_starts):
        if src_starts[channel] != out_starts[channel]:
            raise Mismatch(f'channel {channel + 1}: controller, program or pitch-bend state at a '
                           f'note start differs: '
                           f'{first_difference(src_starts[channel], out_starts[channel])}')
    for key in sorted(src_after):
        if src_after[key] != out_after[key]:
            raise Mismatch(f'channel {key[0] + 1} at tick {key[1]}: state while notes sound '
                           f'differs: source {src_after[key]}, result {out_after[key]}')


def convert(converter, mode, source_path, result_path):
    run = subprocess.run([converter, mode, source_path, result_path], capture_output=True, text=True)
    if run.returncode != 0:
        raise Mismatch(f'{mode} conversion failed (exit {run.returncode}): {run.stderr.strip()}')


def check_file(converter, scratch, source_path):
    name = os.path.basename(source_path)
    none_path = os.path.join(scratch, name + '.none.mid')
    all_path = os.path.join(scratch, name + '.all.mid')
    source = read(source_path)
    source_size = os.path.getsize(source_path)

    convert(converter, '--none', source_path, none_path)
    unchanged = read(none_path)
    check_structure(none_path, source, unchanged)
    check_identical(source, unchanged)

    convert(converter, '--all', source_path, all_path)
    compacted = read(all_path)
    check_structure(all_path, source, compacted)
    check_sound(source, compacted)
    all_size = os.path.getsize(all_path)
    if all_size > source_size:
        raise Mismatch(f'every rule on made it larger: {source_size} -> {all_size} bytes')
    return (f'{name}: {source_size} bytes, every rule off {os.path.getsize(none_path)}, '
            f'every rule on {all_size} ({100.0 * (all_size - source_size) / source_size:+.1f}%)')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--converter', required=True, help='the convert_file program')
    parser.add_argument('--scratch', required=True, help='folder for the converted files')
    parser.add_argument('files', nargs='*', help='MIDI files (default: those of ' + PACKAGE + ')')
    args = parser.parse_args()
    try:
        files = args.files or package_midi_files()
    except Mismatch as error:
        print(f'FAIL: {error}')
        return 1
    os.makedirs(args.scratch, exist_ok=True)
    failed = 0
    for path in files:
        try:
            print(check_file(args.converter, args.scratch, path), flush=True)
        except Mismatch as error:
            failed += 1
            print(f'FAIL {os.path.basename(path)}: {error}', flush=True)
    print(f'realdata: {len(files) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
