#!/usr/bin/env bash
# Makes (once) the Debian 13 tree that holds the Firebird 4 server: Debian 12 has only Firebird 3,
# and Firebird 4's binaries need Debian 13's C library. The tree is kept between runs (a second
# run only adjusts it and returns). It lives beside the data directory, not in it: the data
# directory is writable by the firebird user, who could otherwise swap the tree's directories
# for links and have root mount over a place of its choosing.
# Usage: fb4-tree.sh            (called by fbserver.sh start fb4)
set -euo pipefail
DATA_DIR=${OPS_DATA_DIR:-/var/lib/ops7310}
FB4_HOME=${OPS_FB4_HOME:-$DATA_DIR-fb4}
ROOT=$FB4_HOME/root
PORT=${OPS_FB4_PORT:-3051}
READY=$ROOT/.ops7310-ready
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

mkdir -p "$FB4_HOME"
# Every directory from / to the tree's home must be root's and writable by root alone.
d=$FB4_HOME
while [ "$d" != / ]; do
  [ ! -L "$d" ] && [ "$(stat -c %u "$d")" = 0 ] && [ $((0$(stat -c %a "$d") & 022)) = 0 ] \
    || { echo "fb4-tree: $d must be a directory of root's that no one else can write" >&2; exit 1; }
  d=$(dirname "$d")
done

# Anything mounted below DIR (longest first): a tree is never deleted while one is there.
mounts_below() { awk -v d="$1" '$2 == d || index($2, d "/") == 1 { print $2 }' /proc/self/mounts | sort -r; }

# The Debian archive this machine's apt already uses (no host name is written in the project).
archive() {
  local a=""
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    a=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$a" ] && [ -r /etc/apt/sources.list ]; then
    a=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  [ -n "$a" ] || { echo "fb4-tree: no Debian archive found in the apt configuration" >&2; exit 1; }
  echo "$a"
}

make_tree() {
  local part=$ROOT.partial t0=$SECONDS
  command -v debootstrap >/dev/null || { echo "fb4-tree: debootstrap is missing (scripts/install-deps.sh)" >&2; exit 1; }
  if [ -e "$part" ]; then
    [ -z "$(mounts_below "$part")" ] || { echo "fb4-tree: something is mounted below $part; not removing it" >&2; exit 1; }
    rm -rf --one-file-system "$part"
  fi
  echo "fb4-tree: making the Debian 13 tree (a few minutes, once)"
  debootstrap --variant=minbase trixie "$part" "$(archive)" >"$FB4_HOME/debootstrap.log" 2>&1 \
    || { tail -20 "$FB4_HOME/debootstrap.log" >&2; exit 1; }
  # The package must not try to start a service inside the tree.
  printf '#!/bin/sh\nexit 101\n' >"$part/usr/sbin/policy-rc.d"
  chmod 0755 "$part/usr/sbin/policy-rc.d"
  cp /etc/hosts "$part/etc/hosts"
  mount -t proc proc "$part/proc"
  # apt pulls in the dependency debootstrap's --include leaves out (libre2).
  if ! chroot "$part" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends firebird4.0-server firebird4.0-utils >"$FB4_HOME/apt.log" 2>&1; then
    umount "$part/proc"; tail -20 "$FB4_HOME/apt.log" >&2; exit 1
  fi
  umount "$part/proc"
  chroot "$part" apt-get clean
  mv "$part" "$ROOT"
  echo "fb4-tree: tree made in $((SECONDS - t0)) s"
}

# Settings that depend on this machine; cheap, so done on every start.
adjust_tree() {
  local uid gid tuid tgid conf=$ROOT/etc/firebird/4.0
  uid=$(id -u firebird) gid=$(id -g firebird)
  cp /etc/hosts "$ROOT/etc/hosts"
  sed -i -E "s/^#?[[:space:]]*RemoteServicePort[[:space:]]*=.*/RemoteServicePort = $PORT/" "$conf/service-port.conf"
  grep -q "^RemoteServicePort = $PORT\$" "$conf/service-port.conf" || echo "RemoteServicePort = $PORT" >>"$conf/service-port.conf"
  # The tree's firebird user has other numeric ids than this machine's: the server runs with the
  # machine's ids so that it can open files in the machine's data directories.
  tuid=$(awk -F: '$1 == "firebird" { print $3 }' "$ROOT/etc/passwd")
  tgid=$(awk -F: '$1 == "firebird" { print $3 }' "$ROOT/etc/group")
  if [ "$tuid" != "$uid" ] || [ "$tgid" != "$gid" ]; then
    find "$ROOT" -xdev \( -uid "$tuid" -o -gid "$tgid" \) -print0 | while IFS= read -r -d '' f; do
      local fu fg
      fu=$(stat -c %u "$f") fg=$(stat -c %g "$f")
      [ "$fu" = "$tuid" ] && fu=$uid
      [ "$fg" = "$tgid" ] && fg=$gid
      chown -h "$fu:$fg" "$f"
    done
    sed -i -E "s/^firebird:([^:]*):$tuid:$tgid:/firebird:\\1:$uid:$gid:/" "$ROOT/etc/passwd"
    sed -i -E "s/^firebird:([^:]*):$tgid:/firebird:\\1:$gid:/" "$ROOT/etc/group"
  fi
  # The server writes its log here and exits silently when it cannot.
  # (That directory is the server's to write: never follow a link found there.)
  local log=$ROOT/var/log/firebird/firebird4.0.log
  mkdir -p "$(dirname "$log")"
  chown -h "$uid:$gid" "$(dirname "$log")"
  if [ -L "$log" ] || { [ -e "$log" ] && [ ! -f "$log" ]; }; then rm -f "$log"; fi
  [ -e "$log" ] || install -o "$uid" -g "$gid" -m 0640 /dev/null "$log"
  local lib=$ROOT/usr/lib/x86_64-linux-gnu/firebird/4.0/firebird4.0.log
  [ -e "$lib" ] || [ -L "$lib" ] || ln -s /var/log/firebird/firebird4.0.log "$lib"
}

if [ ! -e "$READY" ]; then
  [ -d "$ROOT" ] && [ -x "$ROOT/usr/sbin/firebird" ] || {
    [ ! -e "$ROOT" ] || [ -z "$(mounts_below "$ROOT")" ] || { echo "fb4-tree: $ROOT is incomplete and has mounts" >&2; exit 1; }
    [ ! -e "$ROOT" ] || rm -rf --one-file-system "$ROOT"
    make_tree
  }
  adjust_tree
  date -u +%FT%TZ >"$READY"
else
  adjust_tree
fi
