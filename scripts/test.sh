#!/usr/bin/env bash
# Builds everything and runs every test: once in the normal build, once under ASan and UBSan,
# then the inflate fuzzer for a short while. Installs what it needs first. Prints a summary of
# each step; the whole logs stay in the build folders (build*/build.log, build*/ctest.log) and
# are printed when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
# Stub processes started by the tests run unattended unless a test gives them its own display.
unset DISPLAY
# The X11 tests start private Xvfb servers: here a missing Xvfb or X tool fails instead of skipping.
export TVSE_X11_REQUIRED=1

step() {  # log, command...: runs the command into the log; on failure prints the log's end
  local log=$1; shift
  "$@" > "$log" 2>&1 || { tail -n 200 "$log"; echo "failed: $* (whole log: $log)"; exit 1; }
}

run_build() {  # dir, extra cmake args...
  local dir=$1; shift
  mkdir -p "$dir"
  echo "== $dir: configure and build"
  step "$dir/configure.log" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  step "$dir/build.log" cmake --build "$dir" -j "$jobs"
  if grep -q 'warning:' "$dir/build.log"; then
    grep 'warning:' "$dir/build.log" | sort -u
    echo "compiler warnings in $dir (see $dir/build.log)"
    exit 1
  fi
  echo "== $dir: tests"
  (cd "$dir" && step ctest.log ctest --output-on-failure -j "$jobs")
  grep -E '^(Total Test time|[0-9]+% tests passed)' "$dir/ctest.log"
}

start=$(date +%s)
run_build build
echo "tvse-stub size: $(stat -c %s build/tvse-stub) bytes (budget 64036)"
run_build build-asan -DTVSE_SANITIZE=ON -DTVSE_BENCH=OFF
echo "== fuzzer"
step build/fuzz.log ./scripts/fuzz.sh
tail -n 1 build/fuzz.log
echo "all tests passed in $(( $(date +%s) - start )) s"
