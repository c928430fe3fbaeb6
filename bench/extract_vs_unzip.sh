#!/usr/bin/env bash
# Whole-process comparison: a self-extracting file of about 170 MB (text and binaries) run
# unattended, against `unzip -qo` of the same archive into a fresh folder (and its removal, since
# the stub removes its folder too). Prints wall, user and system time of each, three rounds.
# Usage: bench/extract_vs_unzip.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/text" "$work/src/bin"
python3 - "$work/src/text" <<'PY'
import random, sys
random.seed(7)
words = [f"w{i}{chr(97 + i % 26)}{i * 7 % 13}" for i in range(5000)]
for i in range(20):
    with open(f"{sys.argv[1]}/doc{i}.txt", "w") as f:
        n = 0
        while n < 2_500_000:
            line = " ".join(random.choice(words) for _ in range(12)) + "\n"
            f.write(line)
            n += len(line)
PY
for f in /usr/bin/* /usr/lib/x86_64-linux-gnu/*.so*; do
  [ -f "$f" ] && cp "$f" "$work/src/bin/" 2>/dev/null || true
  [ "$(du -sm "$work/src" | cut -f1)" -ge 170 ] && break
done
(cd "$work/src" && zip -qr -6 "$work/big.zip" .)
"$build/tvse" build -o "$work/big.run" --command true --auto "$work/big.zip" > /dev/null
echo "archive: $(stat -c %s "$work/big.zip") bytes, $(du -sb "$work/src" | cut -f1) bytes unpacked"
for round in 1 2 3; do
  env -u DISPLAY /usr/bin/time -f "stub  wall %e s  user %U s  sys %S s" "$work/big.run"
  mkdir "$work/u"
  /usr/bin/time -f "unzip wall %e s  user %U s  sys %S s" \
    sh -c "unzip -qo '$work/big.zip' -d '$work/u' && rm -rf '$work/u'"
done
