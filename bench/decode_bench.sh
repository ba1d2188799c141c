#!/usr/bin/env bash
# Decodes one map-like picture from JPEG, PNG, BMP and TIFF with Image::Load (decode_bench)
# and, in the same run, with the libraries' own command-line decoders where installed
# (djpeg; tiffcp to an uncompressed TIFF; pngtopam and bmptopnm from netpbm).
#
#   bench/decode_bench.sh [release build folder] [side in pixels]
# Needs: a release build with benchmarks (cmake --preset release && cmake --build --preset
# release --target decode_bench), cjpeg/djpeg (libjpeg-turbo-progs), ppm2tiff/tiffcp
# (libtiff-tools); about 1 GiB free in the temporary folder for the default 8000 x 8000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
side=${2:-8000}
bench=$build/bench/decode_bench
if [ ! -x "$bench" ]; then
  echo "decode_bench not found in $build/bench; build the release preset first" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "making a ${side} x ${side} map in $work"
KARVELO_MAKE_MAP=$work/map KARVELO_MAP_SIZE=$side "$bench"
cjpeg -quality 90 -outfile "$work/map.jpg" "$work/map.ppm"
ppm2tiff -c lzw -r 64 "$work/map.ppm" "$work/map.tif"
ls -l "$work" | awk 'NR > 1 { printf "  %-10s %12d bytes\n", $9, $5 }'

echo
echo "== Image::Load"
KARVELO_DECODE_FILES="$work/map.jpg:$work/map.png:$work/map.bmp:$work/map.tif" \
  "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_counters_tabular=true 2>/dev/null | grep -E "Benchmark|median|^-"

pixels=$((side * side))
tool() {  # label, command...
  local label=$1
  shift
  if ! command -v "$1" > /dev/null; then
    printf "  %-34s (not installed)\n" "$label"
    return
  fi
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  awk -v l="$label" -v t="$best" -v p="$pixels" 'BEGIN { printf "  %-34s %8.0f ms %8.1f MP/s\n", l, t * 1000, p / t / 1e6 }'
}
echo
echo "== the libraries' own tools (best of 3)"
tool "djpeg map.jpg" djpeg -outfile /dev/null "$work/map.jpg"
tool "tiffcp -c none map.tif" tiffcp -c none "$work/map.tif" "$work/out.tif"
tool "pngtopam map.png" pngtopam "$work/map.png"
tool "bmptopnm map.bmp" bmptopnm "$work/map.bmp"
