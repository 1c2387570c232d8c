#!/usr/bin/env bash
# The programs that run jobs on the worker seam, built with clang under ThreadSanitizer in
# build-tsan/ (only those targets and what they link) and run. A report that the suppressions
# (tests/sanitizers/tsan.supp: Qt's and the client library's own internals) do not cover fails
# its program, so the stage fails. The readers that split a file over two threads are in too.
# Called by scripts/test.sh after the address sanitizer stage; expects the server started and
# the credentials loaded. OPS_TSAN_EXCLUDE: a ctest -E pattern.
# tst_faults stops the server it runs against: only OPS_TSAN_FAULTS=1 adds it (a machine whose
# server is its own, never a shared one).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
programs=(tst_jobs tst_responsive tst_monitoring_live tst_monitoring_screen tst_sqlstats
          tst_sqlstats_screen tst_repair tst_popups tst_logreload tst_oldestactive tst_mainwindow
          tst_analyse_halves)
[ -n "${OPS_TSAN_FAULTS:-}" ] && programs+=(tst_faults)
# The suppressions take what Qt's threads and wait conditions do for Qt's own business: the
# project's code must use neither (std::thread, std::mutex, std::condition_variable instead).
if grep -rnE 'QThread::create|public QThread|QThreadPool|QtConcurrent|QWaitCondition|moveToThread' \
     --include='*.cpp' --include='*.h' app commands db locking logconfig maintenance monitoring station widgets tests bench; then
  echo "thread sanitizer stage: the lines above start or wait on Qt's threads; the suppressions would hide their races" >&2
  exit 1
fi
CI= BUILD_DIR=build-tsan OPS_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DOPS_TSAN=ON" scripts/build.sh "${programs[@]}"
echo "thread sanitizer build: $((SECONDS - start)) s"
# exitcode: a program with a report fails even when its checks passed.
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:exitcode=66:halt_on_error=0:second_deadlock_stack=1:history_size=4:print_suppressions=1"
# With TZ unset, glibc's tzset() frees and copies its cached zone name on every call, under a
# lock of its own the sanitizer cannot see (a report against any two threads reading the local
# time); set to the same zone it only compares.
export TZ=${TZ:-:/etc/localtime}
regex="^($(IFS='|'; echo "${programs[*]}"))\$"
t=$SECONDS
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-tsan -R "$regex" ${OPS_TSAN_EXCLUDE:+-E "$OPS_TSAN_EXCLUDE"} \
  --output-on-failure -j2 --timeout 1200 || status=$?
log=build-tsan/Testing/Temporary/LastTest.log
echo "thread sanitizer reports: $(grep -c '^WARNING: ThreadSanitizer' "$log" || true);" \
  "suppressed: $(grep -A3 'ThreadSanitizer: Matched' "$log" | grep -oE '^ *[0-9]+ +(race|deadlock):.*' | \
     awk '{n[$2]+=$1} END {for (k in n) printf "%s %d; ", k, n[k]}')"
echo "thread sanitizer suite: $((SECONDS - t)) s; stage in all: $((SECONDS - start)) s"
exit $status
