#!/usr/bin/env bash
# Builds everything and runs all tests: the Linux suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests of the modules that run threads (locking,
# runner) under ThreadSanitizer, then the Windows build's suite under wine.
# Installs missing build dependencies first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh build test
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -j "$(nproc)"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan -j "$(nproc)"

# The Windows leg: the static MinGW-w64 cross-build, its tests and the program
# itself under wine.
scripts/windows-test.sh
