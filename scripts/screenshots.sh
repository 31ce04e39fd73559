#!/usr/bin/env bash
# Remakes the README's pictures (docs/*.png) from the real program: the web
# test's game in headless Chromium, with a few more pieces, its options,
# game and champions screens taken as PNGs of the page's terminal at
# 1280x800, and a phone's whole page (390x844) in a game by its touch keys.
#   bash scripts/screenshots.sh [FOLDER]      (default: docs/ of the repository)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$(realpath -m "${1:-$top/docs}")

bash "$top/scripts/deps.sh"
bash "$top/scripts/deps.sh" browser
if [ ! -f "$top/web/node_modules/.package-lock.json" ]; then
  (cd "$top/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target stakora >/dev/null

bash "$top/tests/e2e/web_game.sh" "$build/stakora" "$out"
ls -l "$out"/options.png "$out"/game.png "$out"/champions.png "$out"/phone.png
