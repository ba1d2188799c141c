#!/bin/sh
# Makes the Debian packages of a built tree with its CPack configuration, as
# scripts/package-deb.sh does for the release tree, and checks them: karvelo-cli (the command
# line, no GUI toolkit in its Depends) and karvelo (the dialog, depending on karvelo-cli); their
# control fields, Depends worked out from the linked libraries, exactly the files each should
# hold with their owners and modes, the desktop entry's command, the AppStream data
# (appstreamcli validate), and lintian with no error or warning.
# Usage: package_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli; do
  command -v "$tool" >/dev/null || {
    echo "$tool not found (Debian: dpkg-dev, lintian, appstream): not checked"
    exit 77
  }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# gzip rather than xz: the test's packages are thrown away, and xz takes most of the time.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
cli=$scratch/karvelo-cli_${version}_$arch.deb
gui=$scratch/karvelo_${version}_$arch.deb
for deb in "$cli" "$gui"; do
  [ -f "$deb" ] || { echo "no $deb; made: $(ls "$scratch")" >&2; exit 1; }
done

status=0
fail() {
  echo "$*" >&2
  status=1
}

depends_of() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//'
}

# The control fields of both.
for deb in "$cli" "$gui"; do
  package=$(basename "$deb" "_${version}_$arch.deb")
  for pair in "Package=$package" "Version=$version" "Architecture=$arch" "Section=graphics" \
    "Priority=optional" "Recommends=fonts-urw-base35"; do
    name=${pair%%=*}
    want=${pair#*=}
    got=$(dpkg-deb -f "$deb" "$name")
    [ "$got" = "$want" ] || fail "$package: control field $name: '$got', expected '$want'"
  done
  dpkg-deb -f "$deb" Maintainer | grep -q '^[^<]\+ <[^@>]\+@[^>]\+>$' ||
    fail "$package: Maintainer is not 'Name <address>': $(dpkg-deb -f "$deb" Maintainer)"
  dpkg-deb -f "$deb" Description | head -1 | grep -q . || fail "$package: no Description"
  for library in libc6 libstdc++6 libpng16-16 libjpeg62-turbo libtiff6 libgif7 libminizip1 \
    libdeflate0 zlib1g; do
    depends_of "$deb" | grep -q "^$library\( \|$\)" ||
      fail "$package: Depends lacks $library: $(dpkg-deb -f "$deb" Depends)"
  done
done
# The command line needs no GUI toolkit; the dialog needs Qt and brings the command line.
depends_of "$cli" | grep -i 'qt' >&2 &&
  fail "karvelo-cli depends on Qt: $(dpkg-deb -f "$cli" Depends)"
depends_of "$gui" | grep -q '^libqt6widgets6\( \|$\)' ||
  fail "karvelo: Depends lacks libqt6widgets6: $(dpkg-deb -f "$gui" Depends)"
depends_of "$gui" | grep -qx "karvelo-cli (= $version)" ||
  fail "karvelo: Depends lacks karvelo-cli (= $version): $(dpkg-deb -f "$gui" Depends)"

# Exactly these files, owned by root, programs 0755 and everything else 0644.
files_of() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3
}
program() {
  echo "-rwxr-xr-x root/root ./usr/bin/$1"
}
shared() {
  for file in "$@"; do
    echo "-rw-r--r-- root/root ./usr/share/$file"
  done
}
{
  program karvelo-cli
  shared bash-completion/completions/karvelo-cli doc/karvelo-cli/changelog.gz \
    doc/karvelo-cli/copyright man/man1/karvelo-cli.1.gz
} | sort -k3 >"$scratch/expected-cli"
{
  program karvelo
  shared applications/karvelo.desktop doc/karvelo/changelog.gz doc/karvelo/copyright \
    man/man1/karvelo.1.gz icons/hicolor/scalable/apps/karvelo.svg \
    metainfo/org.example.karvelo.metainfo.xml
  for size in 16 22 24 32 48 64 128 256; do
    shared "icons/hicolor/${size}x$size/apps/karvelo.png"
  done
} | sort -k3 >"$scratch/expected-gui"
for part in cli gui; do
  eval deb=\$$part
  files_of "$deb" >"$scratch/files-$part"
  diff -u "$scratch/expected-$part" "$scratch/files-$part" >&2 ||
    fail "the files of $(basename "$deb") differ (- expected, + packaged)"
  dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' | grep . >&2 &&
    fail "$(basename "$deb"): folders that are not 0755"
done

# The menu starts the packaged program with the file it is given.
dpkg-deb --fsys-tarfile "$gui" | tar -xOf - ./usr/share/applications/karvelo.desktop |
  grep -qx 'Exec=/usr/bin/karvelo %f' || fail "the desktop entry does not run /usr/bin/karvelo %f"
# What software centres read.
dpkg-deb --fsys-tarfile "$gui" |
  tar -xOf - ./usr/share/metainfo/org.example.karvelo.metainfo.xml >"$scratch/metainfo.xml"
appstreamcli validate --no-net --pedantic "$scratch/metainfo.xml" >"$scratch/appstream.log" 2>&1 || {
  cat "$scratch/appstream.log" >&2
  fail "appstreamcli finds the AppStream data invalid"
}

# lintian: no error and no warning (informational tags may stay).
if ! lintian --fail-on error,warning "$cli" "$gui" >"$scratch/lintian.log" 2>&1; then
  grep -v 'root privileges' "$scratch/lintian.log" >&2
  fail "lintian found errors or warnings"
fi

[ "$status" -eq 0 ] && echo "packages: $(basename "$cli") ($(wc -l <"$scratch/files-cli") files)," \
  "$(basename "$gui") ($(wc -l <"$scratch/files-gui") files), lintian clean"
exit $status
