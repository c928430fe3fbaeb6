#!/usr/bin/env bash
# Builds tvse and the stub, packs examples/demo into a self-extracting file and runs it: in a real
# window when a display is there, unattended otherwise. Installs what it needs first.
# TVSE_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
build=${TVSE_BUILD_DIR:-build}
mkdir -p "$build" out
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target tvse tvse-stub

"$build/tvse" build -o out/demo-setup \
  --message "This demo extracts a few files to a temporary folder and runs a small set-up script there." \
  --about "A demonstration of the Tarvix Self-Extractor." \
  --command "sh setup.sh" \
  examples/demo
"$build/tvse" info out/demo-setup

if [ -n "${DISPLAY:-}" ]; then
  echo "Running out/demo-setup in a window: press Setup to extract and run the demo."
else
  echo "No display: running out/demo-setup unattended (its dialog takes its default button)."
fi
status=0
./out/demo-setup || status=$?
echo "demo-setup ended with status $status"
exit "$status"
