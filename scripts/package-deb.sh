#!/usr/bin/env bash
# Builds the release preset and makes the two Debian packages with CPack:
# karvelo-cli_<version>_<arch>.deb (the command line, its manual page and bash completion; no
# GUI toolkit) and karvelo_<version>_<arch>.deb (the dialog, its manual page, desktop entry,
# icons and AppStream data; it depends on karvelo-cli). Each holds the copyright file and the
# changelog; Depends is worked out by dpkg-shlibdeps from the libraries the programs link.
# Installs what is missing first, as the other scripts do.
#
#   scripts/package-deb.sh [OUT_DIR]     the packages go to OUT_DIR (default build/package)
#
# Then: sudo apt-get install ./build/package/karvelo-cli_*.deb ./build/package/karvelo_*.deb
# (or only the first, for the command line without the dialog).
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/package}

scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
mkdir -p "$out"
out=$(realpath "$out")
rm -f "$out"/karvelo_*.deb "$out"/karvelo-cli_*.deb
cpack --config build/release/CPackConfig.cmake -G DEB -B "$out"
# CPack's staging folder is of no use once the package is made.
rm -rf "$out/_CPack_Packages"
for deb in "$out"/karvelo-cli_*.deb "$out"/karvelo_*.deb; do
  echo "package-deb: $deb"
done
