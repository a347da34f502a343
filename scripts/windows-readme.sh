#!/usr/bin/env bash
# Writes the README.txt of the Windows archive and package to standard output:
#   scripts/windows-readme.sh <version>
# packaging/README-windows.txt with the version filled in, as UTF-8 with a
# byte-order mark and CRLF line ends, which Notepad and every other Windows
# editor read.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: windows-readme.sh <version>" >&2; exit 2; }
printf '\xEF\xBB\xBF'
sed -e "s/@VERSION@/$1/g" -e 's/$/\r/' "$(dirname "$0")/../packaging/README-windows.txt"
