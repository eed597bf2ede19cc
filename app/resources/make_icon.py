#!/usr/bin/env python3
"""Draws the program's icon, a compass rose on a parchment disc in the window's colours, and
writes vornakupd.ico (16, 24, 32, 48 and 256 px), vornakupd.png (256 px) and vornakupd-48.png
beside this script. Python's standard library only: every size is drawn from the shapes below
with 4x4 samples per pixel, so small sizes are not blurred copies of the large one."""

import math
import os
import struct
import sys
import zlib

OLIVE_DARK = (0x64, 0x64, 0x00)
GOLD = (0xDC, 0xBC, 0x05)
PALE = (0xFF, 0xFF, 0xDF)
PARCHMENT = (0xFE, 0xED, 0xE2)
RED = (0xC0, 0x28, 0x1E)
RED_LIGHT = (0xE8, 0x5A, 0x46)
INK = (0x3A, 0x3A, 0x3A)
INK_LIGHT = (0x7A, 0x7A, 0x7A)
WHITE = (0xFF, 0xFF, 0xFF)


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def in_triangle(px, py, a, b, c):
    def side(p1, p2):
        return (px - p2[0]) * (p1[1] - p2[1]) - (p1[0] - p2[0]) * (py - p2[1])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def star_points(length, width, angle):
    """The two halves of one point of the rose: tip, centre and a side corner each."""
    dx, dy = math.sin(angle), -math.cos(angle)
    tip = (0.5 + dx * length, 0.5 + dy * length)
    centre = (0.5, 0.5)
    left = (0.5 - dy * width, 0.5 + dx * width)
    right = (0.5 + dy * width, 0.5 - dx * width)
    return (tip, centre, left), (tip, centre, right)


MAIN_POINTS = []  # (triangle, colour) drawn last to first
for index, angle in enumerate((0.0, math.pi / 2, math.pi, 3 * math.pi / 2)):
    dark, light = (RED, RED_LIGHT) if index == 0 else (INK, INK_LIGHT)
    first, second = star_points(0.34, 0.075, angle)
    MAIN_POINTS.append((first, light))
    MAIN_POINTS.append((second, dark))
MINOR_POINTS = []
for angle in (math.pi / 4, 3 * math.pi / 4, 5 * math.pi / 4, 7 * math.pi / 4):
    first, second = star_points(0.22, 0.05, angle)
    MINOR_POINTS.append((first, GOLD))
    MINOR_POINTS.append((second, OLIVE_DARK))


def sample(x, y):
    """Colour and coverage (0 or 1) at a point of the unit square."""
    r = math.hypot(x - 0.5, y - 0.5)
    if r > 0.48:
        return None
    if r > 0.44:
        return OLIVE_DARK
    if r > 0.385:
        return lerp(PALE, GOLD, min(1.0, max(0.0, (y - 0.06) / 0.88)))
    if r < 0.035:
        return WHITE
    for triangle, colour in MAIN_POINTS:
        if in_triangle(x, y, *triangle):
            return colour
    for triangle, colour in MINOR_POINTS:
        if in_triangle(x, y, *triangle):
            return colour
    if 0.3 < r < 0.315:
        return GOLD
    return PARCHMENT


def render(size, grid=4):
    """Rows of straight (not premultiplied) RGBA bytes, top row first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(grid):
                for sx in range(grid):
                    colour = sample((px + (sx + 0.5) / grid) / size,
                                    (py + (sy + 0.5) / grid) / size)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(round(total[i] / covered) for i in range(3))
                row.append(round(255 * covered / (grid * grid)))
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def dib_bytes(size, rows):
    """A 32-bit icon image: header with doubled height, BGRA rows bottom-up, an empty AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            pixels += bytes((row[i + 2], row[i + 1], row[i], row[i + 3]))
    mask_stride = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_stride * size)


def ico_bytes(images):
    """images: (size, bytes) pairs; 256 px as PNG, the others as DIBs."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def main():
    out = os.path.dirname(os.path.abspath(sys.argv[0]))
    if len(sys.argv) > 1:
        out = sys.argv[1]
    images = []
    for size in (16, 24, 32, 48, 256):
        rows = render(size)
        if size == 256:
            data = png_bytes(size, rows)
            with open(os.path.join(out, "vornakupd.png"), "wb") as f:
                f.write(data)
        else:
            data = dib_bytes(size, rows)
            if size == 48:
                with open(os.path.join(out, "vornakupd-48.png"), "wb") as f:
                    f.write(png_bytes(size, rows))
        images.append((size, data))
    with open(os.path.join(out, "vornakupd.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
