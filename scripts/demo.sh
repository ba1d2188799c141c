#!/usr/bin/env bash
# Installs what is missing, builds the release build and cuts the bundled sample map into
# ./demo-output, rebuilding the demo viewer JAR with the new map inside.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build --preset release

cli=build/release/src/cli/karvelo-cli
sample=data/sample
out=$PWD/demo-output

# The run's arguments; steps that need more (such as the viewer JAR) add theirs here.
args=("$sample/lakeland.png" --output "$out" --calibration "$sample/lakeland.map"
      --jar "$sample/viewer.jar" --midlet-name "Lakeland Map")

rm -rf "$out"
"$cli" "${args[@]}"

echo
echo "demo: results in $out"
echo "  tile list:   $out/lakeland.set ($(wc -l <"$out/lakeland.set") tiles)"
echo "  tiles:       $out/set/"
echo "  calibration: $out/lakeland.map"
midlet=$(unzip -p "$out/viewer.jar" META-INF/MANIFEST.MF | tr -d '\r' | grep '^MIDlet-Name:')
echo "  viewer JAR:  $out/viewer.jar ($(unzip -Z1 "$out/viewer.jar" | wc -l) entries, $midlet)"
echo "demo: the dialog is build/release/src/app/karvelo"
