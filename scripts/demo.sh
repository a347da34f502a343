#!/usr/bin/env bash
# Builds the program and runs it in ./demo: it writes the example task file there
# and watches ./demo/input, writing locked workbooks to ./demo/output.
# Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build
# A build folder of its own, so the demo's settings (no tests, no benchmarks)
# never leak into build/release.
cmake --preset release -B build/demo -DZARVANE_BUILD_TESTS=OFF -DZARVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target zarvane

mkdir -p demo/input
# A couple of sample workbooks to lock, unless the folder has been used before.
if [ -z "$(ls -A demo/input)" ] && [ -d tests/fixtures/runner/demo ]; then
  cp tests/fixtures/runner/demo/* demo/input/
fi
cd demo
exec ../build/demo/zarvane
