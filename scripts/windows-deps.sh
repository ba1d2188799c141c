#!/usr/bin/env bash
# Cross-builds the libraries that Karvelo links on Windows as static libraries, from Debian's
# source packages of the running release: zlib (with minizip from its contrib folder), libpng,
# libjpeg-turbo, libtiff, giflib, libdeflate, SQLite, PROJ (with its database, proj.db, under
# share/proj/) and libgeotiff (from GDAL's source package, which carries a copy: the archive
# serves no source of Debian's libgeotiff package); with --gtest also GoogleTest from
# /usr/src/googletest. Each goes to build/windows-deps/<name>-<version>/ (headers, lib/, its
# licence under share/licenses/); a library whose folder is complete is not built again, so a
# second run costs nothing. build/windows-deps/prefixes.cmake then lists the folders of the
# current versions for the cross toolchain file.
#
# Needs the cross compiler, cmake, make, nasm, dpkg-dev, gcc and tclsh (SQLite's amalgamation)
# and sqlite3 (PROJ's database), which scripts/build-windows.sh installs, and a deb-src entry
# for the running release (added here when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

with_gtest=0
[ "${1:-}" = "--gtest" ] && with_gtest=1

root=$(pwd)
deps=$root/build/windows-deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=${KARVELO_JOBS:-2}
mkdir -p "$deps/src"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get source needs the release's source lists; a deb822 file beside the binary one.
ensure_deb_src() {
  if apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then return; fi
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "windows-deps: adding deb-src entries for $codename" >&2
  as_root tee /etc/apt/sources.list.d/karvelo-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  as_root apt-get -o DPkg::Lock::Timeout=600 update -q
}

# The Debian versions of a source package that apt knows, newest first, one a line.
source_versions() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -urV
}

# A folder-safe key of a Debian version (epoch dropped).
version_key() {
  echo "${1#*:}"
}

# Unpacks the source package at the Debian version into $deps/src/<package>-<key> (once) and
# prints that folder; fails when the archive does not serve that version.
fetch_source() {
  local package=$1 version=$2
  local unpacked
  unpacked=$deps/src/$package-$(version_key "$version")
  if [ ! -d "$unpacked" ]; then
    local work=$deps/src/.fetch-$package
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source -q --only-source "$package=$version" >&2) || return 1
    local folder
    folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
    [ -n "$folder" ] || return 1
    mv "$folder" "$unpacked"
    rm -rf "$work"
  fi
  echo "$unpacked"
}

# Runs a CMake project's configure, build and install for the cross host into $prefix.
cmake_cross() {
  local source=$1 prefix=$2
  shift 2
  local build=$prefix.build
  rm -rf "$build"
  mkdir -p "$prefix"
  KARVELO_WINDOWS_DEPS="${built[*]}" cmake -S "$source" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$prefix/build.log" 2>&1 ||
    { tail -40 "$prefix/build.log" >&2; return 1; }
  cmake --build "$build" -j"$jobs" >>"$prefix/build.log" 2>&1 || { tail -40 "$prefix/build.log" >&2; return 1; }
  cmake --install "$build" >>"$prefix/build.log" 2>&1
  rm -rf "$build"
}

licence() {
  local prefix=$1 name=$2
  shift 2
  mkdir -p "$prefix/share/licenses/$name"
  cp "$@" "$prefix/share/licenses/$name/"
}

pc_file() {  # name version cflags libs
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 (cross-built for Karvelo)
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
EOF
}

# Compiles C files of `folder` into the static library lib/lib<name>.a of $prefix.
archive() {
  local name=$1 folder=$2 flags=$3
  shift 3
  local objects=() unit
  mkdir -p "$prefix/lib" "$prefix/obj"
  for unit in "$@"; do
    # shellcheck disable=SC2086
    $host-gcc-posix -O2 $flags -c "$folder/$unit.c" -o "$prefix/obj/${unit//\//_}.o" \
      >>"$prefix/build.log" 2>&1 || { tail -20 "$prefix/build.log" >&2; return 1; }
    objects+=("$prefix/obj/${unit//\//_}.o")
  done
  $host-ar rcs "$prefix/lib/lib$name.a" "${objects[@]}"
  rm -rf "$prefix/obj"
}

build_zlib() {  # zlib and minizip from one source tree
  local src=$1
  archive z "$src" "-D_LARGEFILE64_SOURCE=1" adler32 compress crc32 deflate gzclose gzlib gzread \
    gzwrite infback inffast inflate inftrees trees uncompr zutil
  archive minizip "$src/contrib/minizip" "-I$src" ioapi zip unzip
  mkdir -p "$prefix/include/minizip"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$src/contrib/minizip/"{ioapi.h,zip.h,unzip.h} "$prefix/include/minizip/"
  pc_file zlib "$(version_key "$version")" "" "-lz"
  pc_file minizip "$(version_key "$version")" "" "-lminizip -lz"
  licence "$prefix" zlib "$src/debian/copyright"
}

build_libdeflate() {
  local src=$1
  archive deflate "$src" "-I$src -std=c99 -fvisibility=hidden -DLIBDEFLATE_STATIC" lib/adler32 \
    lib/crc32 lib/deflate_compress lib/deflate_decompress lib/gzip_compress lib/gzip_decompress \
    lib/utils lib/zlib_compress lib/zlib_decompress lib/x86/cpu_features lib/arm/cpu_features
  mkdir -p "$prefix/include"
  cp "$src/libdeflate.h" "$prefix/include/"
  pc_file libdeflate "$(version_key "$version")" "-DLIBDEFLATE_STATIC" "-ldeflate"
  licence "$prefix" libdeflate "$src/COPYING"
}

build_giflib() {
  local src=$1
  archive gif "$src" "" dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray
  mkdir -p "$prefix/include"
  cp "$src/gif_lib.h" "$prefix/include/"
  licence "$prefix" giflib "$src/COPYING"
}

build_libpng() {
  cmake_cross "$1" "$prefix" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  licence "$prefix" libpng "$1/LICENSE"
}

build_libjpeg_turbo() {
  cmake_cross "$1" "$prefix" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON
  licence "$prefix" libjpeg-turbo "$1/LICENSE.md" "$1/README.ijg"
}

build_tiff() {
  cmake_cross "$1" "$prefix" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dlibdeflate=ON -Dpixarlog=ON -Dlzma=OFF \
    -Dzstd=OFF -Dwebp=OFF -Djbig=OFF -Dlerc=OFF -Djpeg12=OFF
  licence "$prefix" libtiff "$1/LICENSE.md"
}

# SQLite as its amalgamation, which a native configure and make produce (with tclsh) from the
# full source tree; the one C file is then cross-compiled. PROJ needs it for its database.
build_sqlite3() {
  local src=$1
  local native=$prefix/native
  mkdir -p "$native"
  (cd "$native" && "$src/configure" --disable-tcl --disable-readline >>"$prefix/build.log" 2>&1 &&
    make -j"$jobs" sqlite3.c >>"$prefix/build.log" 2>&1) || { tail -20 "$prefix/build.log" >&2; return 1; }
  archive sqlite3 "$native" "-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DQS=0" \
    sqlite3
  mkdir -p "$prefix/include"
  cp "$native/sqlite3.h" "$prefix/include/"
  rm -rf "$native"
  pc_file sqlite3 "$(version_key "$version")" "" "-lsqlite3"
  licence "$prefix" sqlite "$src/LICENSE.md"
}

# PROJ without its programs, grids over the network or GeoTIFF grids; its database is made
# with the build machine's sqlite3 program.
build_proj() {
  cmake_cross "$1" "$prefix" -DBUILD_APPS=OFF -DBUILD_TESTING=OFF -DENABLE_TIFF=OFF \
    -DENABLE_CURL=OFF -DNLOHMANN_JSON_ORIGIN=internal -DEXE_SQLITE3="$(command -v sqlite3)"
  licence "$prefix" proj "$1/COPYING"
}

# libgeotiff 1.7 as GDAL's source carries it (frmts/gtiff/libgeotiff), without its GDAL glue:
# scripts/windows-deps/ holds the configuration header and the few portability services it
# calls. Its headers go to include/geotiff/, as Debian installs them.
build_libgeotiff() {
  local src=$1
  local work=$prefix/source
  cp -r "$src/frmts/gtiff/libgeotiff" "$work"
  cp "$root"/scripts/windows-deps/{geo_config.h,cpl_serv.h} "$work/"
  local tiff proj
  tiff=$(printf '%s\n' "${built[@]}" | grep '/tiff-')
  proj=$(printf '%s\n' "${built[@]}" | grep '/proj-')
  archive geotiff "$work" "-I$tiff/include -I$proj/include -DPROJ_DLL=" geo_extra geo_free \
    geo_get geo_names geo_new geo_normalize geo_print geo_set geo_simpletags geo_tiffp \
    geo_trans geo_write geotiff_proj4 xtiff
  mkdir -p "$prefix/include/geotiff"
  (cd "$work" && cp cpl_serv.h geo_config.h geo_keyp.h geo_normalize.h geo_simpletags.h \
    geo_tiffp.h geokeys.h geonames.h geotiff.h geotiffio.h geovalues.h xtiffio.h ./*.inc \
    "$prefix/include/geotiff/")
  # Its notices: the copyright lines of its files, and GDAL's copyright file's paragraphs that
  # name them, with the licence of the others (Expat, as for GDAL's own files).
  mkdir -p "$prefix/share/licenses/libgeotiff"
  {
    grep -h -i 'copyright (c)' "$work"/geo*.[ch] "$work"/xtiff*.[ch] | sed 's/^[ *]*/ /' | sort -u
    echo
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /frmts\/gtiff\/libgeotiff/ || /^License: Expat\n/' \
      "$src/debian/copyright"
  } >"$prefix/share/licenses/libgeotiff/copyright"
  rm -rf "$work"
}

build_gtest() {
  cmake_cross /usr/src/googletest "$prefix" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

# name, Debian source package, builder. Order matters: a library finds the ones before it.
libraries=(
  "zlib zlib build_zlib"
  "libdeflate libdeflate build_libdeflate"
  "giflib giflib build_giflib"
  "libpng libpng1.6 build_libpng"
  "libjpeg-turbo libjpeg-turbo build_libjpeg_turbo"
  "tiff tiff build_tiff"
  "sqlite3 sqlite3 build_sqlite3"
  "proj proj build_proj"
  "libgeotiff gdal build_libgeotiff"
)

# Takes the newest version already built; else builds the newest one the archive serves (a
# mirror may list a version it no longer holds).
provide() {
  local name=$1 package=$2 builder=$3 version src
  local versions
  versions=$(source_versions "$package")
  [ -n "$versions" ] || { echo "windows-deps: no source package $package" >&2; return 1; }
  for version in $versions; do
    prefix=$deps/$name-$(version_key "$version")
    if [ -f "$prefix/.complete" ]; then
      built+=("$prefix")
      return 0
    fi
  done
  for version in $versions; do
    src=$(fetch_source "$package" "$version") || continue
    prefix=$deps/$name-$(version_key "$version")
    echo "windows-deps: building $name $version" >&2
    local started=$SECONDS
    rm -rf "$prefix"
    mkdir -p "$prefix"
    "$builder" "$src"
    touch "$prefix/.complete"
    echo "windows-deps: built $name in $((SECONDS - started)) s" >&2
    built+=("$prefix")
    return 0
  done
  echo "windows-deps: the archive serves no version of $package" >&2
  return 1
}

ensure_deb_src
built=()
for entry in "${libraries[@]}"; do
  read -r name package builder <<<"$entry"
  provide "$name" "$package" "$builder"
done

# GoogleTest only when asked for (the tests), but a built one of the current version stays listed.
version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null | sed 's/^[0-9]*://') || true
prefix=$deps/googletest-$version
if [ "$with_gtest" -eq 1 ] || [ -f "$prefix/.complete" ]; then
  if [ ! -f "$prefix/.complete" ]; then
    echo "windows-deps: building googletest $version" >&2
    rm -rf "$prefix"
    build_gtest
    touch "$prefix/.complete"
  fi
  built+=("$prefix")
fi

# The toolchain file reads this list; only the current versions are on it.
{
  echo "# Written by scripts/windows-deps.sh: the cross-built libraries of the current versions."
  printf 'set(KARVELO_WINDOWS_DEPS'
  printf ' "%s"' "${built[@]}"
  echo ')'
} >"$deps/prefixes.cmake.part"
mv "$deps/prefixes.cmake.part" "$deps/prefixes.cmake"
