#!/usr/bin/env bash
# Installs, builds, starts the local Firebird server when none runs, runs every test, runs the
# tests that talk to a server again against the Firebird 4 server (scripts/fbserver.sh start fb4;
# its tree is made once and kept under the data directory), builds the Debian package, installs
# it, starts the installed program and removes it again; then, under the address sanitizer, the
# leak detector's check and the random run of the console (scripts/sanitize.sh; OPS_SANITIZE_ALL=1
# adds the whole suite and the fuzz targets there; OPS_NO_SANITIZE=1 leaves that stage out),
# and the programs that run jobs under the thread sanitizer (scripts/tsan.sh; OPS_NO_TSAN=1).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh
scripts/build.sh
scripts/fbserver.sh start
. scripts/credentials.sh
export OPS_TEST_DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}/tests
export OPS_TEST_FB_HOST=localhost
# Widget tests use the offscreen platform; the few that need a real window get Xvfb.
t=$SECONDS
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2 --timeout 600
echo "suite against Firebird 3: $((SECONDS - t)) s"
# The tests that talk to a server (label "server") once more against Firebird 4, in a subshell
# so that its credentials and scratch directory go no further. tst_faults stops and restarts the
# Firebird 3 server: it runs in the first pass only.
t=$SECONDS
scripts/fbserver.sh start fb4
echo "Firebird 4 server ready: $((SECONDS - t)) s"
(
  . scripts/credentials-fb4.sh
  export OPS_TEST_DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}/tests-fb4 OPS_TEST_FB_HOST=localhost/3051
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2 --timeout 600 \
    -L server -E '^tst_faults$'
)
echo "suite against Firebird 4: $((SECONDS - t)) s"
scripts/package.sh --check
echo "build, suite and package: $((SECONDS - start)) s"
if [ -z "${OPS_NO_SANITIZE:-}" ]; then
  scripts/sanitize.sh
fi
# The programs that run jobs, under the thread sanitizer (OPS_NO_TSAN=1 leaves it out).
if [ -z "${OPS_NO_TSAN:-}" ]; then
  scripts/tsan.sh
fi
echo "whole run: $((SECONDS - start)) s"
