#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/deps.sh [build|test|windows|release|fuzz|bench|tidy]...   (default: build test)
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build test)

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=(cmake ninja-build g++ pkg-config zlib1g-dev libzip-dev libpugixml-dev libssl-dev libisal-dev) ;;
    test) packages+=(googletest libgtest-dev libgmock-dev python3 python3-msoffcrypto-tool python3-openpyxl
                     python3-xlrd python3-xlwt python3-olefile libapache-poi-java default-jdk-headless
                     libreoffice-calc-nogui python3-uno)
          # Node.js and npm for the npm readers (below); a Node.js of other
          # origin that brings its own npm is kept.
          command -v npm >/dev/null || packages+=(nodejs npm) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev nasm m4 wixl msitools) ;;
    release) packages+=(zip unzip dpkg-dev lintian python3-pefile wixl msitools python3-olefile) ;;
    fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;
    bench) packages+=(libbenchmark-dev libreoffice-calc-nogui gnumeric hyperfine time) ;;
    tidy) packages+=(clang-tidy-16) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

# The Windows build compiles libzip, pugixml, nettle and ISA-L from Debian's source packages,
# which needs a deb-src entry for the main archive.
need_sources=0
for group in "${groups[@]}"; do
  if [ "$group" = windows ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    need_sources=1
  fi
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# The independent readers from the npm registry (tests/locking/npm), at the
# versions its package-lock.json pins; installed again only when that changes.
npm_readers() {
  local folder stamp
  folder=$(cd "$(dirname "$0")/../tests/locking/npm" && pwd)
  stamp=$(sha256sum "$folder/package-lock.json" | cut -c1-16)
  [ "$(cat "$folder/node_modules/.zarvane-stamp" 2>/dev/null)" = "$stamp" ] && return 0
  echo "Installing the npm readers (npm ci in tests/locking/npm)"
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  echo "$stamp" >"$folder/node_modules/.zarvane-stamp"
}
wants_test=0
for group in "${groups[@]}"; do [ "$group" = test ] && wants_test=1; done

if [ ${#missing[@]} -eq 0 ] && [ "$need_sources" -eq 0 ]; then
  [ "$wants_test" -eq 0 ] || npm_readers
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps.sh: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
if [ "$need_sources" -eq 1 ]; then
  echo "Adding the Debian source archive (deb-src bookworm main)"
  # The same mirror as the release's binary packages.
  archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' |
    awk '$2 == "bookworm" && $3 == "deb" { print $1; exit }')
  [ -n "$archive" ] || { echo "deps.sh: no apt source for bookworm to add sources for" >&2; exit 1; }
  printf '%s\n' 'Types: deb-src' "URIs: $archive" 'Suites: bookworm' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    "${sudo[@]}" tee /etc/apt/sources.list.d/zarvane-deb-src.sources >/dev/null
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "$wants_test" -eq 0 ] || npm_readers
