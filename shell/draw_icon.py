#!/usr/bin/env python3
"""Draws the program icon: an eighth note beside a downward arrow, "the MIDI file gets smaller".

Writes velkor.ico with two 16-colour images, 32 x 32 and 16 x 16, each drawn from the same
shapes at its own size so the small one stays crisp. Run it again after changing a shape:
    python3 shell/draw_icon.py shell/velkor.ico
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_RED, NAVY, BLUE, RED, WHITE, YELLOW = 0, 1, 4, 12, 9, 15, 11
TRANSPARENT = None


def inside_polygon(x, y, points):
    crossings = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            crossings = not crossings
    return crossings


def note_head(x, y):
    # A tilted oval, as in engraved music.
    cx, cy = 0.30, 0.78
    u, v = (x - cx) * 0.87 + (y - cy) * 0.5, -(x - cx) * 0.5 + (y - cy) * 0.87
    return (u / 0.17) ** 2 + (v / 0.11) ** 2 <= 1.0


def note_head_shine(x, y):
    return (x - 0.25) ** 2 / 0.0025 + (y - 0.74) ** 2 / 0.0012 <= 1.0


def note_stem(x, y):
    return 0.40 <= x <= 0.47 and 0.08 <= y <= 0.76


def note_flag(x, y):
    return inside_polygon(x, y, [(0.44, 0.08), (0.50, 0.08), (0.62, 0.22), (0.66, 0.36),
                                 (0.60, 0.50), (0.58, 0.44), (0.58, 0.34), (0.50, 0.24),
                                 (0.44, 0.22)])


ARROW = [(0.72, 0.06), (0.88, 0.06), (0.88, 0.52), (0.98, 0.52), (0.80, 0.94),
         (0.62, 0.52), (0.72, 0.52)]


def arrow(x, y):
    return inside_polygon(x, y, ARROW)


# Drawn back to front; the last shape that covers most of a pixel gives its colour.
SHAPES = [
    (arrow, RED),
    (note_stem, NAVY),
    (note_flag, NAVY),
    (note_head, NAVY),
    (note_head_shine, BLUE),
]


def render(size):
    samples = 4
    pixels = []
    for row in range(size):
        line = []
        for column in range(size):
            votes = {}
            for sy in range(samples):
                for sx in range(samples):
                    x = (column + (sx + 0.5) / samples) / size
                    y = (row + (sy + 0.5) / samples) / size
                    colour = TRANSPARENT
                    for shape, shape_colour in SHAPES:
                        if shape(x, y):
                            colour = shape_colour
                    votes[colour] = votes.get(colour, 0) + 1
            line.append(max(votes, key=lambda c: (votes[c], c is not TRANSPARENT)))
        pixels.append(line)
    outline_arrow(pixels, size)
    return pixels


def outline_arrow(pixels, size):
    # A dark rim keeps the arrow readable on light and dark desktops alike.
    rim = []
    for row in range(size):
        for column in range(size):
            if pixels[row][column] != RED:
                continue
            for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                r, c = row + dy, column + dx
                if not (0 <= r < size and 0 <= c < size) or pixels[r][c] is TRANSPARENT:
                    rim.append((row, column))
                    break
    for row, column in rim:
        pixels[row][column] = DARK_RED


# At 16 x 16 the shapes blur into each other, so the small image is drawn by hand:
# N navy, B blue, R red, D dark red, . transparent.
SMALL = """
................
.....N.....DDD..
.....NN....DRD..
.....NNN...DRD..
.....N.NN..DRD..
.....N..N..DRD..
.....N..N..DRD..
.....N..N.DDRDD.
.....N...DRRRRRD
.....N....DRRRD.
..NNNN.....DRD..
.NBNNN......D...
.NNNNN..........
..NNN...........
................
................
"""
SMALL_COLOURS = {'.': TRANSPARENT, 'N': NAVY, 'B': BLUE, 'R': RED, 'D': DARK_RED}


def drawn_small():
    return [[SMALL_COLOURS[c] for c in line] for line in SMALL.split()]


def icon_image(size):
    pixels = drawn_small() if size == 16 else render(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_row_bytes = (size * 4 + 31) // 32 * 4
    and_row_bytes = (size + 31) // 32 * 4
    xor_rows, and_rows = [], []
    for line in reversed(pixels):  # bitmaps are stored bottom-up
        nibbles = [0 if p is TRANSPARENT else p for p in line]
        packed = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor_rows.append(packed.ljust(xor_row_bytes, b'\0'))
        mask = 0
        for p in line:
            mask = (mask << 1) | (1 if p is TRANSPARENT else 0)
        and_rows.append(mask.to_bytes(size // 8, 'big').ljust(and_row_bytes, b'\0'))
    return header + palette + b''.join(xor_rows) + b''.join(and_rows)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else 'velkor.ico'
    images = [(size, icon_image(size)) for size in (32, 16)]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for size, image in images:
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
        data += image
    with open(target, 'wb') as out:
        out.write(directory + entries + data)
    for size, _ in images:
        for line in (drawn_small() if size == 16 else render(size)):
            print(''.join('.' if p is TRANSPARENT else '0123456789ABCDEF'[p] for p in line))
        print()


if __name__ == '__main__':
    main()
