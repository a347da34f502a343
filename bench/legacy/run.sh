#!/usr/bin/env bash
# Builds the release benchmark, makes the 65,536 x 20 workbook with LibreOffice
# when it is missing (scripts/deps.sh bench), and reports rows/s against xlrd
# and our peak memory.
# Usage: bench/legacy/run.sh [FILE.xls]
set -euo pipefail
cd "$(dirname "$0")/../.."
file=${1:-build/bench-legacy-65536x20.xls}
if [ ! -f "$file" ]; then
  mkdir -p "$(dirname "$file")"
  /usr/bin/python3 scripts/make-legacy-fixtures.py --bench 65536 "$file"
fi
cmake --preset release >/dev/null
cmake --build --preset release --target legacy_bench
build/release/bench/legacy/legacy_bench "$file" 5
/usr/bin/time -f "ours, one read in a fresh process: %e s, %U s user, %S s system, peak %M KiB" \
  build/release/bench/legacy/legacy_bench "$file" 1 --no-baseline >/dev/null
/usr/bin/time -f "xlrd, one read: %e s, %U s user, %S s system, peak %M KiB" \
  /usr/bin/python3 bench/legacy/xlrd_read_all.py "$file"
