#!/usr/bin/python3
"""Writes the fuzzer's seed corpus: small MIDI files, well-formed and damaged, each behind the
two bytes of rule switches that fuzz_passes.cpp reads first.

    /usr/bin/python3 tests/fuzz/make_corpus.py tests/fuzz/corpus
"""
import os
import struct
import sys

ALL_ON = b'\xff\x01'
ALL_OFF = b'\x00\x00'
ALTERNATING = b'\x3f\x03'  # track switches on for even tracks, off for odd ones
ASSEMBLED = 0x04  # the harness builds the file around the track events
REPEATED = 0x08  # the harness repeats what follows beyond the passes' read buffer


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def header(fmt, tracks, division=480):
    return b'MThd' + struct.pack('>LHHH', 6, fmt, tracks, division)


def chunk(kind, body, length=None):
    return kind + struct.pack('>L', len(body) if length is None else length) + body


def track(*events, end=True):
    body = b''.join(events)
    if end:
        body += b'\x00\xff\x2f\x00'
    return chunk(b'MTrk', body)


def event(delta, *data):
    return vlq(delta) + bytes(data)


def meta(delta, kind, payload):
    return vlq(delta) + bytes([0xFF, kind]) + vlq(len(payload)) + payload


def sysex(delta, payload, status=0xF0):
    return vlq(delta) + bytes([status]) + vlq(len(payload)) + payload


def smf(fmt, *tracks, division=480):
    return header(fmt, len(tracks), division) + b''.join(tracks)


def conductor():
    return track(meta(0, 0x03, b'Seed title'), meta(0, 0x02, b'(c) nobody'),
                 meta(0, 0x51, b'\x07\xa1\x20'), meta(0, 0x58, b'\x04\x02\x18\x08'),
                 meta(0, 0x01, b'a comment'), meta(960, 0x06, b'verse'))


def notes_with_running_status():
    return track(event(0, 0x90, 60, 100), event(120, 60, 0), event(0, 64, 90), event(120, 0x80, 64, 64),
                 event(0, 67, 80), event(240, 0x90, 67, 0))


def pedal_and_restrike():
    return track(event(0, 0xB0, 64, 127), event(0, 0x90, 60, 100), event(100, 0x80, 60, 0),
                 event(20, 0x90, 60, 90), event(100, 0x80, 60, 0), event(0, 0x90, 64, 80),
                 event(50, 0x80, 64, 0), event(30, 0xB0, 64, 0), event(10, 0xB0, 64, 100),
                 event(0, 0x90, 67, 70), event(10, 0x80, 67, 0))


def repeated_controllers():
    return track(event(0, 0xB1, 7, 100), event(0, 0xB1, 7, 100), event(10, 0xB1, 10, 64),
                 event(0, 0xE1, 0, 64), event(5, 0xE1, 0, 64), event(0, 0xB1, 101, 0),
                 event(0, 0xB1, 100, 0), event(0, 0xB1, 6, 12), event(0, 0xB1, 101, 0),
                 event(0, 0xB1, 100, 0), event(0, 0xB1, 6, 12), event(0, 0x91, 50, 99),
                 event(10, 0xB1, 7, 90), event(0, 0xB1, 7, 90), event(10, 0xE1, 10, 70),
                 event(10, 0x81, 50, 0), event(5, 0xB1, 7, 80), event(5, 0xB1, 7, 70),
                 event(0, 0xB1, 121, 0), event(0, 0xB1, 7, 70))


def pressure():
    return track(event(0, 0x92, 40, 100), event(10, 0xA2, 40, 50), event(0, 0xA2, 40, 50),
                 event(10, 0xD2, 30), event(0, 30), event(10, 0xD2, 0), event(10, 0x82, 40, 0))


def master_volumes():
    gs = bytes([0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64])
    gs += bytes([(128 - sum(gs[4:]) % 128) % 128, 0xF7])
    xg = bytes([0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x50, 0xF7])
    universal = bytes([0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7])
    return track(sysex(0, gs), sysex(10, xg), sysex(10, universal),
                 sysex(10, bytes([0x43, 0x10]), status=0xF0), sysex(0, bytes([0x4C, 0xF7]), status=0xF7),
                 event(0, 0x93, 60, 1), event(1, 0x83, 60, 0))


def text_events():
    return track(meta(0, 0x03, b'track name'), meta(0, 0x04, b'piano'), meta(0, 0x05, b'la'),
                 meta(0, 0x07, b'cue'), meta(0, 0x0F, b'text-like'), meta(0, 0x7F, b'\x43\x7b\x00'),
                 meta(0, 0x21, b'\x00'), meta(0, 0x20, b'\x00'), meta(0, 0x60, b'\x01\x02'),
                 event(0, 0x90, 1, 1), event(0, 0x80, 1, 1))


def macbinary(data):
    name = b'seed.mid'
    head = bytearray(128)
    head[1] = len(name)
    head[2:2 + len(name)] = name
    head[65:69] = b'Midi'
    head[69:73] = b'TVOD'
    head[83:87] = struct.pack('>L', len(data))
    crc = 0
    for byte in head[:124]:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    head[124:126] = struct.pack('>H', crc)
    return bytes(head) + data + bytes((-len(data)) % 128)


def rmid(data):
    # RIFF chunks count their lengths little-endian.
    body = b'RMID' + b'data' + struct.pack('<L', len(data)) + data + bytes(len(data) % 2)
    return b'RIFF' + struct.pack('<L', len(body)) + body


def track_events(chunk_bytes):
    return chunk_bytes[8:]


def seeds():
    song_tracks = [conductor(), notes_with_running_status(), pedal_and_restrike(),
                   repeated_controllers(), pressure(), master_volumes(), text_events()]
    song = smf(1, *song_tracks)
    events = b''.join(track_events(t) for t in song_tracks)
    overflow = track(event(0x0FFFFFFF, 0xD0, 5), event(0x0FFFFFFF, 0xD0, 5), event(0x0FFFFFFF, 0xB0, 7, 1))
    yield 'song-all-on', ALL_ON + song
    yield 'song-all-off', ALL_OFF + song
    yield 'song-alternating', ALTERNATING + song
    yield 'assembled-all-on', bytes([0xFF, 0x01 | ASSEMBLED]) + events
    yield 'assembled-all-off', bytes([0x00, ASSEMBLED]) + events
    yield 'assembled-pedal-only', bytes([0x04, ASSEMBLED]) + track_events(pedal_and_restrike())
    yield 'assembled-repeated', bytes([0xFF, 0x01 | ASSEMBLED | REPEATED]) + events
    yield 'format0', ALL_ON + smf(0, pedal_and_restrike())
    yield 'macbinary', ALL_ON + macbinary(smf(0, notes_with_running_status()))
    yield 'macbinary-copied', b'\xbf\x01' + macbinary(smf(0, notes_with_running_status()))
    yield 'rmid', ALL_ON + rmid(smf(0, notes_with_running_status()))
    yield 'delta-overflow', ALL_ON + smf(0, overflow)
    yield 'many-tracks', ALTERNATING + smf(1, *[track(event(0, 0xC0 | (n % 16), n % 128),
                                                       event(0, 0xD0 | (n % 16), 1))
                                                 for n in range(300)])
    yield 'missing-end-of-track', ALL_ON + smf(0, track(event(0, 0x90, 60, 1), event(5, 60, 0), end=False))
    yield 'unknown-chunk', ALL_ON + header(1, 2) + track(event(0, 0xB0, 7, 1)) + chunk(b'XFIH', b'junk') \
        + track(event(0, 0xB0, 7, 1))
    yield 'running-status-after-sysex', ALL_ON + smf(0, track(event(0, 0x90, 60, 1), sysex(0, b'\x7e\xf7'),
                                                              event(0, 60, 0)))
    yield 'five-byte-delta', ALL_ON + smf(0, track(b'\x81\x80\x80\x80\x00\x90\x3c\x01'))
    yield 'short-chunk-length', ALL_ON + header(0, 1) + chunk(b'MTrk', event(0, 0x90, 60, 1) + event(0, 60), 3)
    yield 'long-chunk-length', ALL_ON + header(0, 1) + chunk(b'MTrk', event(0, 0x90, 60, 1), 4096)
    yield 'cut-inside-event', ALL_ON + smf(0, notes_with_running_status())[:30]
    yield 'more-tracks-declared', ALL_ON + header(1, 5) + notes_with_running_status()
    yield 'bad-magic', ALL_ON + b'MThx' + smf(0, notes_with_running_status())[4:]
    yield 'header-only', ALL_ON + header(0, 0)
    yield 'empty', ALL_ON


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'corpus')
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
