#!/usr/bin/env bash
# Refreshes docs/screenshots/ from the screenshot tests: each picture is the console's window
# (or tab) as the test grabbed it, nothing around it. Needs a built tree and the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/fbserver.sh start
. scripts/credentials.sh
export OPS_TEST_DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}/tests OPS_TEST_FB_HOST=localhost
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
export OPS_SCREENSHOT_DIR=$out
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure \
  -R '^tst_(monitoring_screen|sqlstats_screen|eventsscreen|locktabscreen|applogger_screen|screens|analyse_live)$' >/dev/null
for tab in monitoring sqlstats events lock; do cp "$out/$tab-tab.png" "docs/screenshots/$tab.png"; done
cp build/tests/logconfig/applogger-tab.png docs/screenshots/applogger.png
cp build/bin/screenshots/dbrepair.png build/bin/screenshots/dbstats.png docs/screenshots/
for shot in dbstats-tables dbstats-alertes fbtrace-analyse; do cp "$out/$shot.png" docs/screenshots/; done
