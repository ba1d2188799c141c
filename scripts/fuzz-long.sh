#!/usr/bin/env bash
# Runs every fuzz harness for SECONDS (default 300) on a new seed, two at a time, each with a
# work corpus of its own under build/fuzz-long/<name>/, where crash inputs land too. Needs the
# fuzz preset built (scripts/test.sh builds it). Exits non-zero if any harness failed.
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_SECONDS=${1:-300}
export FUZZ_ROOT=$PWD

fuzz_one() {
  local harness=$1
  local work=$FUZZ_ROOT/build/fuzz-long/$harness
  local seeds=$FUZZ_ROOT/fuzz/corpus/$harness
  mkdir -p "$work/corpus"
  [ -d "$seeds" ] || seeds=
  if (cd "$work" && "$FUZZ_ROOT/build/fuzz/fuzz/${harness}_fuzzer" -max_total_time="$FUZZ_SECONDS" \
        -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
        corpus $seeds > log.txt 2>&1); then
    echo "$harness: passed, $(grep -o 'number_of_executed_units: [0-9]*' "$work/log.txt" | cut -d' ' -f2) runs"
  else
    echo "$harness: FAILED, see $work/log.txt"
    return 1
  fi
}
export -f fuzz_one

for f in build/fuzz/fuzz/*_fuzzer; do basename "$f" _fuzzer; done |
  xargs -P2 -I{} bash -c 'fuzz_one {}'
