#!/usr/bin/env bash
# Remakes the sample data in data/sample/ from our own sources: the map image and the
# built-in map tile with karvelo-make-map, the demo viewer JAR from data/sample/viewer-src/
# (javac for the two classes, zip for the archive). The committed files were made this way;
# run it only to change them (the JAR's timestamps differ on every run).
set -euo pipefail
cd "$(dirname "$0")/.."

make_map=${KARVELO_MAKE_MAP:-build/release/bench/karvelo-make-map}
if [ ! -x "$make_map" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target karvelo-make-map
fi
for tool in javac zip; do
  command -v "$tool" >/dev/null || { echo "make-sample-data: $tool is needed" >&2; exit 1; }
done

sample=data/sample
"$make_map" "$sample/lakeland.png" 1000 800 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$sample/viewer-src/META-INF" "$sample/viewer-src/resources" "$work/"
mkdir -p "$work/resources/set"
"$make_map" "$work/resources/set/world_0_0.png" 160 120 2
javac --release 8 -d "$work" "$sample"/viewer-src/demo/viewer/*.java
rm -f "$sample/viewer.jar"
# The manifest first, as JAR readers expect; folder entries included, as jar tools write them.
(cd "$work" && zip -q -X -r "$OLDPWD/$sample/viewer.jar" META-INF/MANIFEST.MF META-INF demo resources)
unzip -l "$sample/viewer.jar"
