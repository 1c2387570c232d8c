#!/usr/bin/env bash
# The whole suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (leak detection on) in build-asan/, then each fuzz target of the file readers for FUZZ_SECONDS
# (60 by default). Any finding in the project's code fails the run. Called by scripts/test.sh
# after the normal suite; expects the server started and the credentials loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
# Warnings are held to -Werror by the normal tree; this one looks for findings at run time.
CI= BUILD_DIR=build-asan OPS_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DOPS_FUZZ=ON" scripts/build.sh
echo "sanitizer build: $((SECONDS - start)) s"

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only third-party libraries are suppressed; see the comments in the file.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
t=$SECONDS
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j2 --timeout 900
echo "sanitizer suite: $((SECONDS - t)) s"

t=$SECONDS
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "fuzzers: $((SECONDS - t)) s; sanitizer stage in all: $((SECONDS - start)) s"
