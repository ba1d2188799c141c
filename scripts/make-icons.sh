#!/usr/bin/env bash
# Renders the application icon (src/app/icons/karvelo.svg) into the PNG sizes a desktop
# looks for. The PNGs are kept in the repository, so a build never needs this; run it after
# editing the SVG. Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../src/app/icons"

for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" karvelo.svg -o "hicolor/${size}x${size}/apps/karvelo.png"
done

# The Windows icon (resource 128 of karvelo.exe): the same pictures in one .ico, plus the
# 32 × 32 picture in 16 colours for displays that take no more. Needs ImageMagick's convert.
icons=hicolor
convert "$icons/16x16/apps/karvelo.png" "$icons/24x24/apps/karvelo.png" \
        "$icons/32x32/apps/karvelo.png" \
        \( "$icons/32x32/apps/karvelo.png" -colors 16 -type Palette \) \
        "$icons/48x48/apps/karvelo.png" "$icons/64x64/apps/karvelo.png" \
        "$icons/256x256/apps/karvelo.png" ../win32/karvelo.ico
