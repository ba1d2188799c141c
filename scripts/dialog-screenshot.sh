#!/usr/bin/env bash
# Takes docs/dialog.png, the README's screenshot of the dialog: the release build cuts the
# sample map through the real dialog on Qt's offscreen platform (no display needed) and grabs
# the window once the run has ended.
#   scripts/dialog-screenshot.sh [BUILD_FOLDER]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

scripts/install-deps.sh
cmake --preset release -B "$build" -DKARVELO_GUI=ON -DKARVELO_BENCH=ON >/dev/null
cmake --build "$build" --target karvelo-dialog-screenshot

mkdir -p docs
QT_QPA_PLATFORM=offscreen "$build/bench/karvelo-dialog-screenshot" data/sample docs/dialog.png
echo "dialog-screenshot: docs/dialog.png"
