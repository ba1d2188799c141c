#!/usr/bin/env bash
# Peak memory and time of one large run: an 8000 × 8000 24-bit map (192 MB as a bitmap) cut
# into 300 × 400 tiles at depth 8 by karvelo-cli under /usr/bin/time -v. The peak should be
# about the source bitmap plus a small constant, whatever the source format.
#
#   bench/run_memory.sh [png|bmp ...]   (default: png bmp)
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x /usr/bin/time ] || { echo "run_memory: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build --preset release --target karvelo-cli karvelo-make-map

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(png bmp)

for format in "${formats[@]}"; do
  source="$work/big.$format"
  build/release/bench/karvelo-make-map "$source" 8000 8000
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
