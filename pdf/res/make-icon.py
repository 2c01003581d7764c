#!/usr/bin/env python3
"""Draws the program icon (a page with a pen stroke on a blue tile) and
writes zenvar-pdf.ico: 16, 24, 32, 48, 64, 128 and 256 px, 32-bit colour,
each image stored as PNG. Run it again only to change the picture."""
import math
import os
import struct
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
SS = 4  # supersampling per axis


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def stroke_distance(x, y):
    # The pen stroke: one wave across the page, in unit coordinates.
    best = 1e9
    for i in range(41):
        t = i / 40
        px = 0.30 + 0.40 * t
        py = 0.60 - 0.07 * math.sin(t * 2 * math.pi)
        best = min(best, math.hypot(x - px, y - py))
    return best


def sample(x, y):
    """Colour (r, g, b, a) at unit coordinates."""
    if not rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return (0, 0, 0, 0)
    colour = (int(66 - 10 * y), int(99 - 50 * y), int(235 - 60 * y), 255)
    fold = 0.16
    on_page = 0.24 <= x <= 0.76 and 0.16 <= y <= 0.84 and (x - (0.76 - fold)) + (0.16 + fold - y) <= fold
    if on_page:
        colour = (255, 255, 255, 255)
        if (x - (0.76 - fold)) + (0.16 + fold - y) >= fold - 0.02 and x >= 0.76 - fold:
            colour = (200, 208, 235, 255)
        if stroke_distance(x, y) <= 0.045:
            colour = (247, 103, 7, 255)
    return colour


def image(n):
    rows = []
    for j in range(n):
        row = bytearray([0])
        for i in range(n):
            acc = [0, 0, 0, 0]
            for sj in range(SS):
                for si in range(SS):
                    r, g, b, a = sample((i + (si + 0.5) / SS) / n, (j + (sj + 0.5) / SS) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3]
            px = [acc[k] // a if a else 0 for k in range(3)] + [a // (SS * SS)]
            row += bytes(px)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    images = [image(n) for n in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "zenvar-pdf.ico"), "wb") as f:
        f.write(out)
    with open(os.path.join(here, "zenvar-pdf.png"), "wb") as f:
        f.write(images[-1])


if __name__ == "__main__":
    main()
