#!/usr/bin/env bash
# Builds the libraries the Windows cross-build links statically and Debian ships
# no MinGW packages of: libzip and pugixml (from Debian's source packages) and
# GoogleTest (from the sources the googletest package installs). zlib comes
# prebuilt (libz-mingw-w64-dev); crypto is the system's CNG.
# Usage: scripts/windows-deps.sh [prefix]   (default: build/windows-deps/prefix)
# Does nothing when the prefix already holds this set of versions.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh windows test

prefix=${1:-$root/build/windows-deps/prefix}
work=$root/build/windows-deps
toolchain=$root/cmake/toolchain-mingw-w64.cmake
mkdir -p "$work" "$prefix"

# The source packages come from the release itself: the security suite serves
# no sources, so the suite is pinned.
sources=(libzip/bookworm pugixml/bookworm)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
stamp="${sources[*]} $(apt-cache showsrc libzip pugixml | awk '/^Version:/{print $2}' | tr '\n' ' ')googletest=$gtest_version"
stamp="$stamp $(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || true)"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
  echo "windows-deps: up to date in $prefix"
  exit 0
fi

jobs=${JOBS:-$(nproc)}
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DZLIB_USE_STATIC_LIBS=ON
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

cd "$work"
rm -rf src && mkdir src && cd src
apt-get source -qq "${sources[@]}" >/dev/null 2>&1 || apt-get source "${sources[@]}"
libzip_src=$(find . -maxdepth 1 -type d -name 'libzip-*' | head -n1)
pugixml_src=$(find . -maxdepth 1 -type d -name 'pugixml-*' | head -n1)
[ -n "$libzip_src" ] && [ -n "$pugixml_src" ] || { echo "windows-deps: source packages missing" >&2; exit 1; }
cd "$work"

build() {  # build <name> <source dir> <cmake options>...
  local name=$1 source=$2
  shift 2
  rm -rf "$work/build-$name"
  cmake -S "$source" -B "$work/build-$name" "${common[@]}" "$@" >"$work/$name.log" 2>&1 ||
    { tail -n 40 "$work/$name.log" >&2; return 1; }
  cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log" >&2; return 1; }
  cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log" >&2; return 1; }
  echo "windows-deps: $name installed"
}

build libzip "$work/src/$libzip_src" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
build pugixml "$work/src/$pugixml_src" -DPUGIXML_BUILD_TESTS=OFF
build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

echo "$stamp" >"$prefix/.built"
