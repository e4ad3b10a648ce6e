#!/usr/bin/env bash
# Runs every micro-benchmark, then times the whole program on generated logs of a thousand and
# of a million calls against the floor. Usage: bench/run_benchmarks.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
runs=${BENCH_RUNS:-5}
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
echo "== screen channel: pseudo-terminal against /dev/null"
"$build/bench/console_throughput"
logs="$build/logs"
mkdir -p "$logs"
for calls in 1000 1000000; do
  log="$logs/C$calls.LOG"
  [ -s "$log" ] || "$build/bench/generate_log" 1991 "$calls" >"$log"
  echo "== whole program, $calls calls"
  "$build/bench/whole_program" "$build/veldorax" "$log" "$runs"
done
echo "== whole program in a folder whose parent holds 100,000 entries"
"$build/bench/crowded_parent" "$build/veldorax" 100000
echo "== whole program in a folder five levels deep against a short folder"
"$build/bench/deep_folder" "$build/veldorax"
