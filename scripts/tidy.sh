#!/usr/bin/env bash
# Holds the code to .clang-tidy: every file of src/ and tests/ through the debug
# build's compile database, and the files only the Windows build compiles
# (*_win32.cpp, the CNG backend) through the cross-build's, with clang told the
# MinGW target and g++'s C++ headers (clang would look for its own). Prints the
# findings and exits with 1 when there is one. Installs what it misses first.
# Usage: scripts/tidy.sh [-j JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "${1:-}" = -j ] && jobs=$2

scripts/deps.sh build test windows tidy
scripts/windows-deps.sh
cmake --preset debug >/dev/null
cmake --preset windows >/dev/null

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
run-clang-tidy-16 -p build/debug -j "$jobs" -quiet "$PWD/(src|tests)/.*\.cpp" >"$findings" 2>/dev/null || true
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
windows_only=$(comm -23 \
  <(sed -n 's/.*"file": "\(.*\.cpp\)".*/\1/p' build/windows/compile_commands.json | sort -u) \
  <(sed -n 's/.*"file": "\(.*\.cpp\)".*/\1/p' build/debug/compile_commands.json | sort -u))
for file in $windows_only; do
  clang-tidy-16 -p build/windows -quiet --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ \
    --extra-arg="-isystem$gcc_dir/include/c++" --extra-arg="-isystem$gcc_dir/include/c++/x86_64-w64-mingw32" \
    --extra-arg="-isystem$gcc_dir/include/c++/backward" "$file" 2>/dev/null >>"$findings" || true
done
# Each finding once (a header's comes through every file that includes it).
unique=$(grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' "$findings" | sort -u | sed "s|^$PWD/||" || true)
[ -z "$unique" ] || echo "$unique"
count=$(grep -c . <<<"$unique" || true)
echo "tidy: $count findings in $(wc -w <<<"$windows_only") Windows-only files and the debug build's sources"
[ "$count" -eq 0 ]
