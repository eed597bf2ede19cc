#!/usr/bin/env python3
"""Writes the sample add-on tree under demo/addon/: a few generated map and icon images, the
add-on's XML data files (one whose body starts with a UTF-8 byte order mark and CR LF), the map
window layout "eq2ui_mainhud_map.xml", and a file whose name has a space. Deterministic: running
it again gives the same bytes."""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "addon")


def png(width, height, pixel):
    """A truecolour PNG whose pixel(x, y) returns (r, g, b)."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def terrain(seed):
    def pixel(x, y):
        v = (x * 7 + y * 13 + seed * 31 + (x * y) % (17 + seed)) % 64
        water = ((x - 40 - seed) ** 2 + (y - 30) ** 2) < 180 + seed * 20
        if water:
            return (40, 90 + v, 170 + v // 2)
        return (120 + v, 150 + v // 2, 80 + v // 3)
    return pixel


def icon(colour):
    def pixel(x, y):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        return colour if d < 36 else (255, 255, 255)
    return pixel


FILES = {
    "images/maps/antonica.png": lambda: png(96, 64, terrain(1)),
    "images/maps/commonlands.png": lambda: png(96, 64, terrain(2)),
    "images/maps/old town.png": lambda: png(96, 64, terrain(3)),
    "images/icons/quest.png": lambda: png(16, 16, icon((230, 180, 20))),
    "images/icons/merchant.png": lambda: png(16, 16, icon((40, 160, 60))),
    "images/icons/banker.png": lambda: png(16, 16, icon((60, 90, 200))),
    "vornak/poi_antonica.xml": lambda: (
        b'<?xml version="1.0" encoding="UTF-8"?>\n<Zone name="Antonica">\n'
        b'  <Poi x="-1204" y="310" icon="quest">Windstalker Village</Poi>\n'
        b'  <Poi x="-730" y="522" icon="merchant">Qeynos Gates &amp; Stables</Poi>\n'
        b'</Zone>\n'),
    # Written by a Windows editor: a byte order mark and CR LF line ends. The updater stores its
    # first line with LF alone.
    "vornak/mapstyles.xml": lambda: (
        b'\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\r\n<Styles>\r\n'
        b'  <Style name="poi" colour="#DCBC05"/>\r\n</Styles>\r\n'),
    "eq2ui_mainhud_map.xml": lambda: (
        b'<?xml version="1.0" encoding="utf-8"?>\n'
        b'<Page Name="Map" Size="512,512" Location="200,120">\n'
        b'  <Page Name="MapPage" Size="480,440"/>\n</Page>\n'),
    "readme.txt": lambda: (
        b"VORNAK map add-on sample.\nThe updater keeps these files up to date.\n"),
}


def main():
    for relative, make in FILES.items():
        path = os.path.join(ROOT, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(make())
    print(f"wrote {len(FILES)} files under {ROOT}", file=sys.stderr)


if __name__ == "__main__":
    main()
