#!/usr/bin/env bash
# The random run of the console (tests/app/monkey.cpp) from a build tree (build-asan by default)
# under Xvfb with the twm window manager, against a demonstration database of its own (made for
# the run in a scratch directory of the server, dropped after) while the demonstration workload
# runs on it. Its seed is printed first; OPS_MONKEY_SEED replays one, OPS_MONKEY_SECONDS sets the
# length (180 s). Fails on a crash, a sanitizer report, a hang, or a window that no longer answers.
# The console's settings, home and working directory are a temporary directory: it writes nowhere
# else. Expects the server started and the credentials loaded (scripts/test.sh does both).
# Usage: scripts/monkey.sh [tree]
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$PWD
TREE=$(cd "${1:-build-asan}" && pwd)
SECONDS_RUN=${OPS_MONKEY_SECONDS:-180}
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
. scripts/credentials.sh

# The run's own database: whatever the monkey does to it (a commit, an ended attachment) stays
# there, and the shared demonstration database is never touched.
DATA=${OPS_DATA_DIR:-/var/lib/ops7310}/monkey.$$
$SUDO mkdir -p "$DATA"
$SUDO chown firebird:firebird "$DATA"
$SUDO chmod 0775 "$DATA"
DB="localhost:$DATA/demo.fdb"
run=$(mktemp -d)
workload=""
cleanup() {
  if [ -n "$workload" ]; then
    kill -TERM "$workload" 2>/dev/null || true
    wait "$workload" 2>/dev/null || true
  fi
  echo 'drop database;' | timeout 30 isql-fb -q "$DB" >/dev/null 2>&1 || true
  $SUDO rm -rf "$DATA" "$run"
}
trap cleanup EXIT
OPS_DATA_DIR=$DATA scripts/demo-db.sh "$TREE/bin"
OPS_DEMO_DB=$DB scripts/demo-workload.sh > "$run/workload.log" 2>&1 &
workload=$!
sleep 3 # the workload's attachments are there before the first view

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$SRC/tests/sanitizers/lsan.supp:print_suppressions=0
export OPS_MONKEY_SECONDS=$SECONDS_RUN
mkdir -p "$run/home"
# Windows placed where they ask, without twm's interactive placement (which grabs the server
# until someone clicks).
printf 'RandomPlacement\nUsePPosition "on"\nNoTitleFocus\n' > "$run/twmrc"
status=0
# Files the console writes in its working directory stay in the scratch directory; a hang that
# stops even the program's own end check is ended by the time limit.
(cd "$run" && HOME=$run/home XDG_CONFIG_HOME=$run/home/config XDG_DATA_HOME=$run/home/data \
  XDG_CACHE_HOME=$run/home/cache timeout -k 10 $((SECONDS_RUN + 120)) \
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    twm -f twmrc >/dev/null 2>&1 &
    sleep 1
    QT_QPA_PLATFORM=xcb "$0"
  ' "$TREE/bin/ops_monkey") > "$run/monkey.log" 2>&1 || status=$?
cat "$run/monkey.log"
if [ "$status" -ne 0 ]; then
  echo "monkey: ended with status $status (124: no end within $((SECONDS_RUN + 120)) s)" >&2
  exit 1
fi
# A report that did not change the status (a child's, a thread's at exit) fails the run as well.
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer' \
  "$run/monkey.log"; then
  echo "monkey: sanitizer report" >&2
  exit 1
fi
grep -q "onglet répondu" "$run/monkey.log" || { echo "monkey: no end report" >&2; exit 1; }
