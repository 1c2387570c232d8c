#!/usr/bin/env bash
# Runs each fuzz target of build-asan/ for the given number of seconds (60 by default), starting
# from its seed corpus in tests/fuzz/corpus/<name>. New inputs go to build-asan/fuzz/<name>, not
# into the repository. A crash stops the run: its input is kept as build-asan/fuzz/<name>-crash-*;
# once fixed, copy it into tests/fuzz/corpus/<name>/, where ctest replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}
for name in settings logconfig logdocument lockfile quotedlist; do
  work=build-asan/fuzz/$name
  mkdir -p "$work"
  # -rss_limit_mb: an input that makes a reader balloon counts as a finding.
  if ! build-asan/bin/fuzz_$name -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
      -artifact_prefix="build-asan/fuzz/$name-" -print_final_stats=1 \
      "$work" "tests/fuzz/corpus/$name" 2> "build-asan/fuzz/$name.log"; then
    tail -n 60 "build-asan/fuzz/$name.log"
    echo "fuzz_$name: finding, input kept as build-asan/fuzz/$name-*" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-asan/fuzz/$name.log")
  echo "fuzz_$name: ${runs:-?} inputs in ${seconds} s, no finding"
done
