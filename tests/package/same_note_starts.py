#!/usr/bin/env python3
"""same_note_starts.py A.mid B.mid: exits 0 when Debian's mido reads both files and finds the
same notes struck at the same ticks (channel, key and velocity alike), 1 otherwise. Where a note
ends may move (under the sustain pedal, say); where it starts never does."""
import sys

import mido


def note_starts(path):
    starts = []
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                starts.append((tick, message.channel, message.note, message.velocity))
    return sorted(starts)


def main():
    first, second = note_starts(sys.argv[1]), note_starts(sys.argv[2])
    if not first or first != second:
        print(f"{sys.argv[1]}: {len(first)} notes, {sys.argv[2]}: {len(second)}, not the same")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
