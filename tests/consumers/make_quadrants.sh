#!/usr/bin/env bash
# Makes the decode-only consumer's files in the working folder: one 32 x 32 picture of four
# quadrants (red, lime over blue, white) as PNG, JPEG, BMP and DDS by ImageMagick, as a TGA written
# byte by byte (bottom row first), and all five under zipped/ in quadrants.zip.
set -euo pipefail
convert -size 16x16 xc:red xc:lime +append \( -size 16x16 xc:blue xc:white +append \) -append PNG24:quadrants.png
convert quadrants.png -quality 100 -sampling-factor 1x1 quadrants.jpg
convert quadrants.png BMP3:quadrants.bmp
convert quadrants.png -define dds:compression=none quadrants.dds
/usr/bin/python3 -c '
import struct
quadrant = lambda x, y: [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)][(y >= 16) * 2 + (x >= 16)]
rows = [b"".join(bytes(quadrant(x, y)[::-1]) for x in range(32)) for y in range(32)]
open("quadrants.tga", "wb").write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 32, 32, 24, 0) + b"".join(reversed(rows)))
'
mkdir zipped && cp quadrants.* zipped/ && zip -qr quadrants.zip zipped && rm -r zipped
