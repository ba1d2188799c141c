#!/usr/bin/env bash
# Peak memory and time of one large run: an 8000 × 8000 24-bit map (192 MB as a bitmap) cut
# into 300 × 400 tiles at depth 8 by karvelo-cli under /usr/bin/time -v. Every format here is
# read band-wise: the peak should be about one band (400 rows, about 9.2 MiB) plus the tiles
# in flight, whatever the source format and size. png, bmp and jpg come from karvelo-make-map;
# tif (RGB strips), tga and pcx are converted from its BMP with ImageMagick's convert.
#
#   bench/run_memory.sh [png|bmp|jpg|tif|tga|pcx ...]   (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x /usr/bin/time ] || { echo "run_memory: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release --target karvelo-cli karvelo-make-map

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(png bmp jpg tif tga pcx)

for format in "${formats[@]}"; do
  source="$work/big.$format"
  case "$format" in
    png | bmp | jpg) build/release/bench/karvelo-make-map "$source" 8000 8000 ;;
    tif | tga | pcx)
      command -v convert >/dev/null || { echo "run_memory: $format needs ImageMagick's convert" >&2; exit 1; }
      build/release/bench/karvelo-make-map "$work/seed.bmp" 8000 8000
      case "$format" in
        tif) convert "$work/seed.bmp" -compress none -define tiff:rows-per-strip=64 "$source" ;;
        tga) convert "$work/seed.bmp" -compress RLE "$source" ;;
        pcx) convert "$work/seed.bmp" "$source" ;;
      esac
      rm -f "$work/seed.bmp"
      ;;
    *) echo "run_memory: unknown format $format" >&2; exit 1 ;;
  esac
  size=$(stat -c %s "$source")
  /usr/bin/time -v -o "$work/time.txt" build/release/src/cli/karvelo-cli "$source" \
    --output "$work/out-$format" --tile-width 300 --tile-height 400 --depth 8 --quiet
  peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  tiles=$(wc -l <"$work/out-$format/big.set")
  printf '%s source (%d bytes): %d tiles, peak RSS %.1f MiB (bitmap 183.1 MiB), wall %s\n' \
    "$format" "$size" "$tiles" "$(awk -v kb="$peak_kb" 'BEGIN {print kb / 1024}')" "$wall"
  rm -rf "$work/out-$format" "$source"
done
