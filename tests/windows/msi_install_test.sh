#!/usr/bin/env bash
# The Windows installer under wine, installed for the user as a person would (msiexec /qn):
# the programs, PROJ's database beside them (byte for byte the zip's), the README, the sample
# and every licence notice of the zip land in %LOCALAPPDATA%\Programs\Karvelo; the installed
# karvelo-cli.exe cuts the installed sample; uninstalling removes every file and the folder.
#   tests/windows/msi_install_test.sh MSI ZIP WORK
# Exit 77: the installer, the zip, wine or unzip is missing.
set -euo pipefail
msi=$1 zip=$2 work=$3
wine=/usr/lib/wine/wine64
for file in "$msi" "$zip" "$wine"; do
  [ -e "$file" ] || { echo "msi_install_test: $file is missing" >&2; exit 77; }
done
command -v unzip >/dev/null || { echo "msi_install_test: no unzip" >&2; exit 77; }
fail() { echo "msi_install_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/zip"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true' EXIT
unzip -q "$zip" -d "$work/zip"
zipped=$(find "$work/zip" -mindepth 1 -maxdepth 1 -type d)

"$wine" msiexec /i "$(realpath "$msi")" /qn || fail "msiexec /i failed ($?)"
/usr/lib/wine/wineserver64 -w
installed=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Local/Programs/Karvelo' |
  head -n1)
[ -n "$installed" ] || fail "nothing installed under AppData/Local/Programs/Karvelo"

# Every file of the zip is installed, the same bytes, and nothing else.
(cd "$zipped" && find . -type f | sort) >"$work/zip.list"
(cd "$installed" && find . -type f | sort) >"$work/installed.list"
diff -u "$work/zip.list" "$work/installed.list" || fail "the installed files are not the zip's"
while read -r file; do
  cmp -s "$zipped/$file" "$installed/$file" || fail "$file differs from the zip's"
done <"$work/zip.list"
for file in karvelo.exe karvelo-cli.exe proj.db; do
  [ -s "$installed/$file" ] || fail "$file is not in the programs' folder"
done
for library in proj sqlite libgeotiff; do
  ls "$installed/licenses/$library"-* >/dev/null 2>&1 || fail "no licence notice of $library"
done

# The installed command line runs from there (the output goes to a folder of the test's).
"$wine" "$installed/karvelo-cli.exe" "$installed/sample/lakeland.png" -o "$work/out" -q \
  -c "$installed/sample/lakeland.map" || fail "the installed karvelo-cli.exe failed ($?)"
[ -f "$work/out/lakeland.set" ] || fail "the installed karvelo-cli.exe wrote no tile list"

"$wine" msiexec /x "$(realpath "$msi")" /qn || fail "msiexec /x failed ($?)"
/usr/lib/wine/wineserver64 -w
[ ! -e "$installed" ] || fail "uninstalling left $(cd "$installed" && find . | head -5 | tr '\n' ' ')"
echo "msi_install_test: installed $(wc -l <"$work/installed.list") files, ran, uninstalled"
