#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and the Windows build (programs and core
# test suites, cross-compiled) and runs every test: the Linux suites, which also compare the
# Windows program's output under wine with the Linux program's, then the Windows suites under
# wine. Then builds the fuzz harnesses with clang and runs each for a bounded time. Exits
# non-zero on any failure.
#
# Started as root (as CI is), the tests run as an ordinary account, karvelo-test, made here
# when missing: root passes every permission check, which would hide the faults an ordinary
# user meets.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

test_user=karvelo-test
as_tester=()
if [ "$(id -u)" -eq 0 ]; then
  if ! id "$test_user" >/dev/null 2>&1; then
    useradd --system --create-home --shell /usr/sbin/nologin "$test_user"
  fi
  home=$(getent passwd "$test_user" | cut -d: -f6)
  if runuser -u "$test_user" -- test -r CMakeLists.txt -a -x scripts; then
    as_tester=(runuser -u "$test_user" -- env HOME="$home" XDG_CONFIG_HOME= XDG_RUNTIME_DIR=)
  else
    echo "test.sh: $test_user cannot read $(pwd); the tests run as root, which hides permission faults" >&2
  fi
fi

# Runs CTest for a preset, as the ordinary account when there is one; the build tree is
# handed to it first, so that the tests can write their results there.
run_ctest() {
  local preset=$1
  shift
  if [ ${#as_tester[@]} -gt 0 ]; then
    chown -R "$test_user" "build/$preset"
  fi
  "${as_tester[@]}" ctest --preset "$preset" --output-on-failure --no-tests=error "$@"
}

cmake --preset dev
cmake --build --preset dev
scripts/build-windows.sh --gtest
cmake --preset windows-tests
cmake --build --preset windows-tests
run_ctest dev -j2
# One wine prefix for the suites: they run one after the other.
run_ctest windows-tests

if [ -f fuzz/CMakeLists.txt ]; then
  cmake --preset fuzz
  cmake --build --preset fuzz
  run_ctest fuzz
fi
