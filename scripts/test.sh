#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test. Then builds the
# fuzz harnesses with clang and runs each for a bounded time. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset dev
cmake --build --preset dev
ctest --preset dev --output-on-failure --no-tests=error -j2

if [ -f fuzz/CMakeLists.txt ]; then
  cmake --preset fuzz
  cmake --build --preset fuzz
  ctest --preset fuzz --output-on-failure --no-tests=error
fi
