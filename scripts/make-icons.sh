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
