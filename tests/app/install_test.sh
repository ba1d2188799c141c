#!/bin/sh
# Installs the build into a scratch prefix and checks what a desktop needs from it.
# Usage: install_test.sh BUILD_DIR PREFIX DESKTOP_FILE_VALIDATE
set -eu
build=$1
prefix=$2
validate=$3

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/karvelo bin/karvelo-cli; do
  [ -x "$prefix/$f" ] || { echo "missing program $f" >&2; exit 1; }
done
desktop=$prefix/share/applications/karvelo.desktop
[ -f "$desktop" ] || { echo "missing desktop entry" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/karvelo.png
  [ -f "$icon" ] || { echo "missing icon $icon" >&2; exit 1; }
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/karvelo.svg" ] || {
  echo "missing scalable icon" >&2
  exit 1
}
# The entry starts the installed program by its full path, whatever PATH a menu has, and
# names the installed icon.
grep -qx "Exec=$(cd "$prefix" && pwd)/bin/karvelo %f" "$desktop" || {
  echo "desktop entry: $(grep '^Exec=' "$desktop"), not the installed $prefix/bin/karvelo" >&2
  exit 1
}
grep -qx 'Icon=karvelo' "$desktop"
# "Open with" offers the dialog for the pictures it reads.
for type in image/png image/jpeg image/bmp image/tiff image/gif; do
  grep '^MimeType=' "$desktop" | tr '=;' '\n\n' | grep -qx "$type" || {
    echo "desktop entry: $type not among $(grep '^MimeType=' "$desktop")" >&2
    exit 1
  }
done

if [ -z "$validate" ]; then
  echo "desktop-file-validate not found (Debian: desktop-file-utils)" >&2
  exit 1
fi
"$validate" "$desktop"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
