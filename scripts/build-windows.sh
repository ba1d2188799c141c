#!/usr/bin/env bash
# Builds Karvelo for 64-bit Windows on Debian: installs the MinGW-w64 cross compiler and wine,
# cross-builds the libraries from Debian's source packages (scripts/windows-deps.sh; cached
# under build/windows-deps/, so a second run only builds Karvelo), builds the programs with
# the CMake preset `windows` (statically linked: nothing to install on Windows), packs
# build/windows/Karvelo-<version>-win64.zip with the programs and PROJ's database (proj.db)
# beside them, the Windows README.txt, the sample map with its calibration file and demo
# viewer JAR, and the notices of every library linked in, and makes the per-user installer
# Karvelo-<version>-win64.msi from the same files with wixl (scripts/windows-msi.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 cmake ninja-build make nasm dpkg-dev pkg-config zip googletest
  wixl msitools gcc tcl sqlite3
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "build-windows: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    "${missing[@]}"
fi

scripts/windows-deps.sh "$@"

cmake --preset windows >/dev/null
cmake --build --preset windows -j"${KARVELO_JOBS:-2}"

version=$(sed -n 's/^project(Karvelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Karvelo-$version-win64
stage=build/windows/package/$name
rm -rf "$stage"
mkdir -p "$stage/licenses" "$stage/sample"
programs=(build/windows/src/cli/karvelo-cli.exe)
[ -f build/windows/src/app/win32/karvelo.exe ] && programs+=(build/windows/src/app/win32/karvelo.exe)
for program in "${programs[@]}"; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$program")" "$program"
done
# PROJ's database, which the programs look for in their own folder (the build put it there).
cp build/windows/src/cli/proj.db "$stage/"
# Windows editors want CR LF.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
cp data/sample/lakeland.png data/sample/lakeland.map data/sample/viewer.jar "$stage/sample/"
# The run time that MinGW-w64 links in statically: its C run-time start-up and winpthreads
# (mingw-w64), and GCC's libstdc++ and libgcc. Their notices are the Debian packages' that
# hold them.
# (libstdc++ and libgcc come from two packages with one notice: it is copied once.)
copied=()
for runtime in libwinpthread.a libstdc++.a libgcc.a; do
  file=$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$runtime")")
  package=$(dpkg-query -S "$file" | head -n1 | cut -d: -f1)
  notice=/usr/share/doc/$package/copyright
  for done_notice in "${copied[@]}"; do cmp -s "$notice" "$done_notice" && continue 2; done
  copied+=("$notice")
  sed 's/\r*$/\r/' "$notice" >"$stage/licenses/$package-copyright.txt"
done
# The licences of the libraries of the current versions (windows-deps.sh lists their folders).
for prefix in $(grep -o '"[^"]*"' build/windows-deps/prefixes.cmake | tr -d '"'); do
  for folder in "$prefix"/share/licenses/*/; do
    [ -d "$folder" ] || continue
    library=$(basename "$folder")
    for file in "$folder"*; do
      sed 's/\r*$/\r/' "$file" >"$stage/licenses/$library-$(basename "$file").txt"
    done
  done
done

zip_path=build/windows/$name.zip
rm -f "$zip_path.part"
(cd "$(dirname "$stage")" && zip -q -r -X "$OLDPWD/$zip_path.part" "$name")
mv "$zip_path.part" "$zip_path"
echo "build-windows: $zip_path ($(du -k "$zip_path" | cut -f1) KiB)"

msi_path=build/windows/$name.msi
scripts/windows-msi.sh "$stage" "$version" "$msi_path"
echo "build-windows: $msi_path ($(du -k "$msi_path" | cut -f1) KiB)"
