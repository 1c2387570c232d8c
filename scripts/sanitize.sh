#!/usr/bin/env bash
# The address and undefined-behaviour sanitizer stage (clang, leak detection on) in build-asan/:
# builds only the leak detector's check (tst_leakprobe: a forgotten attachment must be reported,
# the same program releasing everything must not) and the random run of the console
# (scripts/monkey.sh), and runs both. OPS_SANITIZE_ALL=1 builds and runs the whole suite there
# too, then each fuzz target of the file readers for FUZZ_SECONDS (60 by default).
# Any finding in the project's code fails the run. Called by scripts/test.sh after the normal
# suite; expects the server started and the credentials loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
TARGETS=(tst_leakprobe ops_monkey)
[ -n "${OPS_SANITIZE_ALL:-}" ] && TARGETS=()
# Warnings are held to -Werror by the normal tree; this one looks for findings at run time.
CI= BUILD_DIR=build-asan OPS_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DOPS_FUZZ=ON" scripts/build.sh "${TARGETS[@]}"
echo "sanitizer build: $((SECONDS - start)) s"

# The slow unwinder at each allocation: a leak's stack then reaches past the libraries built
# without frame pointers (D-Bus, the client library) to the code that called them, which the
# suppressions need to tell a library's own memory from a handle the console forgot.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only third-party libraries' own allocations are suppressed; see the comments in the file.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
t=$SECONDS
if [ -n "${OPS_SANITIZE_ALL:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j2 --timeout 900
else
  ctest --test-dir build-asan --output-on-failure -R '^tst_leakprobe'
fi
echo "sanitizer tests: $((SECONDS - t)) s"

t=$SECONDS
scripts/monkey.sh build-asan
echo "random run: $((SECONDS - t)) s"

if [ -n "${OPS_SANITIZE_ALL:-}" ]; then
  t=$SECONDS
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
  echo "fuzzers: $((SECONDS - t)) s"
fi
echo "sanitizer stage in all: $((SECONDS - start)) s"
