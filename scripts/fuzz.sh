#!/usr/bin/env bash
# Builds the fuzz targets (the `fuzz` preset: clang, libFuzzer, ASan/UBSan) and
# runs each of them for SECONDS (default 600), one after the other.
#
# Usage: scripts/fuzz.sh [--without-office] [SECONDS]
#
# Seeds: fuzz/make-seeds.py, from the test fixtures and workbooks written by
# xlwt and openpyxl, and by LibreOffice and gnumeric where they are installed
# (not with --without-office); made again when a fixture or generator changed.
# Everything lives in build/fuzzing/: seeds/, the corpus each target has grown
# over all runs (corpus/<target>, kept between runs), logs/, and findings/, one
# folder for the inputs that crashed, leaked, hung or ran out of memory, named
# <target>-crash-..., -leak-, -timeout-, -oom-. A finding stays there until it
# is removed (made into a test first). FUZZ_JOBS (default 1) runs that many
# fuzzing processes per target; FUZZ_TARGETS (names, separated by spaces) runs
# those targets alone. The last line counts the findings; the exit
# status is 1 when there are any. Installs the packages it misses.
set -euo pipefail
cd "$(dirname "$0")/.."

office=1
if [ "${1:-}" = --without-office ]; then
  office=0
  shift
fi
seconds=${1:-600}
jobs=${FUZZ_JOBS:-1}
case "$seconds$jobs" in *[!0-9]*) echo "usage: scripts/fuzz.sh [--without-office] [SECONDS]" >&2; exit 2 ;; esac

scripts/deps.sh build test fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers -j "$(nproc)"

work=build/fuzzing
mkdir -p "$work/corpus" "$work/findings" "$work/logs"
# Seeds are made again only when what they are made from changed, or the
# office programs may now add theirs (a LibreOffice start takes a minute or two).
stamp="$work/seeds/.made"
if [ "$office" -eq 1 ] && ! [ -e "$work/seeds/.office" ]; then rm -f "$stamp"; fi
if ! [ -e "$stamp" ] || [ -n "$(find tests/fixtures fuzz/make-seeds.py scripts/make-legacy-fixtures.py \
                                  -newer "$stamp" -print -quit)" ]; then
  echo "Making the seed corpus"
  if [ "$office" -eq 1 ]; then
    /usr/bin/python3 fuzz/make-seeds.py "$work/seeds"
    touch "$work/seeds/.office"
  else
    /usr/bin/python3 fuzz/make-seeds.py "$work/seeds" --without-office
    rm -f "$work/seeds/.office"
  fi
  touch "$stamp"
fi

count_findings() {
  find "$work/findings" -maxdepth 1 -type f \
    \( -name '*crash-*' -o -name '*leak-*' -o -name '*timeout-*' -o -name '*oom-*' \) | wc -l
}

# Reports name functions and lines only with a symbolizer the sanitizers find.
symbolizer=$(command -v llvm-symbolizer-16 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi

mapfile -t targets < <(find build/fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -name '*_fuzz' -perm -u+x | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets built" >&2; exit 1; }
if [ -n "${FUZZ_TARGETS:-}" ]; then
  chosen=()
  for name in $FUZZ_TARGETS; do
    found=""
    for binary in "${targets[@]}"; do [ "$(basename "$binary")" = "$name" ] && found=$binary; done
    [ -n "$found" ] || { echo "fuzz.sh: no fuzz target $name" >&2; exit 2; }
    chosen+=("$found")
  done
  targets=("${chosen[@]}")
fi
for binary in "${targets[@]}"; do
  target=$(basename "$binary")
  mkdir -p "$work/corpus/$target" "$work/seeds/$target"
  before=$(count_findings)
  echo "Fuzzing $target for $seconds s"
  # Fork mode goes on after a finding, so one run reports all it meets. The
  # program must neither hang nor take memory without bound on any input.
  "$binary" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -artifact_prefix="$work/findings/$target-" \
    "$work/corpus/$target" "$work/seeds/$target" >"$work/logs/$target.log" 2>&1 || true
  runs=$(grep -oE '^#[0-9]+' "$work/logs/$target.log" | tail -n 1 | tr -d '#')
  echo "  $target: ${runs:-0} runs, corpus $(find "$work/corpus/$target" -type f | wc -l) inputs," \
    "$(($(count_findings) - before)) new findings (log: $work/logs/$target.log)"
done

findings=$(count_findings)
echo "fuzz: $findings findings in $work/findings"
[ "$findings" -eq 0 ]
