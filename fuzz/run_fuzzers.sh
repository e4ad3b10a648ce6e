#!/usr/bin/env bash
# Builds the fuzz targets with clang 14 in build-fuzz and runs each fuzz/*_fuzz target on its
# seed corpus fuzz/corpus/<target>/ for an equal share of FUZZ_SECONDS_TOTAL (600 when unset).
# New corpus entries go to build-fuzz/corpus/<target>/ and any crashing input to
# build-fuzz/artifacts/, so the source tree is left as it is. Fails when any target finds a
# fault. Needs no terminal: standard input is never read.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
total=${FUZZ_SECONDS_TOTAL:-600}

CXX=${FUZZ_CXX:-clang++-14} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELDORAX_FUZZ=ON -DBUILD_TESTING=OFF -DVELDORAX_BENCH=OFF </dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" </dev/null

targets=()
for source in fuzz/*_fuzz.cc; do
  [ -e "$source" ] && targets+=("$(basename "$source" .cc)")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
seconds=$((total / ${#targets[@]}))
((seconds >= 1)) || seconds=1

mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  seed="fuzz/corpus/$target"
  mkdir -p "$work" "$seed"
  echo "== $target: $seconds s"
  if ! ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
       UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
       "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$work" "$seed" </dev/null; then
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "== fuzzing found nothing"
