#!/usr/bin/env bash
# Builds the game and the benchmark programs and runs every benchmark on this
# machine (about twelve minutes; QUICK=1 shortens the long windows to a few
# seconds, for a smoke run). Not part of the tests.
#   bash bench/run_all.sh              build in build/ (or $BUILD_DIR)
#   QUICK=1 bash bench/run_all.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

bash "$top/scripts/deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" >/dev/null
fi
programs=()
for src in "$top"/bench/*.cpp; do
  programs+=("$(basename "$src" .cpp)")
done
cmake --build "$build" -j"$(nproc)" --target stakora "${programs[@]}" >/dev/null

wait_s=30 idle_s=10 nodes_s=65 syscall_s=20 poll_s=10 keys=1000 flood_s=20
cpu_keys=40000 idle_gap=60 idle_rounds=3
if [ "${QUICK:-0}" = 1 ]; then wait_s=3 idle_s=2 nodes_s=2 syscall_s=2 poll_s=2 keys=100 flood_s=2
  cpu_keys=2000 idle_gap=2 idle_rounds=1; fi

run() {
  echo "== $1" >&2
  "$build/bench/$1" --benchmark_counters_tabular=true "${@:2}"
  echo
}
for p in "${programs[@]}"; do
  case "$p" in
    bench_idle) echo "== $p" >&2; "$build/bench/$p" "$poll_s"; echo ;; # not a Google Benchmark program
    bench_hangup) echo "== $p" >&2; "$build/bench/$p" "$build/stakora" 20; echo ;; # plain output too
    bench_flood) echo "== $p" >&2; "$build/bench/$p" "$build/stakora" "$flood_s"; echo ;; # plain output too
    bench_wait_cpu) run "$p" --seconds="$wait_s" ;;
    bench_node) run "$p" --stakora="$build/stakora" --demo="$top/demo" \
                         --idle-seconds="$idle_s" --nodes-seconds="$nodes_s" \
                         --syscall-seconds="$syscall_s" --keys="$keys" ;;
    bench_key_path) run "$p" --stakora="$build/stakora" --demo="$top/demo" \
                             --cpu-keys="$cpu_keys" --idle-gap="$idle_gap" --idle-rounds="$idle_rounds" ;;
    *) run "$p" ;;
  esac
done
