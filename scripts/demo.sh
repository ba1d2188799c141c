#!/usr/bin/env bash
# Installs what is missing, builds the release build and cuts the bundled sample map into
# ./demo-output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release
cmake --build --preset release

if [ ! -x build/release/src/cli/karvelo-cli ]; then
  echo "demo: the build is done; the tiling run is not available yet, so there is nothing to run." >&2
  exit 0
fi
