#!/usr/bin/env bash
# Installs what is missing, builds the release build and cuts the bundled sample map into
# ./demo-output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build --preset release

cli=build/release/src/cli/karvelo-cli
sample=data/sample
out=$PWD/demo-output

# The run's arguments; steps that need more (such as the viewer JAR) add theirs here.
args=("$sample/lakeland.png" --output "$out" --calibration "$sample/lakeland.map")

rm -rf "$out"
"$cli" "${args[@]}"

echo
echo "demo: results in $out"
echo "  tile list:   $out/lakeland.set ($(wc -l <"$out/lakeland.set") tiles)"
echo "  tiles:       $out/set/"
echo "  calibration: $out/lakeland.map"
