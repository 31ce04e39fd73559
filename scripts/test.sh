#!/usr/bin/env bash
# One command from a fresh Debian machine to a tested build: installs what is
# missing, configures, builds and runs every test.
#   BUILD_DIR   where to build (default: build/ in the repository)
#   CMAKE_ARGS  extra configuration, e.g. -DSTAKORA_SANITIZE=ON
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
jobs=$(nproc)

bash "$top/scripts/deps.sh"
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
