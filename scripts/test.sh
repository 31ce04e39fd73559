#!/usr/bin/env bash
# One command from a fresh Debian machine to a tested build: installs what is
# missing (the browser test's Chromium, websockify and xterm.js, the league
# test's binkd too),
# configures, builds and runs every test.
#   BUILD_DIR   where to build (default: build/ in the repository)
#   CMAKE_ARGS  extra configuration, e.g. -DSTAKORA_SANITIZE=ON
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
jobs=$(nproc)

bash "$top/scripts/deps.sh"
# Without them the browser test says so and is skipped; the rest still runs.
if bash "$top/scripts/deps.sh" browser; then
  lock=$top/web/package-lock.json installed=$top/web/node_modules/.package-lock.json
  if [ ! -f "$installed" ] || [ "$lock" -nt "$installed" ]; then
    (cd "$top/web" && npm ci --no-audit --no-fund --loglevel=error) ||
      echo "test.sh: npm ci in web/ failed; the browser test will be skipped" >&2
  fi
else
  echo "test.sh: the browser test's packages could not be installed; it will be skipped" >&2
fi
bash "$top/scripts/deps.sh" league ||
  echo "test.sh: binkd could not be installed; the league's mailer test will be skipped" >&2
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
