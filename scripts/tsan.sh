#!/usr/bin/env bash
# The programs that run jobs on the worker seam, built with clang under ThreadSanitizer in
# build-tsan/ (only those targets and what they link) and run. A report that the suppressions
# (tests/sanitizers/tsan.supp: Qt's and the client library's own internals) do not cover fails
# its program, so the stage fails. Called by scripts/test.sh after the address sanitizer stage;
# expects the server started and the credentials loaded. OPS_TSAN_EXCLUDE: a ctest -E pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
programs=(tst_jobs tst_responsive tst_faults tst_monitoring_live tst_monitoring_screen tst_sqlstats
          tst_sqlstats_screen tst_repair tst_popups tst_logreload tst_oldestactive tst_mainwindow)
CI= BUILD_DIR=build-tsan OPS_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DOPS_TSAN=ON" scripts/build.sh "${programs[@]}"
echo "thread sanitizer build: $((SECONDS - start)) s"
# exitcode: a program with a report fails even when its checks passed.
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:exitcode=66:halt_on_error=0:second_deadlock_stack=1:history_size=4"
regex="^($(IFS='|'; echo "${programs[*]}"))\$"
t=$SECONDS
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-tsan -R "$regex" ${OPS_TSAN_EXCLUDE:+-E "$OPS_TSAN_EXCLUDE"} \
  --output-on-failure -j2 --timeout 1200
echo "thread sanitizer suite: $((SECONDS - t)) s; stage in all: $((SECONDS - start)) s"
