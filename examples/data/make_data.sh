#!/usr/bin/env bash
# Remakes the examples' data files in this folder with ImageMagick, zip and Python with Pillow:
#   textures.zip   textures/red.png (paletted PNG), textures/green.tga (RLE TGA),
#                  textures/blue.dds (DXT1) and textures/amber.dds (DXT5), each 64 x 64: the top
#                  half in its own colour, the bottom left white, the bottom right dark grey
#   sky.dds        a cube map of six 32 x 32 faces (make_cube_map.py)
#   heights.png    a 128 x 128 grey height map: a dome, a ring and a ridge on flat ground
#   stream/        twelve flat-coloured textures (PNG, JPEG, DDS, TGA, BMP) of 128 x 128 to 1024 x 1024
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/textures"

tile() {
  convert -size 64x64 xc:'#404040' -fill "$1" -draw 'rectangle 0,0 63,31' \
    -fill white -draw 'rectangle 0,32 31,63' "${@:2}"
}
tile '#c82828' "$work/textures/red.png"
# ImageMagick 6 marks its TGA rows bottom-up but writes them top-down: Pillow writes this one.
tile '#28a03c' "$work/green.png"
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], compression="tga_rle")' \
  "$work/green.png" "$work/textures/green.tga"
tile '#2850c8' -define dds:compression=dxt1 "$work/textures/blue.dds"
tile '#e6b41e' -alpha set -define dds:compression=dxt5 "$work/textures/amber.dds"
rm -f "$here/textures.zip"
(cd "$work" && zip -X -q "$here/textures.zip" textures/red.png textures/green.tga textures/blue.dds textures/amber.dds)

"$python" "$here/make_cube_map.py" "$here/sky.dds"

convert -size 128x128 xc:black -fill white -draw 'circle 40,44 40,18' \
  -fill none -stroke white -strokewidth 8 -draw 'circle 92,84 92,62' \
  -draw 'line 20,108 60,108' -blur 0x5 -colorspace Gray -depth 8 -define png:color-type=0 \
  "$here/heights.png"

# stream/: twelve flat-coloured textures of several formats and sizes for stream_textures, the
# name giving the colour's place in its grid.
rm -rf "$here/stream"
mkdir "$here/stream"
stream() {
  convert -size "$3" xc:"$2" "${@:4}" "$here/stream/$1"
}
stream 00_red.png '#d03030' 512x512
stream 01_orange.jpg '#e08020' 384x384 -quality 90
stream 02_yellow.dds '#e0d030' 256x256 -define dds:compression=dxt1
stream 04_teal.bmp '#20a0a0' 128x128 -type TrueColor
stream 05_blue.png '#3050d0' 1024x1024
stream 06_purple.jpg '#8040c0' 512x512 -quality 90
stream 07_pink.dds '#e070b0' 512x512 -alpha set -define dds:compression=dxt5
stream 08_brown.png '#805030' 256x128
stream 09_grey.jpg '#909090' 640x480 -quality 90
stream 10_olive.png '#708020' 300x200
stream 11_navy.dds '#203070' 128x128 -define dds:compression=none
convert -size 256x256 xc:'#30a040' "$work/green.png"
"$python" -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' \
  "$work/green.png" "$here/stream/03_green.tga"
