#!/usr/bin/env bash
# Builds the libraries the Windows cross-build links statically and Debian ships
# no MinGW packages of: libzip, pugixml, nettle (AES, SHA-1, SHA-512, HMAC) and
# ISA-L (Deflate) from Debian's source packages, and GoogleTest from the sources the
# googletest package installs. zlib comes prebuilt (libz-mingw-w64-dev); random
# bytes are the system's CNG.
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
sources=(libzip/bookworm pugixml/bookworm nettle/bookworm libisal/bookworm)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
stamp="${sources[*]} $(apt-cache showsrc libzip pugixml nettle libisal | awk '/^Version:/{print $2}' | tr '\n' ' ')"
stamp="${stamp}googletest=$gtest_version"
stamp="$stamp $(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || true)"
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
  echo "windows-deps: up to date in $prefix"
  exit 0
fi

jobs=${JOBS:-$(nproc)}
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DZLIB_USE_STATIC_LIBS=ON
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

report() {  # report <what>: says it is done, with the seconds since the last report
  echo "windows-deps: $1 ($((SECONDS - last)) s)"
  last=$SECONDS
}
last=$SECONDS

cd "$work"
rm -rf src && mkdir src && cd src
apt-get source -qq "${sources[@]}" >/dev/null 2>&1 || apt-get source "${sources[@]}"
libzip_src=$(find . -maxdepth 1 -type d -name 'libzip-*' | head -n1)
pugixml_src=$(find . -maxdepth 1 -type d -name 'pugixml-*' | head -n1)
nettle_src=$(find . -maxdepth 1 -type d -name 'nettle-*' | head -n1)
isal_src=$(find . -maxdepth 1 -type d -name 'libisal-*' | head -n1)
[ -n "$libzip_src" ] && [ -n "$pugixml_src" ] && [ -n "$nettle_src" ] && [ -n "$isal_src" ] ||
  { echo "windows-deps: source packages missing" >&2; exit 1; }
report "sources fetched"
cd "$work"

logged() {  # logged <name> <command>...: output to <name>.log, its tail on failure
  local name=$1
  shift
  "$@" >>"$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log" >&2; return 1; }
}

build() {  # build <name> <source dir> <cmake options>...: a CMake project
  local name=$1 source=$2
  shift 2
  rm -rf "$work/build-$name" "$work/$name.log"
  logged "$name" cmake -S "$source" -B "$work/build-$name" "${common[@]}" "$@"
  logged "$name" cmake --build "$work/build-$name" -j "$jobs"
  logged "$name" cmake --install "$work/build-$name"
  report "$name installed"
}

build libzip "$work/src/$libzip_src" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
build pugixml "$work/src/$pugixml_src" -DPUGIXML_BUILD_TESTS=OFF
build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# nettle: libnettle alone (no public-key half, so no GMP), with its x86_64
# assembly, fat: the SHA and AES instructions are picked at run time.
cd "$work/src/$nettle_src"
rm -f "$work/nettle.log"
logged nettle ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
  --enable-static --disable-shared --enable-fat --disable-public-key --disable-openssl --disable-documentation
logged nettle make -j "$jobs" libnettle.a
# install-static would regenerate config.h.in (autoheader), so the library is
# copied by hand.
logged nettle make install-headers
mkdir -p "$prefix/lib"
install -m 644 libnettle.a "$prefix/lib/"
report "nettle installed"

# ISA-L: its own makefile's MinGW target, with nasm; only the units the program
# uses (igzip and crc). Installed as the Debian package lays it out: the library,
# headers under include/isa-l.
cd "$work/src/$isal_src"
rm -f "$work/isal.log"
logged isal make -f Makefile.unx -j "$jobs" arch=mingw host_cpu=x86_64 CC=x86_64-w64-mingw32-gcc-posix AS=nasm \
  units="igzip crc" lib
mkdir -p "$prefix/lib" "$prefix/include/isa-l"
install -m 644 bin/isa-l.a "$prefix/lib/libisal.a"
install -m 644 include/igzip_lib.h include/crc.h include/crc64.h include/types.h "$prefix/include/isa-l/"
report "isa-l installed"
cd "$work"

echo "$stamp" >"$prefix/.built"
