#!/usr/bin/env bash
# A thousand idle nodes (or NODES) at the options screen beside as many bare
# 18.2 Hz tick loops, over a window of WINDOW seconds (90): BM_IdleNodes of
# bench_node with that many nodes. Run by hand; it starts 2 x NODES processes
# and needs a descriptor limit above 2 x NODES.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
NODES=${NODES:-1000}
WINDOW=${WINDOW:-90}
cmake --build "$BUILD_DIR" -j8 --target stakora bench_node >/dev/null
ulimit -n "$((4 * NODES + 256))" 2>/dev/null || true
exec "$BUILD_DIR/bench/bench_node" --idle-nodes="$NODES" --nodes-seconds="$WINDOW" \
    --benchmark_filter="BM_IdleNodes/$NODES/"
