#!/usr/bin/env bash
# Band-wise decoding on huge maps: peak RSS and wall time of whole tiling runs, beside the same
# job done by `vips dzsave` (square tiles of the tile height, PNG, one level).
#
#   1. a 60000 × 60000 baseline JPEG (3.6 gigapixels) cut at depth 8: peak RSS under 256 MB;
#   2. a 20000 × 20000 PNG cut at depth 24;
#   3. an 8000 × 8000 JPEG cut band-wise and whole in the same run: within 1.05× of the time.
#
#   bench/band_bench.sh [BUILD_DIR] [CASES]   BUILD_DIR defaults to build/release (configured
#                                             with the release preset when missing); CASES is a
#                                             list of huge, png, same (default: all three)
#
# Maps are made by karvelo-make-map into a scratch folder and removed at the end (past 8192
# pixels a side the generator repeats an 8192 × 8192 block). vips comes from Debian's
# libvips-tools, installed here when missing (root only); without it, or with BAND_BENCH_VIPS=0,
# the comparison is left out.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
cases=${2:-"huge png same"}
[ -x /usr/bin/time ] || { echo "band_bench: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target karvelo-band-run karvelo-make-map >/dev/null

if ! command -v vips >/dev/null && [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq libvips-tools >/dev/null 2>&1 || true
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/band-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tw=300
th=400

# measure LABEL COMMAND...: peak RSS (MiB) and wall time of one command.
measure() {
  local label=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
    echo "$label: failed" >&2
    cat "$work/out.txt" >&2
    return 1
  }
  local kb wall
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  printf '%-34s peak RSS %7.1f MiB  wall %s  %s\n' "$label" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" \
    "$wall" "$(head -c 80 "$work/out.txt" | tr '\n' ' ')"
}

vips_job() {  # vips_job LABEL SOURCE SUFFIX
  [ "${BAND_BENCH_VIPS:-1}" != 0 ] || return 0
  command -v vips >/dev/null || { echo "$1: vips not installed, left out"; return 0; }
  measure "$1" vips dzsave "$2" "$work/vips" --depth one --tile-size "$th" --overlap 0 --suffix "$3"
  rm -rf "$work"/vips "$work"/vips_files "$work"/vips.dzi
}

run_job() {  # run_job LABEL SOURCE DEPTH MODE
  measure "$1" "$build/bench/karvelo-band-run" "$2" "$work/tiles" "$tw" "$th" "$3" "$4"
  rm -rf "$work/tiles"
}

for c in $cases; do
  case $c in
    huge)
      "$build/bench/karvelo-make-map" "$work/huge.jpg" 60000 60000
      echo "60000 x 60000 JPEG ($(stat -c %s "$work/huge.jpg") bytes), ${tw} x ${th} tiles, depth 8:"
      run_job "  karvelo band-wise" "$work/huge.jpg" 8 bands
      vips_job "  vips dzsave (palette PNG)" "$work/huge.jpg" ".png[palette]"
      rm -f "$work/huge.jpg"
      ;;
    png)
      "$build/bench/karvelo-make-map" "$work/big.png" 20000 20000
      echo "20000 x 20000 PNG ($(stat -c %s "$work/big.png") bytes), ${tw} x ${th} tiles, depth 24:"
      run_job "  karvelo band-wise" "$work/big.png" 24 bands
      vips_job "  vips dzsave (RGB PNG)" "$work/big.png" ".png"
      rm -f "$work/big.png"
      ;;
    same)
      "$build/bench/karvelo-make-map" "$work/map.jpg" 8000 8000
      echo "8000 x 8000 JPEG, ${tw} x ${th} tiles, depth 8, alternating (band-wise, whole-image) x 2:"
      for round in 1 2; do
        run_job "  karvelo band-wise ($round)" "$work/map.jpg" 8 bands
        run_job "  karvelo whole-image ($round)" "$work/map.jpg" 8 whole
      done
      vips_job "  vips dzsave (palette PNG)" "$work/map.jpg" ".png[palette]"
      ;;
    *)
      echo "band_bench: unknown case '$c' (huge, png, same)" >&2
      exit 2
      ;;
  esac
done
