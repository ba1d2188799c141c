#!/usr/bin/env bash
# The Windows dialog under wine, played like a person on an X server with a window manager:
# the sample map under a folder and a file name that are not ASCII is typed into the dialog,
# Enter starts the run, the screenshot is taken once it has ended, and Esc closes the dialog,
# which saves the settings. `wine reg query "HKCU\Software\Karvelo"` must then show the nine
# values with their types. The registry lives in a wine prefix under build/.
#   scripts/windows-dialog-check.sh [KARVELO_EXE] [SCREENSHOT]
#     defaults: build/windows/src/app/win32/karvelo.exe, docs/dialog-windows.png
# Needs wine64, Xvfb, openbox, xdotool and ImageMagick (Debian: wine64 xvfb openbox xdotool
# imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$(realpath "${1:-build/windows/src/app/win32/karvelo.exe}")
shot=${2:-docs/dialog-windows.png}
wine=/usr/lib/wine/wine64

for tool in "$wine" Xvfb openbox xdotool import convert iconv; do
  command -v "$tool" >/dev/null || { echo "windows-dialog-check: $tool not found" >&2; exit 77; }
done

work=$root/build/windows-dialog-check
export WINEPREFIX=$root/build/wine-dialog WINEDEBUG=-all
rm -rf "$work"
mkdir -p "$work"
xvfb= wm= app=
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The sample map under names a Windows user may have.
maps="$work/Zoë Karten"
mkdir -p "$maps"
cp data/sample/lakeland.png "$maps/Nördliche Seen.png"
cp data/sample/lakeland.map "$maps/Nördliche Seen.map"
winpath() { echo "Z:${1//\//\\}"; }
out="$maps/Ausgabe"

Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >"$work/openbox.log" 2>&1 &
wm=$!

# A first start without stored settings.
"$wine" reg delete 'HKCU\Software\Karvelo' /f >/dev/null 2>&1 || true
"$wine" "$exe" >"$work/karvelo.log" 2>&1 &
app=$!
window=$(timeout 120 xdotool search --sync --name '^Karvelo 0.5.1$' | head -n 1)
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || true

# The focus starts in the source edit; Tab goes source, calibration, output, width, height.
xdotool type --delay 20 "$(winpath "$maps/Nördliche Seen.png")"
xdotool key Tab
xdotool type --delay 20 "$(winpath "$maps/Nördliche Seen.map")"
xdotool key Tab
xdotool key ctrl+a
xdotool type --delay 20 "$(winpath "$out")"
xdotool key Tab ctrl+a
xdotool type 250
xdotool key Tab ctrl+a
xdotool type 200
xdotool key Return

# The calibration file is copied after the last tile: the run has ended once it is there.
for _ in $(seq 300); do
  [ -f "$out/Nördliche Seen.map" ] && break
  sleep 0.2
done
[ -f "$out/Nördliche Seen.map" ] || { echo "windows-dialog-check: the run did not end" >&2; exit 1; }
sleep 2
tiles=$(find "$out/set" -name '*.png' | wc -l)
lines=$(wc -l <"$out/Nördliche Seen.set")
echo "windows-dialog-check: $tiles tiles, $lines lines in the tile list, in $(winpath "$out")"

mkdir -p "$(dirname "$shot")"
import -window root "$work/screen.png"
# The window with its frame: what is not the black root.
convert "$work/screen.png" -trim +repage "$shot"
echo "windows-dialog-check: screenshot $shot"

xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then echo "windows-dialog-check: Esc did not close" >&2; exit 1; fi
app=

"$wine" reg query 'HKCU\Software\Karvelo' | tr -d '\r' | tee "$work/query.txt"
status=0
for value in TileWidth:REG_DWORD TileHeight:REG_DWORD TileColorDepth:REG_DWORD \
             MapsInJAR:REG_DWORD SrcPath:REG_SZ CalibrPath:REG_SZ OutPath:REG_SZ \
             JARPath:REG_SZ MidletName:REG_SZ; do
  grep -Eq "^ +${value%%:*} +${value#*:}( |$)" "$work/query.txt" ||
    { echo "windows-dialog-check: ${value%%:*} missing or not ${value#*:}" >&2; status=1; }
done
grep -Eq '^ +TileWidth +REG_DWORD +0xfa$' "$work/query.txt" || { echo "width not 250" >&2; status=1; }
# The console shows the names in its code page; the exported key holds them whole.
"$wine" reg export 'HKCU\Software\Karvelo' "$(winpath "$work/karvelo.reg")" /y >/dev/null
iconv -f UTF-16LE -t UTF-8 "$work/karvelo.reg" | tr -d '\r' | tee "$work/export.txt" | grep -F 'SrcPath' || true
grep -Fq 'Zoë Karten\\Nördliche Seen.png' "$work/export.txt" ||
  { echo "windows-dialog-check: SrcPath does not hold the typed name" >&2; status=1; }
exit $status
