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

# wine: a prefix of its own (about 700 MB), no debug chatter, no prompts to
# install .NET or Gecko. The server starts once, persistent, before any .exe
# runs under a pipe: otherwise every test start waits for it or hangs.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# wine stores Windows file names in the host locale's character set; without a
# UTF-8 locale, Chinese and emoji names cannot be created.
export LC_ALL=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  echo "Windows leg, time per step:"
  printf '  %s\n' "${timings[@]}"
}
trap cleanup EXIT
wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
step_done "wine prefix"

ctest --preset windows -j "$(nproc)" --timeout 300
step_done "tests under wine"

version=$(sed -n 's/^project(zarvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
/usr/bin/python3 scripts/windows-e2e.py build/windows/zarvane.exe "$version"
step_done "end-to-end runs under wine"
