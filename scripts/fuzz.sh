#!/usr/bin/env bash
# Builds the decoders' fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz and runs
# them: the archive decoder for about a minute from its seed corpus, the front's image decoder
# for half that. Exits non-zero when a fuzzer finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVSE_FUZZ=ON \
  -DTVSE_TESTS=OFF -DTVSE_BENCH=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" --target fuzz_inflate fuzz_unpack -j "${FUZZ_JOBS:-2}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to a scratch folder; the seeds in fuzz/corpus are only read.
"$dir/fuzz_inflate" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/" "$work" fuzz/corpus
mkdir "$work/unpack"
# A seed: a real stream as the image compressor makes it (its first byte gives 16 KiB of room).
python3 -c 'import sys; sys.path.insert(0, "tools"); import genimage
sys.stdout.buffer.write(b"\x40" + genimage.pack(open("README.md", "rb").read()[:4000]))' > "$work/unpack/seed"
"$dir/fuzz_unpack" -max_total_time=$((seconds / 2)) -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/" "$work/unpack"
echo "fuzz_inflate: no fault in ${seconds}s; fuzz_unpack: no fault in $((seconds / 2))s"
