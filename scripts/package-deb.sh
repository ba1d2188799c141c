#!/usr/bin/env bash
# Builds the release preset and makes the Debian package karvelo_<version>_<arch>.deb with
# CPack: both programs, the desktop entry and icons, the manual pages, bash completion, the
# copyright file and the changelog. Depends is worked out by dpkg-shlibdeps from the libraries
# the programs link. Installs what is missing first, as the other scripts do.
#
#   scripts/package-deb.sh [OUT_DIR]     the package goes to OUT_DIR (default build/package)
#
# Then: sudo apt-get install ./build/package/karvelo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/package}

scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
mkdir -p "$out"
out=$(realpath "$out")
rm -f "$out"/karvelo_*.deb
cpack --config build/release/CPackConfig.cmake -G DEB -B "$out"
# CPack's staging folder is of no use once the package is made.
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/karvelo_*.deb)
echo "package-deb: $deb"
