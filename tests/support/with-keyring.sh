#!/usr/bin/env bash
# Runs a test in a D-Bus session of its own with a real secret service: gnome-keyring, whose
# login keyring is created in a scratch home and unlocked with a password made here. The user's
# own keyring and session are never touched.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
# The daemon goes away with the session's bus when the test ends. Not exec'd: the trap above
# must still remove the scratch home afterwards.
dbus-run-session -- bash -c '
  head -c 18 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@"
