#!/bin/sh
# A person at a bare X server (Xvfb, no window manager), played with xdotool on the real
# program: the focus starts in the source edit, Tab goes source, calibration, output, width,
# height, Enter starts the run, and Esc (refused while the run lives) closes and saves.
# Usage: bare_x_test.sh KARVELO SAMPLE_FOLDER   (exit 77: Xvfb or xdotool missing, skipped)
set -eu
karvelo=$1
sample=$(cd "$2" && pwd)

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool not found: skipped" >&2; exit 77; }
done

work=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb

"$karvelo" >"$work/app.log" 2>&1 &
app=$!
timeout 30 xdotool search --sync --name '^Karvelo 0.5.1$' >/dev/null
sleep 0.5

out=$work/out
xdotool type --delay 5 "$sample/lakeland.png"
xdotool key Tab
xdotool type --delay 5 "$sample/lakeland.map"
xdotool key Tab
xdotool type --delay 5 "$out"
# Tab selects a field's text, so typing replaces 300 and 400.
xdotool key Tab
xdotool type 250
xdotool key Tab
xdotool type 200
xdotool key Return

# Esc closes only once the run has ended.
for _ in $(seq 240); do
  kill -0 "$app" 2>/dev/null || break
  xdotool key Escape 2>/dev/null || true
  sleep 0.25
done
if kill -0 "$app" 2>/dev/null; then
  echo "the dialog did not close on Esc" >&2
  exit 1
fi
status=0
wait "$app" || status=$?
app=
if [ "$status" -ne 0 ]; then
  cat "$work/app.log" >&2
  echo "karvelo ended with status $status" >&2
  exit 1
fi

# The 1000 x 800 sample in 250 x 200 tiles, and the choices saved by Esc.
tiles=$(ls "$out/set" | wc -l)
[ "$tiles" -eq 16 ] || { echo "expected 16 tiles, found $tiles" >&2; exit 1; }
[ -f "$out/lakeland.map" ] || { echo "calibration file not copied" >&2; exit 1; }
settings=$work/config/Karvelo/settings.reg
for line in "\"SrcPath\"=\"$sample/lakeland.png\"" "\"CalibrPath\"=\"$sample/lakeland.map\"" \
            "\"OutPath\"=\"$out\"" '"TileWidth"=dword:000000fa' '"TileHeight"=dword:000000c8'; do
  grep -qxF "$line" "$settings" || { echo "not saved: $line" >&2; cat "$settings" >&2; exit 1; }
done
echo "bare X server: focus, Tab order, Enter and Esc as expected"
