#!/usr/bin/env bash
# Converts and locks a 65,536 x 20 .xls, side by side in one run with
# LibreOffice headless converting the same file to .xlsx (its profile warmed by
# one untimed run). The runs alternate, so both see the same machine load; each
# is timed as a whole process (wall seconds, peak resident memory) by GNU time.
# Needs scripts/deps.sh bench.
# Usage: bench/convert/run.sh [FILE.xls] [REPEATS]   (BUILD_DIR: default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
file=${1:-build/bench-legacy-65536x20.xls}
repeats=${2:-3}
build=${BUILD_DIR:-build/release}
if [ ! -f "$file" ]; then
  mkdir -p "$(dirname "$file")"
  /usr/bin/python3 scripts/make-legacy-fixtures.py --bench 65536 "$file"
fi
if [ -z "${BUILD_DIR:-}" ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target convert_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench="$build/bench/convert/convert_bench"
lo() {
  soffice -env:UserInstallation="file://$work/lo-profile" --headless --convert-to xlsx --outdir "$work/lo" "$file" \
    >/dev/null 2>&1
}
lo  # warms the profile and the caches
"$bench" "$file" "$work/ours.xlsx" 1 >/dev/null

measure() {  # label command... -> appends "seconds KiB" to $work/label
  local label=$1; shift
  /usr/bin/time -f "%e %M" -a -o "$work/$label.times" "$@" >/dev/null
}
export -f lo
export work file
for _ in $(seq "$repeats"); do
  measure ours "$bench" "$file" "$work/ours.xlsx" 1
  measure lo bash -c lo
done
median() { sort -n -k"$2" "$work/$1.times" | sed -n "$(( (repeats + 1) / 2 ))p" | cut -d' ' -f"$2"; }
ours_s=$(median ours 1); lo_s=$(median lo 1)
echo "zarvane convert and lock: median $ours_s s of $repeats, peak memory $(median ours 2) KiB"
echo "LibreOffice to .xlsx:     median $lo_s s of $repeats, peak memory $(median lo 2) KiB"
echo "ratio: $(echo "scale=1; $lo_s / $ours_s" | bc)x"
"$bench" "$file" "$work/ours.xlsx" 1
