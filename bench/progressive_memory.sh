#!/usr/bin/env bash
# Peak memory and time of a run over a progressive JPEG decoded whole: a 20000 × 20000 map made
# by karvelo-make-map, made progressive by jpegtran, cut at depth 24 with the memory budget
# raised to fit its bitmap and libjpeg's coefficients (about 2.3 GB). Also shows the refusal at
# the default budget.
#
#   bench/progressive_memory.sh [SIDE] [BUDGET_MB]   (defaults: 20000 2400)
set -euo pipefail
cd "$(dirname "$0")/.."
side=${1:-20000}
budget=${2:-2400}

for tool in /usr/bin/time jpegtran; do
  command -v "$tool" >/dev/null || { echo "progressive_memory: $tool is needed" >&2; exit 1; }
done
cmake --preset release >/dev/null
cmake --build --preset release --target karvelo-cli karvelo-make-map

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/release/bench/karvelo-make-map "$work/base.jpg" "$side" "$side"
jpegtran -progressive -outfile "$work/map.jpg" "$work/base.jpg"
rm "$work/base.jpg"

echo "at the default budget:"
build/release/src/cli/karvelo-cli "$work/map.jpg" --output "$work/refused" --depth 24 --quiet || true
/usr/bin/time -v -o "$work/time.txt" build/release/src/cli/karvelo-cli "$work/map.jpg" \
  --output "$work/out" --depth 24 --quiet --max-memory "$budget"
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
printf 'progressive JPEG %s x %s, --max-memory %s: %d tiles, peak RSS %.0f MiB, wall %s\n' \
  "$side" "$side" "$budget" "$(wc -l <"$work/out/map.set")" \
  "$(awk -v kb="$peak_kb" 'BEGIN {print kb / 1024}')" "$wall"
