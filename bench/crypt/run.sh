#!/usr/bin/env bash
# The key derivations against their floors (`crypt_bench keys`): the Linux
# build (libcrypto), then the Windows build under wine (nettle), each in its
# own process with its candidates alternating round by round; the figures to
# quote are the medians of the paired ratios each prints. Installs and builds
# what it misses (scripts/deps.sh, scripts/windows-deps.sh); the Windows bench
# is built in build/windows-bench, in a wine prefix of its own.
# Usage: bench/crypt/run.sh [RUNS (41)]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-41}

scripts/deps.sh build windows
scripts/windows-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target crypt_bench >/dev/null
cmake -S . -B build/windows-bench -G Ninja --toolchain cmake/toolchain-mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZARVANE_MINGW_PREFIX="$PWD/build/windows-deps/prefix" \
  -DZARVANE_BUILD_BENCH=ON -DZARVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/windows-bench --target crypt_bench >/dev/null

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-bench-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo "== Linux build"
build/release/bench/crypt/crypt_bench keys "$runs"
echo "== Windows build under wine"
wine build/windows-bench/bench/crypt/crypt_bench.exe keys "$runs"
