#!/usr/bin/env bash
# The Windows leg: cross-builds the static x86_64 zarvane.exe with MinGW-w64 and
# runs the whole test suite and the program itself under wine, in a temporary
# wine prefix that is removed at the end. Installs what it misses first.
# The executable lands at build/windows/zarvane.exe.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
step_started=$SECONDS
step_done() {
  timings+=("$(printf '%-28s %4d s' "$1" $((SECONDS - step_started)))")
  echo "windows: $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}

scripts/deps.sh windows test
step_done "packages"
scripts/windows-deps.sh
step_done "libraries (windows-deps)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
step_done "cross-build"

# wine: a prefix of its own, removed at the end.
source scripts/wine-prefix.sh
cleanup() {
  stop_wine_prefix
  echo "Windows leg, time per step:"
  printf '  %s\n' "${timings[@]}"
}
trap cleanup EXIT
start_wine_prefix
step_done "wine prefix"

ctest --preset windows -j "$(nproc)" --timeout 300
step_done "tests under wine"

version=$(sed -n 's/^project(zarvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
/usr/bin/python3 scripts/windows-e2e.py build/windows/zarvane.exe "$version"
step_done "end-to-end runs under wine"
