#!/usr/bin/env bash
# The Windows dialog under wine, played like a person on an X server with a window manager:
# the sample map under a folder and a file name that are not ASCII is typed into the dialog,
# Enter starts the run, the screenshot is taken once it has ended, and Esc closes the dialog,
# which saves the settings. `wine reg query "HKCU\Software\Karvelo"` must then show the nine
# values with their types. Then values of the wrong type are stored: the dialog must warn,
# and save them back typed. The registry lives in a wine prefix under build/.
#   scripts/windows-dialog-check.sh [KARVELO_EXE] [SCREENSHOT]
#     defaults: build/windows/src/app/win32/karvelo.exe, docs/dialog-windows.png
#   The wine prefix and the scratch folder: $WINEPREFIX (default build/wine-dialog) and
#   $KARVELO_CHECK_DIR (default build/windows-dialog-check). Exit 77: a tool or the program is
#   missing.
# Needs wine64, Xvfb, openbox, xdotool, xclip and ImageMagick (Debian: wine64 xvfb openbox
# xdotool xclip imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=${1:-build/windows/src/app/win32/karvelo.exe}
shot=$(realpath -m "${2:-docs/dialog-windows.png}")
[ -f "$exe" ] || { echo "windows-dialog-check: $exe not built" >&2; exit 77; }
exe=$(realpath "$exe")
wine=/usr/lib/wine/wine64

for tool in "$wine" Xvfb openbox xdotool xclip import convert iconv; do
  command -v "$tool" >/dev/null || { echo "windows-dialog-check: $tool not found" >&2; exit 77; }
done

work=${KARVELO_CHECK_DIR:-$root/build/windows-dialog-check}
export WINEPREFIX=${WINEPREFIX:-$root/build/wine-dialog} WINEDEBUG=-all
# Karvelo needs neither .NET nor the HTML engine: no installer prompt waits for a person.
export WINEDLLOVERRIDES="mscoree=;mshtml="
rm -rf "$work"
mkdir -p "$work"
xvfb= wm= app=
cleanup() {
  for pid in $app $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The prefix is made (once) before any display exists, and finished before the session.
env -u DISPLAY "$wine" wineboot --init >/dev/null 2>&1 || true
/usr/lib/wine/wineserver64 -w || true

# The sample map under names a Windows user may have, on a drive K: of its own.
mkdir -p "$work/drive" "$WINEPREFIX/dosdevices"
ln -sfn "$work/drive" "$WINEPREFIX/dosdevices/k:"
maps="$work/drive/Zoë Karten"
mkdir -p "$maps"
cp data/sample/lakeland.png "$maps/Nördliche Seen.png"
cp data/sample/lakeland.map "$maps/Nördliche Seen.map"
cp data/sample/viewer.jar "$maps/viewer.jar"
winpath() { local tail=${1#"$work/drive"}; echo "K:${tail//\//\\}"; }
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

# Texts that are not ASCII go in as a person pastes them: synthetic key presses of characters
# missing from the keyboard map do not reach wine's edits.
paste() {
  printf '%s' "$1" | xclip -selection clipboard
  sleep 0.3
  xdotool key ctrl+v
  sleep 0.3
}
# The focus starts in the source edit; Tab goes source, calibration, output, width, height.
paste "$(winpath "$maps/Nördliche Seen.png")"
xdotool key Tab
paste "$(winpath "$maps/Nördliche Seen.map")"
xdotool key Tab
paste "$(winpath "$out")"
xdotool key Tab ctrl+a
xdotool type 250
xdotool key Tab ctrl+a
xdotool type 200
# Maps in JAR, then on through the buttons to the JAR path and the MIDlet name, which the box
# has just enabled: every one of the nine values then holds something.
xdotool key Tab Tab space
xdotool key Tab Tab Tab Tab Tab Tab
paste "$(winpath "$maps/viewer.jar")"
xdotool key Tab Tab
paste "Nördliche Seen"
xdotool key Return

# The new JAR is the run's last file: the run has ended once it is there.
for _ in $(seq 300); do
  [ -f "$out/viewer.jar" ] && break
  sleep 0.2
done
if [ ! -f "$out/viewer.jar" ]; then
  import -window root "$work/failed.png"
  echo "windows-dialog-check: the run did not end (the screen: $work/failed.png)" >&2
  exit 1
fi
sleep 2
tiles=$(find "$out/set" -name '*.png' | wc -l)
lines=$(wc -l <"$out/Nördliche Seen.set")
echo "windows-dialog-check: $tiles tiles, $lines lines in the tile list, in $(winpath "$out")"
unzip -l "$out/viewer.jar" | grep -c 'resources/set/' | sed 's/^/windows-dialog-check: tiles in the new JAR: /' || true

mkdir -p "$(dirname "$shot")"
import -window root "$work/screen.png"
# The window with its frame: what is not the black root.
convert "$work/screen.png" -trim +repage "$shot"
echo "windows-dialog-check: screenshot $shot"

# The focus is still in the dialog, where Enter was pressed.
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then echo "windows-dialog-check: Esc did not close" >&2; exit 1; fi
app=

# (wine 8's reg.exe fails on a text value of 0 bytes, which is how an empty field is kept;
# this session leaves no field empty.)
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
"$wine" reg export 'HKCU\Software\Karvelo' "$(winpath "$work/drive/karvelo.reg")" /y >/dev/null
iconv -f UTF-16LE -t UTF-8 "$work/drive/karvelo.reg" | tr -d '\r' | tee "$work/export.txt" | grep -F 'SrcPath' || true
grep -Fq 'K:\\Zoë Karten\\Nördliche Seen.png' "$work/export.txt" ||
  { echo "windows-dialog-check: SrcPath does not hold the typed name" >&2; status=1; }

# Values another tool stored with the wrong type: the dialog names them in a message box and
# uses the defaults, and Esc saves them back with their own types; an empty text is stored
# with its terminator, which reg.exe reads.
"$wine" reg add 'HKCU\Software\Karvelo' /v TileWidth /t REG_SZ /d 512 /f >/dev/null
"$wine" reg add 'HKCU\Software\Karvelo' /v MapsInJAR /t REG_DWORD /d 7 /f >/dev/null
"$wine" reg add 'HKCU\Software\Karvelo' /v MidletName /t REG_BINARY /d 4e /f >/dev/null
"$wine" "$exe" >>"$work/karvelo.log" 2>&1 &
app=$!
box=$(timeout 60 xdotool search --sync --name '^Karvelo$' | head -n 1)
sleep 1
import -window root "$work/settings-warning.png"
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Return
window=$(timeout 60 xdotool search --sync --name '^Karvelo 0.5.1$' | head -n 1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 1
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then echo "windows-dialog-check: the warned dialog did not close" >&2; exit 1; fi
app=
"$wine" reg query 'HKCU\Software\Karvelo' | tr -d '\r' | tee "$work/query-after-warning.txt"
grep -Eq '^ +TileWidth +REG_DWORD +0x12c$' "$work/query-after-warning.txt" ||
  { echo "windows-dialog-check: TileWidth not saved back as 300" >&2; status=1; }
grep -Eq '^ +MapsInJAR +REG_DWORD +0x0$' "$work/query-after-warning.txt" ||
  { echo "windows-dialog-check: MapsInJAR not saved back as 0" >&2; status=1; }
grep -Eq '^ +MidletName +REG_SZ *$' "$work/query-after-warning.txt" ||
  { echo "windows-dialog-check: MidletName not saved back as an empty REG_SZ" >&2; status=1; }
echo "windows-dialog-check: values of the wrong type warned about (screen: $work/settings-warning.png)"
exit $status
