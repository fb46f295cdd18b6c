#!/usr/bin/python3
"""Renders sources and results with a real synthesizer and requires the same audio, sample for
sample: the rules that keep the sound must leave nothing a player can hear.

The sources are Debian's openttd-openmsx MIDI files, converted with the preset (--best), and
small files written here for every shape a rule can get wrong (a key struck again under the
pedal, changes in the release of the notes that just ended, karaoke text, data bytes of 0x80
or more...), each converted with every sound-keeping rule alone and with the preset.

FluidSynth renders them (`fluidsynth -ni -F out.raw -T raw` with the FluidR3_GM SoundFont),
which gives the same bytes for the same file every time. With --synth=timidity the same cases
go through TiMidity++ instead, and the differences are listed without failing: that player
is the second opinion, not the judge.

Exit status 0 when every result renders as its source, 1 otherwise.
"""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

PACKAGE = 'openttd-openmsx'
PACKAGE_ROOT = '/usr/share/games/openttd/'
SOUNDFONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
SOUND_KEEPING_RULES = ['mac', 'innoteoff', 'p', 'delmulti', 'useuex', 'delnoteoff', 'rscc']
SAMPLE_RATE = '22050'


# ---- Standard MIDI Files written by hand

def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(*events):
    """events: (delta, bytes) pairs; the end of the track is added."""
    data = b''.join(vlq(delta) + bytes(body) for delta, body in events)
    data += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(data)) + data


def smf(*tracks, division=480, fmt=1):
    return b'MThd' + struct.pack('>IHHH', 6, fmt, len(tracks), division) + b''.join(tracks)


def tempo(microseconds):
    return [0xFF, 0x51, 0x03] + list(microseconds.to_bytes(3, 'big'))


def text(kind, words):
    raw = words.encode('latin-1')
    return [0xFF, kind] + list(vlq(len(raw))) + list(raw)


PIANO = (0, [0xC0, 0])
Q = 480  # a quarter note


def fixtures():
    """name -> bytes of a file in which one shape stands."""
    files = {}
    # The pedal holds a key that is struck again: the first voice rings on under the second.
    files['pedal-key-struck-again.mid'] = smf(track(
        PIANO, (0, [0xB0, 64, 127]),
        (0, [0x90, 60, 100]), (Q, [0x80, 60, 64]), (Q, [0x90, 60, 90]), (Q, [0x80, 60, 64]),
        (0, [0x90, 64, 80]), (Q, [0x80, 64, 64]), (Q, [0xB0, 64, 0]),
        (Q, [0x90, 67, 90]), (Q, [0x80, 67, 64]), (2 * Q, [0x90, 60, 1]), (Q, [0x80, 60, 0])))
    # Several holds of one key, and held notes of other keys between.
    files['pedal-several-holds.mid'] = smf(track(
        PIANO, (0, [0xB0, 64, 100]),
        (0, [0x90, 48, 100]), (0, [0x90, 55, 100]), (Q // 2, [0x80, 48, 0]),
        (Q // 2, [0x90, 48, 70]), (Q // 2, [0x80, 48, 0]), (0, [0x80, 55, 0]),
        (Q // 2, [0x90, 48, 60]), (Q // 2, [0x80, 48, 0]), (Q, [0xB0, 64, 0]),
        (0, [0xB0, 64, 127]), (0, [0x90, 52, 90]), (Q, [0x80, 52, 0]), (Q, [0xB0, 64, 0]),
        (4 * Q, [0x90, 40, 1]), (Q, [0x80, 40, 0])))
    # An all-notes-off while the pedal holds notes, and a pedal still down when its track ends
    # while another track plays on.
    files['pedal-all-notes-off-and-track-end.mid'] = smf(
        track((0, [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20])),
        track(PIANO, (0, [0xB0, 64, 127]), (0, [0x90, 60, 100]), (Q, [0x80, 60, 0]),
              (Q, [0xB0, 123, 0]), (Q, [0xB0, 64, 0]), (0, [0xB0, 64, 127]),
              (0, [0x90, 64, 100]), (Q, [0x80, 64, 0])),
        track((0, [0xC1, 48]), (8 * Q, [0x91, 72, 80]), (Q, [0x81, 72, 0])))
    # Changes right after the last note-off, while the note still sounds its release: a bend
    # back, a volume change, a pan; and changes long after, which no voice hears.
    files['release-tail.mid'] = smf(track(
        (0, [0xC0, 48]), (0, [0xB0, 7, 100]), (0, [0xE0, 0, 0x50]), (0, [0x90, 60, 100]),
        (Q, [0x80, 60, 64]), (10, [0xE0, 0, 0x40]), (10, [0xB0, 7, 40]), (10, [0xB0, 10, 20]),
        (Q, [0xB0, 7, 110]), (Q, [0xB0, 91, 120]), (30 * Q, [0xB0, 7, 90]),
        (0, [0xB0, 10, 64]), (Q, [0x90, 62, 90]), (Q, [0x80, 62, 64]), (10, [0xE0, 0, 0x60]),
        (Q // 2, [0xB0, 11, 30])))
    # The same in a fast tempo, with the tempo change in another track and an SMPTE division.
    files['release-tail-fast-tempo.mid'] = smf(
        track((0, tempo(250000)), (8 * Q, tempo(1000000))),
        track((0, [0xC0, 89]), (0, [0x90, 60, 100]), (Q, [0x80, 60, 64]),
              (6 * Q, [0xB0, 7, 30]), (Q, [0xB0, 7, 100]), (Q, [0x90, 64, 100]),
              (Q, [0x80, 64, 0]), (2 * Q, [0xE0, 0, 0x70]), (Q, [0xE0, 0, 0x40]),
              (Q, [0x90, 67, 90]), (Q, [0x80, 67, 0])))
    files['release-tail-smpte.mid'] = smf(
        track((0, [0xC0, 52]), (0, [0x90, 60, 100]), (100, [0x80, 60, 64]),
              (20, [0xB0, 7, 20]), (2000, [0xB0, 7, 127]), (100, [0x90, 62, 100]),
              (100, [0x80, 62, 64])), division=0xE728, fmt=0)
    # Karaoke: its words must stay; they make no sound either way.
    files['karaoke.kar'] = smf(
        track((0, text(1, '@KMIDI KARAOKE FILE')), (0, text(2, '(c) nobody'))),
        track((0, text(1, '@LENGLISH')), (0, text(1, '/Twin')), (Q, text(1, 'kle')),
              (Q, text(5, 'twin'))),
        track(PIANO, (0, [0x90, 60, 90]), (Q, [0x80, 60, 0]), (0, [0x90, 60, 90]),
              (Q, [0x80, 60, 0])))
    # Data bytes of 0x80 or more inside channel events, as a notation program wrote them:
    # settings at tick 0 before them.
    files['data-bytes-above-127.mid'] = smf(
        track((0, tempo(500000))),
        track((0, [0xB0, 7, 100]), (0, [0xB0, 91, 40]), (0, [0xB0, 93, 0]), (0, [0xC0, 0]),
              (0, [0x90, 60, 0xCC]), (Q, [0x80, 60, 0x40]), (0, [0x90, 64, 90]),
              (Q, [0x80, 64, 0xFF]), (0, [0x90, 67, 90]), (Q, [0x80, 67, 0]),
              (Q, [0xB0, 7, 50])),
        track((0, [0xC1, 40]), (0, [0xB1, 7, 90]), (0, [0x91, 72, 80]), (2 * Q, [0x81, 72, 0]),
              (Q, [0xB1, 7, 90]), (0, [0x91, 74, 80]), (Q, [0x81, 74, 0])))
    # Repeated values, note-off forms and master volume: what the other rules touch.
    gs_volume = [0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7]
    files['repeats-note-offs-master-volume.mid'] = smf(track(
        (0, gs_volume), (0, [0xC0, 0]), (0, [0xB0, 7, 100]), (0, [0xB0, 7, 100]),
        (0, [0x90, 60, 100]), (Q, [0x80, 60, 90]), (0, [0xB0, 11, 80]), (10, [0xB0, 11, 80]),
        (0, [0x90, 62, 100]), (Q, [0x80, 62, 0]), (0, [0xE0, 0, 0x40]), (0, [0xE0, 0, 0x40]),
        (0, [0x90, 64, 100]), (Q, [0x90, 64, 0])))
    return files


# ---- Rendering

def synth_command(synth, source, raw):
    if synth == 'fluidsynth':
        return ['fluidsynth', '-ni', '-q', '-r', SAMPLE_RATE, '-F', raw, '-T', 'raw',
                SOUNDFONT, source]
    return ['timidity', '-idq', '-s', SAMPLE_RATE, '-Or', '-o', raw, source]


def render(synth, source, scratch):
    """The audio of a file, as the hash of its samples (None when the player refused it)."""
    with tempfile.NamedTemporaryFile(dir=scratch, suffix='.raw', delete=False) as out:
        raw = out.name
    try:
        subprocess.run(synth_command(synth, source, raw), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=True,
                       timeout=600)
        with open(raw, 'rb') as f:
            samples = f.read()
        return hashlib.sha256(samples).hexdigest() if samples else None
    finally:
        os.unlink(raw)


def convert(velkor, settings, source, rules, result):
    args = [velkor, '--ini=' + settings, '-q', '-c']
    args += ['--best'] if rules == 'best' else ['--on=' + rules]
    with open(result, 'wb') as out:
        subprocess.run(args + [source], stdout=out, stdin=subprocess.DEVNULL, check=True,
                       timeout=120)


def real_files():
    listing = subprocess.run(['dpkg', '-L', PACKAGE], capture_output=True, text=True)
    if listing.returncode != 0:
        sys.exit(f'{PACKAGE} is not installed (run scripts/install-deps.sh)')
    return sorted(p for p in listing.stdout.splitlines()
                  if p.startswith(PACKAGE_ROOT) and p.lower().endswith('.mid'))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--velkor', required=True)
    parser.add_argument('--scratch', required=True)
    parser.add_argument('--jobs', type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument('--synth', choices=['fluidsynth', 'timidity'], default='fluidsynth')
    parser.add_argument('--every-rule-on-real-files', action='store_true',
                        help='also every sound-keeping rule alone on every real file')
    options = parser.parse_args()
    for tool, package in (('fluidsynth', 'fluidsynth'), ('timidity', 'timidity')):
        if options.synth == tool and subprocess.run(['which', tool],
                                                    capture_output=True).returncode != 0:
            sys.exit(f'{tool} is missing (run scripts/install-deps.sh, package {package})')
    if options.synth == 'fluidsynth' and not os.path.isfile(SOUNDFONT):
        sys.exit(f'{SOUNDFONT} is missing (run scripts/install-deps.sh, fluid-soundfont-gm)')

    os.makedirs(options.scratch, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=options.scratch)
    try:
        return check(options, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check(options, scratch):
    settings = os.path.join(scratch, 'velkor.ini')
    open(settings, 'w').close()

    sources = []
    for name, data in fixtures().items():
        path = os.path.join(scratch, name)
        with open(path, 'wb') as f:
            f.write(data)
        sources.append((path, SOUND_KEEPING_RULES + ['best']))
    real_rules = SOUND_KEEPING_RULES + ['best'] if options.every_rule_on_real_files else ['best']
    # Copies: the command line holds a lock on what it converts, and other tests (in this run or
    # in another build's) convert the same files.
    for path in real_files():
        copy = os.path.join(scratch, 'real-' + os.path.basename(path))
        shutil.copyfile(path, copy)
        sources.append((copy, real_rules))

    cases = []
    for number, (source, rules) in enumerate(sources):
        for rule in rules:
            result = os.path.join(scratch, f'{number}-{rule}-' + os.path.basename(source))
            convert(options.velkor, settings, source, rule, result)
            cases.append((source, rule, result))

    # Each file is rendered once, however many cases share it.
    files = sorted({source for source, _, _ in cases} | {result for _, _, result in cases})
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        audio = dict(zip(files, pool.map(lambda f: render(options.synth, f, scratch), files)))

    differing = []
    for source, rule, result in cases:
        if audio[source] is None:
            print(f'not rendered: {source}')
            differing.append((source, rule))
        elif audio[source] != audio[result]:
            print(f'DIFFERS: {source} with {rule}')
            differing.append((source, rule))
    print(f'{options.synth}: {len(cases)} results of {len(sources)} sources, '
          f'{len(cases) - len(differing)} sound as their source, {len(differing)} differ')
    if options.synth == 'timidity':
        return 0
    return 1 if differing else 0


if __name__ == '__main__':
    sys.exit(main())
