"""Draws Velinde's window icon and writes it as a Windows .ico file with 16,
24, 32, 48 and 64 pixel images (32-bit BMP entries, which every ico reader
takes), or one size of the same drawing as a PNG file (the desktop's menu
icons).  Usage: make_logo.py OUT.ico | make_logo.py --png SIZE OUT.png"""
import math
import struct
import sys
import zlib

TEAL = (0x1f, 0x8a, 0x84)
WHITE = (0xff, 0xff, 0xff)


def coverage(distance):
    """Anti-aliasing: how much of a pixel lies inside an edge `distance` away."""
    return max(0.0, min(1.0, 0.5 - distance))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(x, y, size):
    """RGBA of one pixel: a rounded teal square holding a white V."""
    s = size
    cx, cy = x + 0.5, y + 0.5
    r = s * 0.22
    # Distance outside the rounded square (negative inside).
    qx = max(abs(cx - s / 2) - (s / 2 - r), 0.0)
    qy = max(abs(cy - s / 2) - (s / 2 - r), 0.0)
    outside = math.hypot(qx, qy) - r
    alpha = coverage(outside)
    if alpha == 0:
        return (0, 0, 0, 0)
    width = s * 0.11
    d = min(segment_distance(cx, cy, s * 0.28, s * 0.26, s * 0.5, s * 0.76),
            segment_distance(cx, cy, s * 0.72, s * 0.26, s * 0.5, s * 0.76))
    ink = coverage(d - width)
    rgb = tuple(round(TEAL[i] * (1 - ink) + WHITE[i] * ink) for i in range(3))
    return rgb + (round(255 * alpha),)


def bmp_entry(size):
    # A DIB header with twice the height (colour rows, then the AND mask),
    # rows bottom-up in BGRA.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            rows += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # all zero: the alpha channel decides
    return header + bytes(rows) + mask


def png(size):
    # RGBA, 8 bits a channel, each row behind a filter byte of 0 (none).
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw += bytes(pixel(x, y, size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    if sys.argv[1] == "--png":
        with open(sys.argv[3], "wb") as f:
            f.write(png(int(sys.argv[2])))
        return
    sizes = [16, 24, 32, 48, 64]
    images = [bmp_entry(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], "wb") as f:
        f.write(out)


main()
