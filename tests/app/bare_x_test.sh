#!/bin/sh
# A person at a bare X server (Xvfb, no window manager), played with xdotool on the real
# program: the focus starts in the source edit, Tab goes source, calibration, output, width,
# height, Enter starts the run, and Esc (refused while the run lives) closes and saves.
# Usage: bare_x_test.sh KARVELO SAMPLE_FOLDER   (exit 77: Xvfb or xdotool missing, skipped)
set -eu
karvelo=$1
sample=$(cd "$2" && pwd)

# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"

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
close_with_escape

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
