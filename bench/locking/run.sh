#!/usr/bin/env bash
# Locking benchmark: a large .xlsx and a folder of small ones, through the
# locking function and through the real program, each beside its baseline.
# Usage: bench/locking/run.sh [build folder (default build/release)] [rows (default 1000000)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
rows="${2:-1000000}"
bench="$build/bench/locking/lock_bench"
program="$build/zarvane"
small="$root/tests/fixtures/workbook/basic.xlsx"
data="$build/bench-locking-data"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"

large="$data/large-$rows.xlsx"
if [ ! -f "$large" ]; then
  echo "generating $large ($rows rows x 10 columns, openpyxl write-only) ..."
  /usr/bin/python3 "$root/bench/locking/make_large_xlsx.py" "$large" "$rows"
fi
echo "large file: $(stat -c %s "$large") bytes"

echo "== the large file, in one process: floors (inflate + CRC of every entry with zlib, then igzip; AES over the file) vs processAndLock"
"$bench" compare "$large" "$work/compare" 3
for mode in floor floor-igzip lock plain; do
  /usr/bin/time -f "$mode: peak memory %M KB (%e s wall, %U s user)" "$bench" "$mode" "$large" "$work/$mode" >/dev/null
done

echo "== 1,000 small files, in one process"
"$bench" small "$small" "$work/small" 1000

echo "== 1,000 small files under Standard and under Agile Encryption, in one process, alternating"
"$bench" small-agile "$small" "$work/small-agile" 1000 3

# 1,000 copies of the small workbook through the program under a task whose
# fifth field is $1 (empty: none): one cycle (--once), from the program's start
# to its end. Timed from outside alone: a watcher polling the folder would take
# the cores the key workers need.
program_run() {
  rm -rf "$work/program"
  mkdir -p "$work/program/in"
  for i in $(seq 1 1000); do cp "$small" "$work/program/in/book$i.xlsx"; done
  printf 'Bench | in | out | Kite847%s\n' "${1:+ | $1}" > "$work/program/tasks.txt"
  sleep 3  # files changed within the last 2 s wait for a later cycle: let them come to rest
  (
    cd "$work/program"
    /usr/bin/time -f "program (${1:-standard}): 1000 files in %e s wall, %U s user, %S s system" \
      "$program" --once >/dev/null
    [ "$(find in -name '*.processed' | wc -l)" -eq 1000 ] || { echo "the program left sources" >&2; exit 1; }
  )
}

echo "== 1,000 small files through the program (start to end of --once), Standard and Agile alternating"
for round in 1 2 3; do
  program_run ""
  program_run agile
done
