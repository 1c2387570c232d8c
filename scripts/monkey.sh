#!/usr/bin/env bash
# The random run of the console (tests/app/monkey.cpp) from a build tree (build-asan by default)
# under Xvfb with the twm window manager, against the demonstration database while its workload
# runs. Its seed is printed first; OPS_MONKEY_SEED replays one, OPS_MONKEY_SECONDS sets the
# length (180 s). Fails on a crash, a sanitizer report, or a window that no longer answers.
# Expects the server started and the credentials loaded (scripts/test.sh does both).
set -euo pipefail
cd "$(dirname "$0")/.."
TREE=${1:-build-asan}
scripts/demo-db.sh "$TREE/bin"
run=$(mktemp -d)
scripts/demo-workload.sh > "$run/workload.log" 2>&1 &
workload=$!
trap 'kill -TERM $workload 2>/dev/null || true; wait $workload 2>/dev/null || true; rm -rf "$run"' EXIT
sleep 3 # the workload's attachments are there before the first view
# Files the console writes in its working directory stay in the scratch directory.
cd "$run"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  twm >/dev/null 2>&1 &
  sleep 1
  QT_QPA_PLATFORM=xcb "$0"
' "$OLDPWD/$TREE/bin/ops_monkey"
