#!/usr/bin/env bash
# Installs, builds, starts the local server with the demonstration database and starts the console.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
scripts/fbserver.sh start
. scripts/credentials.sh
scripts/demo-db.sh build/bin
RUN_DIR=build/demo-run
mkdir -p "$RUN_DIR"
cp demo/AppLogger.xml "$RUN_DIR/" 2>/dev/null || true
WORKLOAD_PID=""
if [ -x scripts/demo-workload.sh ]; then
  scripts/demo-workload.sh & WORKLOAD_PID=$!
fi
trap '[ -n "$WORKLOAD_PID" ] && kill -- $WORKLOAD_PID 2>/dev/null || true' EXIT
cd "$RUN_DIR"
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a ../bin/Ops7310 "$@"
else
  ../bin/Ops7310 "$@"
fi
