#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes window/icons/tweaker-32.rgba, the title picture's raw pixels, from tweaker-32.png.

The window draws the title picture from raw RGBA8888 pixels, which cost nothing to decode at
start, where decoding the PNG cost 2.5 ms (the image plugins are looked through first). The
window's test compares the two files; after changing the PNG, run this and commit both.

    python3 scripts/make-title-picture.py
"""
import pathlib
import struct
import zlib

ICONS = pathlib.Path(__file__).resolve().parent.parent / "window" / "icons"


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def rgba8(png):
    """The pixels of a non-interlaced RGBA PNG of 8 or 16 bits, as Qt reads them as RGBA8888."""
    pos, chunks = 8, {}
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        chunks.setdefault(kind, []).append(png[pos + 8:pos + 8 + length])
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
    if colour != 6 or depth not in (8, 16) or interlace:
        raise SystemExit("expected a non-interlaced RGBA PNG of 8 or 16 bits")
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    step = 4 * depth // 8
    stride = width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 0xFF
        rows.append(line)
        previous = line
    out = bytearray()
    for line in rows:
        if depth == 8:
            out += line
        else:
            for i in range(0, stride, 2):
                value = line[i] << 8 | line[i + 1]
                out.append((value * 255 + 32767) // 65535)  # rounded, as Qt's PNG reader gives
    return bytes(out)


if __name__ == "__main__":
    pixels = rgba8((ICONS / "tweaker-32.png").read_bytes())
    (ICONS / "tweaker-32.rgba").write_bytes(pixels)
    print(f"wrote {ICONS / 'tweaker-32.rgba'}: {len(pixels)} bytes")
