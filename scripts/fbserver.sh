#!/usr/bin/env bash
# Starts the local Firebird servers and prepares the directories they may write for the
# demonstration and test databases.
#   fb3 (default): the Debian 12 package's server on 127.0.0.1:3050 (no systemd), started when none runs.
#   fb4: Firebird 4 from a Debian 13 tree beside the data directory (scripts/fb4-tree.sh makes it
#        once), entered with chroot, on 127.0.0.1:3051, started and stopped by its process id.
# pause freezes the server process (SIGSTOP), so that a test can stop it while a request waits on
# it; stop ends a paused server too.
# Usage: fbserver.sh start | stop | pause | status [fb3 | fb4]
set -euo pipefail
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}
FB4_HOME=${OPS_FB4_HOME:-$DATA_DIR-fb4}
FB4_ROOT=$FB4_HOME/root
FB4_PORT=${OPS_FB4_PORT:-3051}
FB4_PID=$FB4_HOME/server.pid
SERVER=${2:-fb3}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

data_dirs() {
  for d in "$@"; do
    $SUDO mkdir -p "$d"
    $SUDO chown firebird:firebird "$d"
    $SUDO chmod 0775 "$d"
  done
}

fb4_pid() {
  local p
  p=$(cat "$FB4_PID" 2>/dev/null) || return 1
  # Only a firebird process whose root is the tree counts (a reused pid is not ours).
  [ -n "$p" ] && [ "$($SUDO readlink "/proc/$p/root" 2>/dev/null)" = "$FB4_ROOT" ] \
    && [ "$(cat "/proc/$p/comm" 2>/dev/null)" = firebird ] && echo "$p"
}

fb3_server_pid() { # the server the guardian runs (the Firebird 4 server has no guardian)
  local g
  g=$(pgrep -u firebird -x fbguard) || return 1
  pgrep -P "$g" -x firebird
}

mount_once() { # mount_once TARGET mount-arguments...
  local target=$1; shift
  $SUDO mkdir -p "$target"
  mountpoint -q "$target" || $SUDO mount "$@" "$target"
}

fb4_mounts() {
  mount_once "$FB4_ROOT/proc" -t proc proc
  mount_once "$FB4_ROOT/dev" --bind /dev
  mount_once "$FB4_ROOT/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
  # The data directory at the same path, so that a database's path is the same for both servers.
  mount_once "$FB4_ROOT$DATA_DIR" --bind "$DATA_DIR"
}

fb4_umounts() {
  for m in "$FB4_ROOT$DATA_DIR" "$FB4_ROOT/dev/shm" "$FB4_ROOT/dev" "$FB4_ROOT/proc"; do
    if mountpoint -q "$m"; then $SUDO umount "$m" || echo "fbserver: $m stays mounted (busy)" >&2; fi
  done
}

start_fb3() {
  # A server paused by a test that ended early runs again.
  SP=$(fb3_server_pid || true)
  [ -z "$SP" ] || $SUDO kill -CONT $SP
  if ! listening 3050; then
    if ! pgrep -u firebird -x fbguard >/dev/null; then
      $SUDO mkdir -p /run/firebird3.0
      $SUDO chown firebird:firebird /run/firebird3.0
      # A clean environment: the server must not inherit the caller's ISC_USER/ISC_PASSWORD.
      $SUDO env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
    fi
    for _ in $(seq 1 100); do listening 3050 && break; sleep 0.1; done
    listening 3050 || { echo "Firebird server did not start on 127.0.0.1:3050" >&2; exit 1; }
  fi
  data_dirs "$DATA_DIR" "$DATA_DIR/tests"
}

start_fb4() {
  data_dirs "$DATA_DIR" "$DATA_DIR/tests-fb4"
  local p
  if p=$(fb4_pid); then
    $SUDO kill -CONT "$p" # a server paused by a test that ended early runs again
    listening "$FB4_PORT" && return
  fi
  listening "$FB4_PORT" && { echo "fbserver: 127.0.0.1:$FB4_PORT is taken by another program" >&2; exit 1; }
  $SUDO "$(dirname "$0")/fb4-tree.sh"
  fb4_mounts
  local uid gid log=$FB4_HOME/server.out
  uid=$(id -u firebird) gid=$(id -g firebird)
  # A clean environment: no ISC_* credentials or FIREBIRD* paths of the caller reach the server.
  $SUDO env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$SUDO_SH" -c \
    'setsid chroot --userspec="$1:$2" "$3" /usr/sbin/firebird </dev/null >>"$4" 2>&1 & echo $! >"$5"' \
    sh "$uid" "$gid" "$FB4_ROOT" "$log" "$FB4_PID"
  for _ in $(seq 1 150); do listening "$FB4_PORT" && break; fb4_pid >/dev/null || break; sleep 0.1; done
  listening "$FB4_PORT" || {
    echo "Firebird 4 server did not start on 127.0.0.1:$FB4_PORT; see $FB4_ROOT/var/log/firebird/firebird4.0.log" >&2
    exit 1
  }
}

stop_fb4() {
  local p
  if p=$(fb4_pid); then
    $SUDO kill -TERM "$p"
    $SUDO kill -CONT "$p" # a paused server handles the request to end only once it runs
    # A bounded wait, then the hard way.
    for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$p" 2>/dev/null; then
      echo "fbserver: Firebird 4 server $p did not stop in 10 s; killing it" >&2
      $SUDO kill -KILL "$p"
      for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    fi
  fi
  $SUDO rm -f "$FB4_PID"
  [ ! -d "$FB4_ROOT" ] || fb4_umounts
}

SUDO_SH=/bin/sh
case "${1:-start}:$SERVER" in
start:fb3) start_fb3 ;;
start:fb4) start_fb4 ;;
stop:fb3)
  GP=$(pgrep -u firebird -x fbguard || true)
  if [ -n "$GP" ]; then
    SP=$(fb3_server_pid || true)
    $SUDO kill -TERM $GP
    [ -z "$SP" ] || $SUDO kill -CONT $SP # a paused server ends only once it runs again
    # Bounded: a guardian that does not end within 30 s is reported, not waited for forever.
    for _ in $(seq 1 150); do kill -0 $GP 2>/dev/null || break; sleep 0.2; done
    if kill -0 $GP 2>/dev/null; then echo "Firebird server did not stop within 30 s" >&2; exit 1; fi
  fi
  ;;
stop:fb4) stop_fb4 ;;
pause:fb3) SP=$(fb3_server_pid) && $SUDO kill -STOP $SP ;;
pause:fb4) SP=$(fb4_pid) && $SUDO kill -STOP "$SP" ;;
status:fb3) listening 3050 && echo running || { echo stopped; exit 1; } ;;
status:fb4) fb4_pid >/dev/null && listening "$FB4_PORT" && echo running || { echo stopped; exit 1; } ;;
*) echo "usage: fbserver.sh start | stop | pause | status [fb3 | fb4]" >&2; exit 2 ;;
esac
