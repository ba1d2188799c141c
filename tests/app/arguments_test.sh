#!/bin/sh
# The dialog program's arguments: --help and --version answer without any display, a wrong
# argument is named with exit 2, and "karvelo FILE" opens the dialog with FILE as the map and
# the folder "output" beside it (a bare X server, Enter starts the run, Esc closes).
# Usage: arguments_test.sh KARVELO VERSION SAMPLE_FOLDER   (exit 77: Xvfb or xdotool missing)
set -eu
karvelo=$1
version=$2
sample=$(cd "$3" && pwd)

work=$(mktemp -d)
xvfb=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# No display of any kind: the toolkit must not be started.
nodisplay() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$karvelo" "$@"
}
for help in --help -h; do
  nodisplay "$help" >"$work/out" 2>"$work/err" || fail "$help: exit $?: $(cat "$work/err")"
  [ "$(head -1 "$work/out")" = "Usage: karvelo [FILE]" ] || fail "$help: $(head -1 "$work/out")"
  [ ! -s "$work/err" ] || fail "$help wrote to stderr: $(cat "$work/err")"
  awk 'length > 80 { exit 1 }' "$work/out" || fail "$help has lines past 80 columns"
done
[ "$(nodisplay --version)" = "karvelo $version" ] || fail "--version: $(nodisplay --version)"
# The toolkit's own options and their values are no maps of ours.
[ "$(nodisplay -platform offscreen --version)" = "karvelo $version" ] ||
  fail "-platform offscreen --version: $(nodisplay -platform offscreen --version)"

# Wrong arguments, after the toolkit took its own (offscreen: no display needed).
for args in "--bogus" "one.png two.png"; do
  status=0
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen "$karvelo" $args >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$args': exit $status, expected 2"
  grep -q "^karvelo: .*\(--bogus\|two.png\)" "$work/err" || fail "'$args': $(cat "$work/err")"
done

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool not found: 'karvelo FILE' not tried" >&2; exit 77; }
done
Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$work/display")
export DISPLAY XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb

# A relative name, as a file manager or a shell gives it; its folder has no output yet.
mkdir "$work/maps"
cp "$sample/lakeland.png" "$work/maps/Nord Karte.png"
(cd "$work" && exec "$karvelo" "maps/Nord Karte.png") >"$work/app.log" 2>&1 &
app=$!
timeout 30 xdotool search --sync --name '^Karvelo 0.5.1$' >/dev/null
sleep 0.5
xdotool key Return
for _ in $(seq 240); do
  kill -0 "$app" 2>/dev/null || break
  xdotool key Escape 2>/dev/null || true
  sleep 0.25
done
kill -0 "$app" 2>/dev/null && fail "the dialog did not close on Esc"
status=0
wait "$app" || status=$?
app=
[ "$status" -eq 0 ] || fail "karvelo FILE ended with status $status: $(cat "$work/app.log")"
tiles=$(ls "$work/maps/output/set" 2>/dev/null | wc -l)
[ "$tiles" -eq 8 ] || fail "expected the 8 tiles of the sample in maps/output/set, found $tiles"
grep -qxF "\"SrcPath\"=\"$work/maps/Nord Karte.png\"" "$work/config/Karvelo/settings.reg" ||
  fail "the source saved is not the file given: $(grep SrcPath "$work/config/Karvelo/settings.reg")"
echo "karvelo: help and version without a display, wrong arguments named, FILE opened"
