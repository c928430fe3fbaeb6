#!/usr/bin/env bash
# Builds the decoder's fuzz target with clang (libFuzzer, ASan, UBSan) in build-fuzz and runs it
# for about a minute from the seed corpus. Exits non-zero when the fuzzer finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVSE_FUZZ=ON \
  -DTVSE_TESTS=OFF -DTVSE_BENCH=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --target fuzz_inflate -j "${FUZZ_JOBS:-2}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to a scratch folder; the seeds in fuzz/corpus are only read.
"$dir/fuzz_inflate" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/" "$work" fuzz/corpus
echo "fuzz_inflate: no fault in ${seconds}s"
