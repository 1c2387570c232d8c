#!/usr/bin/env bash
# Creates the demonstration database (once) in the server's data directory and writes
# the connection settings file beside the executable. Needs ISC_USER/ISC_PASSWORD.
set -euo pipefail
cd "$(dirname "$0")/.."
DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}
DB="$DATA_DIR/demo.fdb"
BIN_DIR=${1:-build/bin}
if [ ! -f "$DB" ]; then
  { echo "create database 'localhost:$DB' default character set ISO8859_1;"
    cat demo/schema.sql demo/data.sql; } | isql-fb -q -b
fi
printf 'DatabaseName=localhost:%s\n# Parameter lines follow the first line.\nlc_ctype=ISO8859_1\n' "$DB" \
  > "$BIN_DIR/DatabaseOps7310.ini"
