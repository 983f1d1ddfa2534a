#!/usr/bin/env python3
"""Draws the knob face images into resources/knob_faces/{light,dark}/face_NN.png (standard library only).

Each set has 66 images of 192 x 192 pixels with alpha: face_00 is the knob body without a pointer, face_k
(k = 1..65) holds only the pointer at the position (k - 1) / 64 of the 270-degree sweep that starts at the lower
left and runs clockwise. Light set: ivory body, accent pointer. Dark set: charcoal body, ivory pointer.
Shapes are anti-aliased analytically (coverage from the signed distance), so the output is deterministic.

Usage: scripts/knob_faces.py [output resources folder]   (default: resources/ beside scripts/)
"""
import math
import os
import struct
import sys
import zlib

SIZE = 192
CENTRE = SIZE / 2.0
BODY_RADIUS = 78.0  # inside the tick ring that the knob draws at 0.43 of the face
SWEEP_START = 2.356
SWEEP_ANGLE = 4.712

SETS = {
    "light": dict(top=(250, 246, 236), bottom=(214, 203, 182), rim=(170, 156, 132), pointer=(0xB6, 0x5E, 0x45)),
    "dark": dict(top=(74, 71, 68), bottom=(24, 23, 22), rim=(12, 12, 12), pointer=(0xF1, 0xEA, 0xDB)),
}


def png_bytes(rgba_rows, filter_up):
    raw = bytearray()
    previous = bytes(SIZE * 4)
    for row in rgba_rows:
        if filter_up:
            raw.append(2)
            raw.extend((a - b) & 0xFF for a, b in zip(row, previous))
        else:
            raw.append(0)
            raw.extend(row)
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def coverage(distance_inside):
    return max(0.0, min(1.0, distance_inside + 0.5))


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def body_rows(look):
    rows = []
    for y in range(SIZE):
        row = bytearray(SIZE * 4)
        for x in range(SIZE):
            dx, dy = x + 0.5 - CENTRE, y + 0.5 - CENTRE
            d = math.hypot(dx, dy)
            alpha = coverage(BODY_RADIUS - d)
            if alpha <= 0.0:
                continue
            t = (dy + BODY_RADIUS) / (2 * BODY_RADIUS)
            colour = mix(look["top"], look["bottom"], max(0.0, min(1.0, t)))
            # A darker rim two pixels wide, and faint turned rings on the face.
            rim = coverage(d - (BODY_RADIUS - 3.0))
            colour = mix(colour, look["rim"], 0.55 * rim)
            ring = 0.5 + 0.5 * math.cos(d * 0.9)
            colour = mix(colour, (255, 255, 255) if look is SETS["light"] else (0, 0, 0), 0.03 * ring * (1 - rim))
            # A soft highlight above the centre.
            highlight = max(0.0, 1.0 - math.hypot(dx, dy + 0.35 * BODY_RADIUS) / (0.8 * BODY_RADIUS))
            colour = mix(colour, (255, 255, 255), 0.18 * highlight * highlight)
            row[4 * x:4 * x + 4] = bytes((*colour, int(round(255 * alpha))))
        rows.append(bytes(row))
    return rows


def pointer_rows(look, position):
    angle = SWEEP_START + position * SWEEP_ANGLE
    c, s = math.cos(angle), math.sin(angle)
    x0, y0 = CENTRE + c * 0.45 * BODY_RADIUS, CENTRE + s * 0.45 * BODY_RADIUS
    x1, y1 = CENTRE + c * 0.88 * BODY_RADIUS, CENTRE + s * 0.88 * BODY_RADIUS
    half_width = 3.5
    lo_x, hi_x = int(min(x0, x1) - half_width - 2), int(max(x0, x1) + half_width + 2)
    lo_y, hi_y = int(min(y0, y1) - half_width - 2), int(max(y0, y1) + half_width + 2)
    length2 = (x1 - x0) ** 2 + (y1 - y0) ** 2
    rows = []
    for y in range(SIZE):
        row = bytearray(SIZE * 4)
        if lo_y <= y <= hi_y:
            for x in range(max(lo_x, 0), min(hi_x, SIZE - 1) + 1):
                px, py = x + 0.5, y + 0.5
                t = max(0.0, min(1.0, ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / length2))
                d = math.hypot(px - (x0 + t * (x1 - x0)), py - (y0 + t * (y1 - y0)))
                alpha = coverage(half_width - d)
                if alpha > 0.0:
                    row[4 * x:4 * x + 4] = bytes((*look["pointer"], int(round(255 * alpha))))
        rows.append(bytes(row))
    return rows


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                              "resources")
    for name, look in SETS.items():
        folder = os.path.join(root, "knob_faces", name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "face_00.png"), "wb") as f:
            f.write(png_bytes(body_rows(look), True))
        for k in range(1, 66):
            with open(os.path.join(folder, "face_%02d.png" % k), "wb") as f:
                f.write(png_bytes(pointer_rows(look, (k - 1) / 64.0), False))


if __name__ == "__main__":
    main()
