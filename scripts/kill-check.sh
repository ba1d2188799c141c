#!/usr/bin/env bash
# Kills runs of karvelo-cli that rebuild the viewer JAR with SIGKILL at random points, then
# checks what each kill left, and finally that a rerun into the same folder completes and
# clears what the killed runs left behind.
#
# After each kill:
#   - the tile list ends in a whole line, and every tile it names is a valid PNG;
#   - every tile this run gave a name (a new file in set/, told by its inode) is in the list;
#   - the earlier JAR in the output folder is the earlier one or a whole new one (unzip -t).
# After the rerun: exit 0, list = tiles (all valid PNGs), a valid JAR, and no temporary file
# (.<name>.<hex>.part) and no working folder (tmp, .tmp.<hex>.part) left.
#
# Usage: scripts/kill-check.sh [KARVELO_CLI] [KILLS]
#   KARVELO_CLI  default build/release/src/cli/karvelo-cli
#   KILLS        default 20
# Prints one line per kill and a summary; exits 1 when a check failed.
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/release/src/cli/karvelo-cli}
kills=${2:-20}
viewer=$here/data/sample/viewer.jar
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample map in 20 × 16 tiles: the grid and the JAR step each take a good share of a run.
source=$work/map.png
cp "$here/data/sample/lakeland.png" "$source"

out=$work/out
args=("$source" -o "$out" -c "$here/data/sample/lakeland.map" --jar "$viewer"
      --tile-width 50 --tile-height 50 --depth 8 -q)

# How long a whole run takes: the kills fall anywhere in it.
start=$(date +%s%N)
"$cli" "${args[@]}" || { echo "a first whole run failed"; exit 1; }
whole=$(( ($(date +%s%N) - start) / 1000000 ))
echo "a whole run takes ${whole} ms"
rm -rf "$out"

failures=0
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }

for ((kill = 1; kill <= kills; ++kill)); do
  # The inodes of the tiles before this run: a tile this run names is a new file.
  declare -A before=()
  if [[ -d $out/set ]]; then
    while read -r inode name; do before[$name]=$inode; done \
      < <(find "$out/set" -maxdepth 1 -name '*.png' -printf '%i %f\n')
  fi
  at=$(( RANDOM * RANDOM % (whole * 11 / 10 + 1) ))
  "$cli" "${args[@]}" & pid=$!
  sleep "$(printf '%d.%03d' $((at / 1000)) $((at % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?

  list=$out/map.set
  listed=0
  if [[ -s $list ]]; then
    [[ $(tail -c 2 "$list" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "the list ends in a cut line"
    listed=$(wc -l < "$list")
    while IFS= read -r line; do
      name=${line%$'\r'}
      pngcheck -q "$out/set/$name" > /dev/null 2>&1 || fail "listed tile $name is not a valid PNG"
    done < "$list"
  fi
  unlisted=0
  if [[ -d $out/set ]]; then
    while read -r inode name; do
      [[ ${before[$name]:-} == "$inode" ]] && continue
      if ! grep -qxF "$name"$'\r' "$list" 2>/dev/null; then
        unlisted=$((unlisted + 1))
        fail "tile $name was named by this run but is not in the list"
      fi
    done < <(find "$out/set" -maxdepth 1 -name '*.png' -printf '%i %f\n')
  fi
  if [[ -e $out/viewer.jar ]]; then
    unzip -tq "$out/viewer.jar" > /dev/null 2>&1 || fail "viewer.jar is not a whole archive"
  fi
  parts=$(find "$out" -name '.*.part' -type f | wc -l)
  work_folders=$(find "$out" -maxdepth 1 -type d \( -name tmp -o -name '.tmp.*.part' \) | wc -l)
  tiles=$(find "$out/set" -maxdepth 1 -name '*.png' 2>/dev/null | wc -l)
  printf 'kill %2d at %5d ms: exit %3d, %3d list lines, %3d tiles, %d unlisted new tiles, %d temporaries, %d work folders\n' \
    "$kill" "$at" "$status" "$listed" "$tiles" "$unlisted" "$parts" "$work_folders"
  unset before
done

"$cli" "${args[@]}"
status=$?
[[ $status == 0 ]] || fail "the rerun exited $status"
expected=$(find "$out/set" -maxdepth 1 -name '*.png' -printf '%f\n' | sort)
listed=$(tr -d '\r' < "$out/map.set" | sort)
[[ $expected == "$listed" ]] || fail "after the rerun the list and the tiles differ"
[[ $(wc -l <<< "$listed") == 320 ]] || fail "after the rerun the list has not 320 lines"
bad=0
for tile in "$out"/set/*.png; do pngcheck -q "$tile" > /dev/null 2>&1 || bad=$((bad + 1)); done
[[ $bad == 0 ]] || fail "$bad tiles are not valid PNGs after the rerun"
unzip -tq "$out/viewer.jar" > /dev/null 2>&1 || fail "the rerun's JAR is not a whole archive"
left=$(find "$out" \( -name '.*.part' -o -name tmp \) | wc -l)
[[ $left == 0 ]] || fail "$left temporaries or work folders stay after the rerun"
echo "rerun: exit $status, $(wc -l <<< "$listed") list lines, $(wc -l <<< "$expected") tiles, $bad invalid PNGs, $left temporaries"

if ((failures > 0)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
