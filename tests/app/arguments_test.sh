#!/bin/sh
# The dialog program's arguments: --help and --version answer without any display, a wrong
# argument is named with exit 2, and "karvelo FILE" opens the dialog with FILE as the map and
# the folder "output" beside it (a bare X server, Enter starts the run, Esc closes).
# Usage: arguments_test.sh KARVELO VERSION SAMPLE_FOLDER   (exit 77: Xvfb or xdotool missing)
set -eu
karvelo=$1
version=$2
sample=$(cd "$3" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# No display of any kind: the toolkit must not be started.
nodisplay() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$karvelo" "$@"
}
for help in --help -h; do
  nodisplay "$help" >"$scratch/out" 2>"$scratch/err" || fail "$help: exit $?: $(cat "$scratch/err")"
  [ "$(head -1 "$scratch/out")" = "Usage: karvelo [FILE]" ] || fail "$help: $(head -1 "$scratch/out")"
  [ ! -s "$scratch/err" ] || fail "$help wrote to stderr: $(cat "$scratch/err")"
  awk 'length > 80 { exit 1 }' "$scratch/out" || fail "$help has lines past 80 columns"
done
[ "$(nodisplay --version)" = "karvelo $version" ] || fail "--version: $(nodisplay --version)"
# The toolkit's own options and their values are no maps of ours.
[ "$(nodisplay -platform offscreen --version)" = "karvelo $version" ] ||
  fail "-platform offscreen --version: $(nodisplay -platform offscreen --version)"

# Wrong arguments, after the toolkit took its own (offscreen: no display needed).
for args in "--bogus" "one.png two.png"; do
  status=0
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen "$karvelo" $args >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 2 ] || fail "'$args': exit $status, expected 2"
  grep -q "^karvelo: .*\(--bogus\|two.png\)" "$scratch/err" || fail "'$args': $(cat "$scratch/err")"
done

# The bare X server: a scratch folder of its own ($work), removed with it.
rm -rf "$scratch"
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"

# A relative name, as a file manager or a shell gives it; its folder has no output yet.
mkdir "$work/maps"
cp "$sample/lakeland.png" "$work/maps/Nord Karte.png"
(cd "$work" && exec "$karvelo" "maps/Nord Karte.png") >"$work/app.log" 2>&1 &
app=$!
timeout 30 xdotool search --sync --name '^Karvelo 0.5.1$' >/dev/null
sleep 0.5
xdotool key Return
close_with_escape
tiles=$(ls "$work/maps/output/set" 2>/dev/null | wc -l)
[ "$tiles" -eq 8 ] || fail "expected the 8 tiles of the sample in maps/output/set, found $tiles"
grep -qxF "\"SrcPath\"=\"$work/maps/Nord Karte.png\"" "$work/config/Karvelo/settings.reg" ||
  fail "the source saved is not the file given: $(grep SrcPath "$work/config/Karvelo/settings.reg")"
echo "karvelo: help and version without a display, wrong arguments named, FILE opened"
