#!/usr/bin/env bash
# Installs the Debian packages that building and testing Karvelo need, and nothing when all
# of them are present already. Root runs apt-get directly; other users go through sudo.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config
  # libraries of the core
  zlib1g-dev libminizip-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev libwmf-dev
  # georeferencing: coordinate operations and the GeoTIFF keys
  libproj-dev libgeotiff-dev
  # the metafile renderer's fonts, needed even for pictures without text
  fonts-urw-base35
  # the dialog (Qt 6 Widgets and Qt Test); its desktop entry is checked by desktop-file-validate
  qt6-base-dev desktop-file-utils
  # tests, fuzzing and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev time
  # real outside tools that judge our output in tests
  unzip pngcheck libjpeg-turbo-progs libtiff-tools giflib-tools
  # georeferenced test sources are made, and our calibration files judged, with GDAL's tools
  gdal-bin
  # the dialog played by synthetic keys on a bare X server
  xvfb xdotool
  # scripts/make-icons.sh renders the application icon's PNGs from its SVG
  librsvg2-bin
  # manual pages (help2man) and the Debian package (scripts/package-deb.sh): CPack's
  # dpkg-shlibdeps and file, judged by lintian; the completion test sources bash-completion
  help2man man-db dpkg-dev file lintian bash-completion
  # the AppStream data of the dialog's package, judged by appstreamcli
  appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
