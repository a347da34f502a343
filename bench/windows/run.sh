#!/usr/bin/env bash
# The Windows leg: the program end to end, the Linux build (release preset)
# beside the Windows build (windows preset) under wine, on the same workloads in
# the same run, the runs alternating:
#   - locking a large .xlsx (1,000,000 x 10, bench/locking's file);
#   - converting and locking a 65,536 x 20 .xls (bench/convert's file);
#   - locking 1,000 copies of tests/fixtures/workbook/basic.xlsx.
# Each figure is whole-process, from outside (bench/windows/time_program.py):
# wine's start is measured apart from the work, which runs from the program's
# first look at its folders to the last rename. Installs and builds what it
# misses (scripts/deps.sh, scripts/windows-deps.sh), in a wine prefix of its own.
# Usage: bench/windows/run.sh [RUNS (default 3)]
#   XLSX=FILE, XLS=FILE: other inputs for the first two.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}

scripts/deps.sh build test bench windows
scripts/windows-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zarvane >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target zarvane >/dev/null

xlsx=${XLSX:-build/release/bench-locking-data/large-1000000.xlsx}
if [ ! -f "$xlsx" ]; then
  mkdir -p "$(dirname "$xlsx")"
  echo "generating $xlsx (1,000,000 rows x 10 columns, openpyxl write-only) ..."
  /usr/bin/python3 bench/locking/make_large_xlsx.py "$xlsx" 1000000
fi
xls=${XLS:-build/bench-legacy-65536x20.xls}
if [ ! -f "$xls" ]; then
  mkdir -p "$(dirname "$xls")"
  /usr/bin/python3 scripts/make-legacy-fixtures.py --bench 65536 "$xls"
fi

# A wine prefix of its own, removed at the end; no debug output, no prompts to
# install .NET or Gecko, no menu entries. wine needs a UTF-8 locale for the
# Chinese names of the test suite; here it keeps the environment the same.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-bench-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
export LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
builds=(--build "linux=build/release/zarvane" --build "windows=wine build/windows/zarvane.exe")
bench/windows/time_program.py --runs "$runs" --input "$xlsx" --label "lock $(basename "$xlsx")" "${builds[@]}"
bench/windows/time_program.py --runs "$runs" --input "$xls" --label "convert and lock $(basename "$xls")" "${builds[@]}"
bench/windows/time_program.py --runs "$runs" --copies 1000 --input tests/fixtures/workbook/basic.xlsx \
  --label "lock basic.xlsx" "${builds[@]}"
