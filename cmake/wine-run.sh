#!/usr/bin/env bash
# Runs one Windows test program under wine, for CTest and for test discovery.
# Now and then wine fails to start a program at all: it exits at once with an
# error code and prints nothing, before the program's first line (every test
# program prints as it starts). Such a start is tried again, up to three times
# in all, and said so on stderr. A program that printed anything keeps its exit
# code: a test that started and failed is never run a second time.
set -u
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/zarvane-wine-run.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/zarvane-wine-run.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    cat "$out"
    cat "$err" >&2
    exit "$rc"
  fi
  echo "wine-run: $(basename "$1") did not start (exit $rc, nothing printed), attempt $attempt of 3" >&2
done
exit "$rc"
