#!/usr/bin/env bash
# The same cut through the dialog and through the command line, interleaved in one session:
# does showing progress in the dialog cost the run time?
#
#   bench/dialog-vs-cli.sh [MAP] [DEPTH]     (default: an 8000 × 8000 grainy JPEG, depth 8)
#
# The dialog runs on Xvfb under openbox with settings written beforehand (source, output,
# 300 × 400 tiles, depth); Enter starts the run. Both are timed to the last line of the tile
# list (the file's time; compared), and to the program's exit: once the list is complete, Esc
# (refused while the run lives) closes the dialog. The dialog's CPU is the whole program's,
# start included. RUNS pairs (default 5), medians, and each pair's ratio. Needs Xvfb, openbox, xdotool
# and /usr/bin/time (installed from Debian as root when missing). Environment: RUNS, BUILD
# (default build/release), APP and CLI (other builds of the two programs, to compare a
# change), WORK (kept when given).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
build=${BUILD:-build/release}
depth=${2:-8}

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v openbox >/dev/null || need+=(openbox)
command -v xdotool >/dev/null || need+=(xdotool)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "dialog-vs-cli: missing ${need[*]}" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${need[@]}" >/dev/null
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" --target karvelo karvelo-cli karvelo-make-map >/dev/null
app=$(realpath "${APP:-$build/src/app/karvelo}")
cli=$(realpath "${CLI:-$build/src/cli/karvelo-cli}")

work=${WORK:-$(mktemp -d /tmp/karvelo-dialog.XXXXXX)}
mkdir -p "$work"
xvfb= wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "${WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

map=${1:-}
if [ -z "$map" ]; then
  map=$work/grain.jpg
  [ -f "$map" ] || "$build/bench/karvelo-make-map" --grain 1 "$map" 8000 8000
fi
map=$(realpath "$map")

Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# The dialog's saved choices, so that Enter alone starts the run.
write_settings() {
  mkdir -p "$work/config/Karvelo"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n' >"$work/config/Karvelo/settings.reg"
  printf '"TileWidth"=dword:%08x\n"TileHeight"=dword:%08x\n"TileColorDepth"=dword:%08x\n' \
    300 400 "$depth" >>"$work/config/Karvelo/settings.reg"
  printf '"OutPath"="%s"\n"SrcPath"="%s"\n"CalibrPath"=""\n"MapsInJAR"=dword:00000000\n' \
    "$work/out" "$map" >>"$work/config/Karvelo/settings.reg"
  printf '"JARPath"=""\n"MidletName"=""\n\n' >>"$work/config/Karvelo/settings.reg"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
now() { date +%s.%N; }

# Tiles the grid has, from a command-line run (also the first, unmeasured, warm-up run).
rm -rf "$work/out"
"$cli" "$map" --output "$work/out" --depth "$depth" --quiet
list=$(ls "$work/out"/*.set)
tiles=$(wc -l <"$list")

# When the last line went into the tile list: the run's tiles are all on disk then. Taken from
# the file's time, so the polling below may be slow and cheap and still not count.
listed_at() { stat -c %.9Y "$work/out/$(basename "$list")"; }

dialog_run() {  # prints wall to the exit, wall to the last tile listed, CPU seconds
  rm -rf "$work/out"
  write_settings
  XDG_CONFIG_HOME=$work/config /usr/bin/time -f '%U %S' -o "$work/dialog-time.txt" \
    "$app" >"$work/app.log" 2>&1 &
  local pid=$!
  # Searched again until found: a window that goes while xdotool walks the tree (the window
  # manager's frames) fails one search.
  local found=0
  for _ in $(seq 300); do
    xdotool search --name '^Karvelo ' >/dev/null 2>&1 && { found=1; break; }
    sleep 0.1
  done
  [ "$found" = 1 ] || { echo "dialog-vs-cli: the dialog did not come up" >&2; exit 1; }
  sleep 0.5
  local start
  start=$(now)
  xdotool key Return
  while [ "$({ wc -l <"$work/out/$(basename "$list")"; } 2>/dev/null || echo 0)" -lt "$tiles" ]; do
    sleep 0.2
  done
  while kill -0 "$pid" 2>/dev/null; do
    xdotool key Escape 2>/dev/null || true
    sleep 0.1
  done
  wait "$pid"
  local end
  end=$(now)
  read -r u s <"$work/dialog-time.txt"
  awk -v a="$start" -v b="$end" -v l="$(listed_at)" -v u="$u" -v s="$s" \
    'BEGIN {printf "%.3f %.3f %.2f\n", b - a, l - a, u + s}'
}

cli_run() {  # prints wall, wall to the last tile listed, CPU seconds
  rm -rf "$work/out"
  local start
  start=$(now)
  /usr/bin/time -f '%e %U %S' -o "$work/cli-time.txt" "$cli" "$map" --output "$work/out" \
    --depth "$depth" --quiet
  read -r e u s <"$work/cli-time.txt"
  awk -v e="$e" -v a="$start" -v l="$(listed_at)" -v u="$u" -v s="$s" \
    'BEGIN {printf "%.3f %.3f %.2f\n", e, l - a, u + s}'
}

echo "$(basename "$map"), depth $depth, $tiles tiles of 300 × 400, $(nproc) cores, $runs pairs"
echo
echo '| pair | dialog to exit s | dialog to last tile s | dialog CPU s | cli wall s | cli to last tile s | cli CPU s | dialog / cli, to last tile |'
echo '|---|---|---|---|---|---|---|---|'
dw=() dl=() dc=() cw=() cl=() cc=() ratios=()
for ((i = 1; i <= runs; i++)); do
  read -r w l c < <(dialog_run)
  read -r w2 l2 c2 < <(cli_run)
  [ "$(wc -l <"$list")" -eq "$tiles" ] || { echo "dialog-vs-cli: incomplete run" >&2; exit 1; }
  r=$(awk -v a="$l" -v b="$l2" 'BEGIN {printf "%.3f", a / b}')
  dw+=("$w") dl+=("$l") dc+=("$c") cw+=("$w2") cl+=("$l2") cc+=("$c2") ratios+=("$r")
  echo "| $i | $w | $l | $c | $w2 | $l2 | $c2 | $r |"
done
m() { printf '%s\n' "$@" | median; }
echo "| median | $(m "${dw[@]}") | $(m "${dl[@]}") | $(m "${dc[@]}") | $(m "${cw[@]}") | $(m "${cl[@]}") | $(m "${cc[@]}") | $(m "${ratios[@]}") |"
