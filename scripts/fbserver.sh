#!/usr/bin/env bash
# Starts the local Firebird server (Debian package, no systemd) when none runs,
# and prepares a directory the server may write for the demonstration and test databases.
# Usage: fbserver.sh start | stop | status
set -euo pipefail
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

case "${1:-start}" in
start)
  if ! listening; then
    if ! pgrep -u firebird -x fbguard >/dev/null; then
      $SUDO mkdir -p /run/firebird3.0
      $SUDO chown firebird:firebird /run/firebird3.0
      $SUDO su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
    fi
    for _ in $(seq 1 100); do listening && break; sleep 0.1; done
    listening || { echo "Firebird server did not start on 127.0.0.1:3050" >&2; exit 1; }
  fi
  $SUDO mkdir -p "$DATA_DIR" "$DATA_DIR/tests"
  $SUDO chown firebird:firebird "$DATA_DIR" "$DATA_DIR/tests"
  $SUDO chmod 0775 "$DATA_DIR" "$DATA_DIR/tests"
  ;;
stop)
  GP=$(pgrep -u firebird -x fbguard || true)
  if [ -n "$GP" ]; then
    $SUDO kill -TERM $GP
    while kill -0 $GP 2>/dev/null; do sleep 0.2; done
  fi
  ;;
status)
  listening && echo running || { echo stopped; exit 1; }
  ;;
esac
