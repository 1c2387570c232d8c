#!/usr/bin/env bash
# Installs every Debian package the console, its tests and its benchmarks need.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-qpa-plugins libqt6sql6-sqlite qt6-translations-l10n
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  debootstrap file
  libsmbclient-dev
  libbenchmark-dev
  xvfb xauth imagemagick xdotool twm e2fsprogs
  dpkg-dev desktop-file-utils appstream
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
