#!/usr/bin/env bash
# The tiling job against what a user would pick instead, in one session: several runs of each,
# medians of wall time, CPU time (user + system) and peak RSS, with the tiles made, their size
# and each row's wall time as a ratio to ours (palette rows against our depth 8, the others
# against our depth 24).
#
#   bench/compare-peers.sh [INPUT]           one table per input
#   bench/compare-peers.sh --scaling         our depth 8 and 24 on maps of 2000², 4000²,
#                                            8000² and 16000² pixels (PNG)
#
# Without INPUT the inputs are an 8000 × 8000 map from karvelo-make-map with scanner grain
# (--grain $GRAIN, default 1: every channel of every pixel a level or two off, as a scan is),
# as PNG and as JPEG (quality 90); GRAIN=0 gives the clean map. Rows:
#   karvelo-cli     --depth 8, 24 and original, 300 × 400 tiles
#   ImageMagick     convert -crop 300x400 +repage, with and without -colors 256 +dither
#   libvips         vips dzsave, 400-pixel tiles, --depth one, .png and .png[palette]
#   GDAL            gdal_retile.py -ps 300 400 -of PNG
#   floor           karvelo-floor-tiles: decode once, libpng-encode the same grid at 8 and 24
#                   bits on every core (bench/floor_tiles.cpp)
# After each table, our depth-24 tiles against libpng's encoding of the same pixels (the
# floor's), tile by tile: how many are larger, and the totals.
# Peers that are missing are installed from Debian when running as root (imagemagick,
# libvips-tools, gdal-bin, python3-gdal, time); a peer that still cannot
# run shows as "n/a". They are benchmark tools only, not needed by the build or the tests.
#
# Environment: RUNS (default 3), GRAIN (default 1), BUILD (default build/release), WORK
# (scratch folder, default a new one under /tmp, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
grain=${GRAIN:-1}
build=${BUILD:-build/release}
scaling=0
inputs=()
for arg in "$@"; do
  case "$arg" in
    --scaling) scaling=1 ;;
    -h | --help) sed -n '2,27p' "$0"; exit 0 ;;
    *) inputs+=("$(realpath "$arg")") ;;
  esac
done

install_missing() {
  local need=()
  command -v /usr/bin/time >/dev/null || need+=(time)
  command -v convert-im6.q16 >/dev/null || [ -x /usr/bin/convert ] || need+=(imagemagick)
  command -v vips >/dev/null || need+=(libvips-tools)
  command -v gdal_retile.py >/dev/null || need+=(gdal-bin python3-gdal)
  [ ${#need[@]} -eq 0 ] && return
  if [ "$(id -u)" -ne 0 ]; then
    echo "compare-peers: missing ${need[*]} (install them as root); their rows show n/a" >&2
    return
  fi
  echo "compare-peers: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" \
    >/dev/null || { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null; } || true
}
install_missing
[ -x /usr/bin/time ] || { echo "compare-peers: /usr/bin/time is needed" >&2; exit 1; }

# The real ImageMagick, not a stand-in that may sit earlier on PATH.
magick=$(command -v convert-im6.q16 || true)
[ -n "$magick" ] || { [ -x /usr/bin/convert ] && magick=/usr/bin/convert; } || true

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target karvelo-cli karvelo-make-map karvelo-floor-tiles >/dev/null
cli=$(realpath "$build/src/cli/karvelo-cli")
makemap=$(realpath "$build/bench/karvelo-make-map")
floor=$(realpath "$build/bench/karvelo-floor-tiles")

work=${WORK:-$(mktemp -d /tmp/karvelo-peers.XXXXXX)}
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# measure COMMAND...: runs the command $runs times in a fresh $work/out, keeps the medians
# in the globals wall, cpu, rss (MiB), tiles and mb, or sets wall=n/a when it fails and notes
# the command and its last lines in $work/failures for failures_under_table.
measure() {
  local walls=() cpus=() rsss=() i status
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >"$work/log.txt" 2>&1 && status=0 ||
      status=$?
    if [ "$status" -ne 0 ]; then
      wall=n/a
      {
        echo "- \`${*//$work\//}\` failed (exit status $status):"
        tail -3 "$work/log.txt" | sed "s|$work/||g; s/^/      /"
      } >>"$work/failures"
      return
    fi
    read -r e u s m <"$work/time.txt"
    walls+=("$e")
    cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')")
    rsss+=("$(awk -v m="$m" 'BEGIN {printf "%.0f", m / 1024}')")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  cpu=$(printf '%s\n' "${cpus[@]}" | median)
  rss=$(printf '%s\n' "${rsss[@]}" | median)
  tiles=$(find "$work/out" -name '*.png' | wc -l)
  mb=$(find "$work/out" -name '*.png' -printf '%s\n' | awk '{s += $1} END {printf "%.1f", s / 1e6}')
}

# Prints the failures that measure noted since the last call, under the table just printed, so
# that no tool's error lands between its rows.
failures_under_table() {
  [ -s "$work/failures" ] || return 0
  echo
  echo "Failed runs (n/a above):"
  echo
  cat "$work/failures"
  rm -f "$work/failures"
}

row() {  # row LABEL REFERENCE_WALL
  local ratio=n/a
  if [ "$wall" != n/a ] && [ -n "$2" ] && [ "$2" != n/a ]; then
    ratio=$(awk -v a="$wall" -v b="$2" 'BEGIN {printf "%.2f", a / b}')
  fi
  if [ "$wall" = n/a ]; then
    printf '| %s | n/a | | | | | |\n' "$1"
  else
    printf '| %s | %.2f | %.2f | %s | %s | %s | %s |\n' "$1" "$wall" "$cpu" "$rss" "$tiles" "$mb" "$ratio"
  fi
}

compare() {  # compare INPUT
  local input=$1 ours8 ours24
  echo
  echo "$(basename "$input"): $(nproc) cores, $runs runs each, medians; wall and CPU in seconds, peak RSS in MiB"
  echo
  echo '| job | wall | CPU | peak RSS | tiles | MB | wall / ours |'
  echo '|---|---|---|---|---|---|---|'
  measure "$cli" "$input" --output "$work/out" --depth 8 --quiet; ours8=$wall
  row 'karvelo-cli --depth 8' "$ours8"
  measure "$cli" "$input" --output "$work/out" --depth 24 --quiet; ours24=$wall
  row 'karvelo-cli --depth 24' "$ours24"
  measure "$cli" "$input" --output "$work/out" --depth original --quiet
  row 'karvelo-cli --depth original' "$ours24"
  measure "$floor" "$input" "$work/out" 8; row 'floor, 8-bit, all cores' "$ours8"
  measure "$floor" "$input" "$work/out" 24; row 'floor, 24-bit, all cores' "$ours24"
  if [ -n "$magick" ]; then
    measure "$magick" "$input" -crop 300x400 +repage "$work/out/tile_%d.png"
    row 'ImageMagick -crop' "$ours24"
    measure "$magick" "$input" -colors 256 +dither -crop 300x400 +repage "$work/out/tile_%d.png"
    row 'ImageMagick -colors 256 +dither -crop' "$ours8"
  else
    wall=n/a; row 'ImageMagick' ''
  fi
  if command -v vips >/dev/null; then
    measure vips dzsave "$input" "$work/out/map" --tile-size 400 --overlap 0 --depth one --suffix .png
    row 'vips dzsave .png' "$ours24"
    measure vips dzsave "$input" "$work/out/map" --tile-size 400 --overlap 0 --depth one \
      --suffix '.png[palette]'
    row 'vips dzsave .png[palette]' "$ours8"
  else
    wall=n/a; row 'vips dzsave' ''
  fi
  if command -v gdal_retile.py >/dev/null; then
    measure gdal_retile.py -q -ps 300 400 -of PNG -targetDir "$work/out" "$input"
    row 'gdal_retile.py -ps 300 400 -of PNG' "$ours24"
  else
    wall=n/a; row 'gdal_retile.py' ''
  fi
  compare_sizes "$input"
}

# compare_sizes INPUT: our depth-24 tiles against libpng's (the floor's), by name.
compare_sizes() {
  rm -rf "$work/ours24" "$work/libpng24"
  "$cli" "$1" --output "$work/ours24" --depth 24 --quiet
  "$floor" "$1" "$work/libpng24" 24 >/dev/null
  (cd "$work/ours24/set" && find . -name '*.png' -printf '%f %s\n' | sort) >"$work/ours.txt"
  (cd "$work/libpng24/set" && find . -name '*.png' -printf '%f %s\n' | sort) >"$work/libpng.txt"
  echo
  join "$work/ours.txt" "$work/libpng.txt" | awk '
    {n++; a += $2; b += $3; if ($2 > $3) larger++}
    END {printf "depth 24 tile by tile against libpng: %d of %d larger; %.2f MB against %.2f MB (%.1f %%)\n",
                larger, n, a / 1e6, b / 1e6, 100 * a / b}'
  rm -rf "$work/ours24" "$work/libpng24"
}

if [ "$scaling" = 1 ]; then
  echo
  echo "karvelo-cli, 300 × 400 tiles, PNG maps from karvelo-make-map: $(nproc) cores, $runs runs each, medians"
  echo
  echo '| map | depth 8 wall | depth 8 CPU | depth 24 wall | depth 24 CPU | peak RSS (24) |'
  echo '|---|---|---|---|---|---|'
  for side in 2000 4000 8000 16000; do
    "$makemap" "$work/map$side.png" "$side" "$side"
    measure "$cli" "$work/map$side.png" --output "$work/out" --depth 8 --quiet
    w8=$wall c8=$cpu
    measure "$cli" "$work/map$side.png" --output "$work/out" --depth 24 --quiet
    printf '| %s² | %s | %s | %s | %s | %s |\n' "$side" "$w8" "$c8" "$wall" "$cpu" "$rss"
    rm -f "$work/map$side.png"
  done
  failures_under_table
  exit 0
fi

if [ ${#inputs[@]} -eq 0 ]; then
  grain_option=()
  [ "$grain" = 0 ] || grain_option=(--grain "$grain")
  "$makemap" "${grain_option[@]}" "$work/map.png" 8000 8000
  "$makemap" "${grain_option[@]}" "$work/map.jpg" 8000 8000  # the same map, JPEG at quality 90
  inputs=("$work/map.png" "$work/map.jpg")
fi
for input in "${inputs[@]}"; do
  compare "$input"
  failures_under_table
done
