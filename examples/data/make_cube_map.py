#!/usr/bin/env python3
"""Writes sky.dds: an uncompressed 24-bit cube-map DDS file of six 32 x 32 faces.

Every face has its own colour, brighter at its top row than at its bottom one, crossed by dark
grid lines every 8 texels, so a picture shows which face lies where and which way up.
Usage: make_cube_map.py OUTPUT
"""
import struct
import sys

SIZE = 32
# Faces in the file's order: +X, -X, +Y, -Y, +Z, -Z.
FACE_COLOURS = [
    (230, 90, 60),    # +X: warm red
    (60, 200, 210),   # -X: cyan
    (120, 170, 255),  # +Y: sky blue
    (70, 130, 50),    # -Y: grass green
    (240, 210, 80),   # +Z: yellow
    (200, 80, 200),   # -Z: magenta
]


def header():
    caps, height, width, pitch, pixel_format = 0x1, 0x2, 0x4, 0x8, 0x1000
    flags = caps | height | width | pitch | pixel_format
    ddpf_rgb = 0x40
    complex_, texture = 0x8, 0x1000
    cube_map_all_faces = 0x200 | 0xFC00
    fields = struct.pack("<7I", 124, flags, SIZE, SIZE, SIZE * 3, 0, 0) + b"\0" * 44
    fields += struct.pack("<8I", 32, ddpf_rgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0)
    fields += struct.pack("<5I", complex_ | texture, cube_map_all_faces, 0, 0, 0)
    return b"DDS " + fields


def face(colour):
    rows = bytearray()
    for y in range(SIZE):
        shade = 1.0 - 0.5 * y / (SIZE - 1)
        for x in range(SIZE):
            line = x % 8 == 0 or y % 8 == 0
            r, g, b = (int(c * shade * (0.35 if line else 1.0)) for c in colour)
            rows += bytes((b, g, r))  # stored blue first
    return bytes(rows)


def main():
    data = header() + b"".join(face(c) for c in FACE_COLOURS)
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
