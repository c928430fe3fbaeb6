#!/usr/bin/env bash
# Builds everything and runs every test: once in the normal build, once under ASan and UBSan,
# then the inflate fuzzer for a short while. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
# Stub processes started by the tests run unattended unless a test gives them its own display.
unset DISPLAY
# The X11 tests start private Xvfb servers: here a missing Xvfb or X tool fails instead of skipping.
export TVSE_X11_REQUIRED=1

run_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

mkdir -p out
run_build build
echo "tvse-stub size: $(stat -c %s build/tvse-stub) bytes (budget 64036)"
[ "$(stat -c %s build/tvse-stub)" -lt 64036 ] || { echo "tvse-stub is over its size budget"; exit 1; }
run_build build-asan -DTVSE_SANITIZE=ON -DTVSE_BENCH=OFF
if [ -x scripts/fuzz.sh ]; then ./scripts/fuzz.sh; fi
echo "all tests passed"
