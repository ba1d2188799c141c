#!/usr/bin/env bash
# Regenerates the committed decoder corpus from three small patterns written as plain-text
# netpbm files. Needs ImageMagick 6, netpbm, python3 with Pillow, libjpeg-turbo-progs and
# libtiff-tools (Debian: imagemagick netpbm python3-pil libjpeg-turbo-progs libtiff-tools).
# The tests never run this script; they only read its output.
set -euo pipefail
cd "$(dirname "$0")"
IM=/usr/bin/convert  # ImageMagick 6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 17 x 11, eight colours whose channels are 0, 66, 132 or 255: exact also at 5 bits per channel.
colours=("0 0 0" "255 255 255" "255 0 0" "0 255 0" "0 0 255" "132 66 0" "66 132 255" "255 132 66")
{
  echo "P3 17 11 255"
  for y in $(seq 0 10); do
    for x in $(seq 0 16); do echo "${colours[$(( (x / 4 + (y / 3) * 2) % 8 ))]}"; done
  done
} > "$tmp/colour.ppm"
# 17 x 11 gray in four levels.
levels=(0 66 132 255)
{
  echo "P2 17 11 255"
  for y in $(seq 0 10); do
    for x in $(seq 0 16); do echo "${levels[$(( (x / 4 + y / 3) % 4 ))]}"; done
  done
} > "$tmp/gray.pgm"
# 17 x 11 black and white (1 = black in PBM).
{
  echo "P1 17 11"
  for y in $(seq 0 10); do
    for x in $(seq 0 16); do echo $(( (x / 3 + y / 2) % 2 )); done
  done
} > "$tmp/mono.pbm"
# 16 x 16 in 8 x 8 flat blocks on the DCT grid, for the lossy JPEG files.
{
  echo "P3 16 16 255"
  for y in $(seq 0 15); do
    for x in $(seq 0 15); do echo "${colours[$(( (x / 8 + (y / 8) * 2) % 8 ))]}"; done
  done
} > "$tmp/blocks.ppm"

# ImageMagick
$IM "$tmp/colour.ppm" -type truecolor BMP3:im_colour_rgb24.bmp
$IM "$tmp/colour.ppm" -type palette BMP3:im_colour_pal8.bmp
$IM "$tmp/colour.ppm" -type palette -compress RLE BMP3:im_colour_rle8.bmp
$IM "$tmp/colour.ppm" -define bmp:subtype=RGB565 BMP:im_colour_rgb565.bmp
$IM "$tmp/colour.ppm" -alpha set -channel A -fx 'i<8?1:0' +channel BMP:im_colour_argb32_v5.bmp
$IM "$tmp/colour.ppm" im_colour.gif
$IM "$tmp/colour.ppm" -interlace GIF im_colour_interlaced.gif
$IM "$tmp/colour.ppm" im_colour.pcx
$IM "$tmp/colour.ppm" -compress LZW im_colour_lzw.tif
$IM "$tmp/colour.ppm" -compress Zip -define tiff:tile-geometry=16x16 im_colour_zip_tiled.tif
$IM "$tmp/colour.ppm" im_colour.ico
$IM "$tmp/gray.pgm" -compress LZW im_gray_lzw.tif
$IM "$tmp/mono.pbm" im_mono.wbmp
$IM "$tmp/mono.pbm" -compress Group4 im_mono_g4.tif
$IM "$tmp/blocks.ppm" -quality 100 -sampling-factor 1x1 im_blocks.jpg
$IM "$tmp/blocks.ppm" -quality 100 -sampling-factor 1x1 -interlace JPEG im_blocks_progressive.jpg

# netpbm
ppmtobmp -bpp=8 "$tmp/colour.ppm" > pbm_colour_pal8.bmp
ppmtobmp -windows -bpp=24 "$tmp/colour.ppm" > pbm_colour_rgb24.bmp
ppmtobmp -os2 "$tmp/colour.ppm" > pbm_colour_os2.bmp
pamtogif "$tmp/colour.ppm" > pbm_colour.gif
pamtotga -cmap "$tmp/colour.ppm" > pbm_colour_cmap.tga
pamtotga -rgb -norle "$tmp/colour.ppm" > pbm_colour_rgb.tga
ppmtopcx -8bit "$tmp/colour.ppm" > pbm_colour_8bit.pcx
ppmtopcx -24bit "$tmp/colour.ppm" > pbm_colour_24bit.pcx
ppmtopcx -planes=4 "$tmp/colour.ppm" > pbm_colour_4planes.pcx
pamtotiff -packbits "$tmp/colour.ppm" > pbm_colour_pal_packbits.tif
pamtotiff -truecolor "$tmp/colour.ppm" > pbm_colour_rgb.tif
pamtotiff -truecolor "$tmp/blocks.ppm" > "$tmp/blocks.tif"
pbmtowbmp "$tmp/mono.pbm" > pbm_mono.wbmp
pamtowinicon "$tmp/colour.ppm" > pbm_colour.ico
pnmtojpeg -quality=100 -sample=1x1 "$tmp/blocks.ppm" > pbm_blocks.jpg

# Pillow
/usr/bin/python3 - "$tmp" <<'PY'
import sys
from PIL import Image
tmp = sys.argv[1]
colour = Image.open(f"{tmp}/colour.ppm")
gray = Image.open(f"{tmp}/gray.pgm")
mono = Image.open(f"{tmp}/mono.pbm")
colour.save("pil_colour_rgb.bmp")
colour.quantize(8).save("pil_colour_pal.gif")
colour.save("pil_colour_rle.tga", compression="tga_rle")
colour.save("pil_colour.pcx")
colour.save("pil_colour_deflate.tif", compression="tiff_deflate")
gray.save("pil_gray.pcx")
gray.save("pil_gray.tga")
mono.save("pil_mono.pcx")
mono.save("pil_mono_packbits.tif", compression="packbits")
rgba = colour.convert("RGBA")
rgba.putalpha(Image.eval(gray, lambda v: 255 if v >= 132 else 0))
rgba.save("pil_rgba.tga")
rgba.save("pil_rgba.png")
rgba.save("pil_rgba.tif")
rgba.save("pil_rgba.ico", sizes=[(17, 11)])
PY

# library tools
cjpeg -quality 100 -sample 1x1 -restart 1B "$tmp/blocks.ppm" > tool_blocks_restart.jpg
tiffcp -c lzw:2 pbm_colour_rgb.tif tool_colour_lzw_predictor.tif
tiffcp -c jpeg:r:100 -r 16 "$tmp/blocks.tif" tool_blocks_jpeg.tif
