#!/usr/bin/env python3
"""Writes sample.mid: a short two-part piece with the kind of redundancy sequencers leave in
files (repeated controller values, note-offs, sustain pedal, a GS master-volume message,
text events), so that a conversion has something to remove."""
import struct
import sys


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    data = b"".join(vlq(delta) + bytes(body) for delta, body in events)
    data += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def meta(kind, text):
    raw = text.encode("ascii")
    return [0xFF, kind] + list(vlq(len(raw))) + list(raw)


conductor = [
    (0, meta(0x03, "Velkor sample")),
    (0, meta(0x02, "Public domain, written for this program")),
    (0, [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]),
    (0, [0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08]),
    (0, [0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7]),
]

melody = [(0, meta(0x03, "Piano")), (0, [0xC0, 0x00]), (0, [0xB0, 0x07, 0x64]), (0, [0xB0, 0x0A, 0x40])]
scale = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60]
for bar in range(4):
    melody.append((0, [0xB0, 0x40, 0x7F]))
    for i, note in enumerate(scale):
        melody.append((0 if i == 0 else 10, [0x90, note, 0x50 + (i % 3) * 8]))
        melody.append((0, [0xB0, 0x07, 0x64]))          # the same volume again
        melody.append((110, [0x80, note, 0x40]))
        melody.append((0, [0xD0, 0x20]))                # channel pressure
    melody.append((0, [0xB0, 0x40, 0x00]))
    melody.append((0, meta(0x06, "bar %d" % (bar + 1))))

bass = [(0, meta(0x03, "Bass")), (0, [0xC1, 0x20]), (0, [0xB1, 0x07, 0x70])]
for bar in range(4):
    for note in (36, 43, 41, 36):
        bass.append((0, [0xB1, 0x0A, 0x40]))            # pan repeated before every note
        bass.append((0, [0xE1, 0x00, 0x40]))            # pitch bend centre, repeated
        bass.append((0, [0x91, note, 0x60]))
        bass.append((440, [0x81, note, 0x40]))
    bass.append((0, [0xB1, 0x07, 0x50]))                # changes after the last note
    bass.append((0, [0xB1, 0x07, 0x40]))

header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, 480)
out = sys.argv[1] if len(sys.argv) > 1 else "sample.mid"
with open(out, "wb") as f:
    f.write(header + track(conductor) + track(melody) + track(bass))
