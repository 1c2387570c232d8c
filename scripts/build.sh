#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, two jobs). Warnings are errors when CI is set.
# BUILD_DIR names another tree; OPS_CMAKE_ARGS adds configure options (the sanitizer tree's).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WERROR=OFF; [ -n "${CI:-}" ] && WERROR=ON
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so that another clone of the same sources hits the cache.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DCMAKE_INSTALL_PREFIX=/usr -DOPS_WERROR=$WERROR "${LAUNCHER[@]}" ${OPS_CMAKE_ARGS:-} >/dev/null
ninja -C "$BUILD_DIR" -j"${JOBS:-2}" "$@"
