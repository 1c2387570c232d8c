#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, two jobs). Warnings are errors when CI is set.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WERROR=OFF; [ -n "${CI:-}" ] && WERROR=ON
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DOPS_WERROR=$WERROR "${LAUNCHER[@]}" >/dev/null
ninja -C "$BUILD_DIR" -j"${JOBS:-2}" "$@"
