#!/bin/sh
# Makes the Debian package of a built tree with its CPack configuration, as
# scripts/package-deb.sh does for the release tree, and checks it: the control fields, Depends
# worked out from the linked libraries, exactly the files it should hold with their owners and
# modes, the desktop entry's command, and lintian with no error or warning.
# Usage: package_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || {
    echo "$tool not found (Debian: dpkg-dev, lintian): not checked"
    exit 77
  }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# gzip rather than xz: the test's package is thrown away, and xz takes most of the time.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/karvelo_${version}_$arch.deb
[ -f "$deb" ] || { echo "no $deb; made: $(ls "$scratch")" >&2; exit 1; }

status=0
fail() {
  echo "$*" >&2
  status=1
}

# The control fields.
for pair in "Package=karvelo" "Version=$version" "Architecture=$arch" "Section=graphics" \
  "Priority=optional" "Recommends=fonts-urw-base35"; do
  name=${pair%%=*}
  want=${pair#*=}
  got=$(dpkg-deb -f "$deb" "$name")
  [ "$got" = "$want" ] || fail "control field $name: '$got', expected '$want'"
done
dpkg-deb -f "$deb" Maintainer | grep -q '^[^<]\+ <[^@>]\+@[^>]\+>$' ||
  fail "Maintainer is not 'Name <address>': $(dpkg-deb -f "$deb" Maintainer)"
dpkg-deb -f "$deb" Description | head -1 | grep -q . || fail "no Description"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libpng16-16 libjpeg62-turbo libtiff6 libgif7 \
  libminizip1 libdeflate0 zlib1g; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$library\( \|$\)" ||
    fail "Depends lacks $library: $depends"
done

# Exactly these files, owned by root, programs 0755 and everything else 0644.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3 >"$scratch/files"
{
  for program in karvelo karvelo-cli; do
    echo "-rwxr-xr-x root/root ./usr/bin/$program"
  done
  for file in applications/karvelo.desktop bash-completion/completions/karvelo-cli \
    doc/karvelo/changelog.gz doc/karvelo/copyright man/man1/karvelo-cli.1.gz \
    man/man1/karvelo.1.gz icons/hicolor/scalable/apps/karvelo.svg; do
    echo "-rw-r--r-- root/root ./usr/share/$file"
  done
  for size in 16 22 24 32 48 64 128 256; do
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x$size/apps/karvelo.png"
  done
} | sort -k3 >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" >&2 || fail "the package's files differ (- expected, + packaged)"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' | grep . >&2 &&
  fail "folders that are not 0755"

# The menu starts the packaged program.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/applications/karvelo.desktop |
  grep -qx 'Exec=/usr/bin/karvelo' || fail "the desktop entry does not run /usr/bin/karvelo"

# lintian: no error and no warning (informational tags may stay).
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
  grep -v 'root privileges' "$scratch/lintian.log" >&2
  fail "lintian found errors or warnings"
fi

[ "$status" -eq 0 ] && echo "package: $(basename "$deb"), $(wc -l <"$scratch/files") files, lintian clean"
exit $status
