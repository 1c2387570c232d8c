#!/usr/bin/env bash
# Installs, builds, starts the local Firebird server when none runs, runs every test, builds the
# Debian package, installs it, starts the installed program and removes it again; then the same
# suite under the sanitizers and the fuzz targets (scripts/sanitize.sh; OPS_NO_SANITIZE=1 leaves
# that stage out while working).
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
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j2 --timeout 600
scripts/package.sh --check
echo "build, suite and package: $((SECONDS - start)) s"
if [ -z "${OPS_NO_SANITIZE:-}" ]; then
  scripts/sanitize.sh
fi
echo "whole run: $((SECONDS - start)) s"
