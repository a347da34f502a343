#!/usr/bin/env bash
# Builds the Windows Installer package from packaging/zarvane.wxs with wixl,
# the one way scripts/release.sh and scripts/windows-e2e.py (run msi) make it:
#   scripts/make-msi.sh <zarvane.exe> <version> <output.msi>
# It holds the given zarvane.exe and README.txt (scripts/windows-readme.sh for
# that version). The product code is derived from the version (a new one for
# each version, the same for the same one), the package code from the
# package's contents; the files' and the summary's times are SOURCE_DATE_EPOCH
# (else now), so that the same inputs give the same bytes.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: make-msi.sh <zarvane.exe> <version> <output.msi>" >&2; exit 2; }
exe=$1 version=$2 output=$3
root=$(cd "$(dirname "$0")/.." && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}

stage=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/zarvane.exe"
"$root/scripts/windows-readme.sh" "$version" >"$stage/README.txt"
touch -d "@$epoch" "$stage/zarvane.exe" "$stage/README.txt"

# The product code: a name-based UUID of the version under the upgrade code.
# The package code: one of everything that goes into the package.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' "$root/packaging/zarvane.wxs")
[ -n "$upgrade_code" ] || { echo "make-msi: no UpgradeCode in packaging/zarvane.wxs" >&2; exit 1; }
contents=$(cat "$stage/zarvane.exe" "$stage/README.txt" "$root/packaging/zarvane.wxs" | sha256sum | cut -c1-64)
read -r product_code package_code < <(/usr/bin/python3 -c '
import sys, uuid
upgrade, version, contents = sys.argv[1:]
space = uuid.UUID(upgrade)
print(str(uuid.uuid5(space, "product " + version)).upper(), str(uuid.uuid5(space, "package " + contents)).upper())
' "$upgrade_code" "$version" "$version $contents")

unsealed=$stage/zarvane.msi
# wixl takes the files' paths as relative to where it runs.
(cd "$stage" && wixl -a x64 -D Version="$version" -D ProductCode="$product_code" -D SourceDir=. -o "$unsealed" \
  "$root/packaging/zarvane.wxs")
# wixl knows no rollback custom actions: the one that removes the service again
# when an installation fails after registering it is made one here
# (msidbCustomActionTypeInScript | Rollback | NoImpersonate, an installed .exe,
# its exit code ignored).
msibuild "$unsealed" -q "UPDATE \`CustomAction\` SET \`Type\` = 3410 WHERE \`Action\` = 'UndoInstallService'"

# The summary: wixl writes a random package code and the time of the build;
# both are put in place, same sizes, in the summary's own bytes.
/usr/bin/python3 - "$unsealed" "$package_code" "$epoch" <<'EOF'
import struct
import sys

import olefile

path, package_code, epoch = sys.argv[1], "{" + sys.argv[2] + "}", int(sys.argv[3])
VT_LPSTR, VT_FILETIME = 30, 64
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
filetime = (epoch + 11644473600) * 10_000_000
with olefile.OleFileIO(path, write_mode=True) as ole:
    name = "\x05SummaryInformation"
    data = bytearray(ole.openstream(name).read())
    section = struct.unpack_from("<I", data, 44)[0]
    count = struct.unpack_from("<I", data, section + 4)[0]
    done = set()
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        at = section + offset
        kind = struct.unpack_from("<I", data, at)[0]
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            length = struct.unpack_from("<I", data, at + 4)[0]
            value = package_code.encode("ascii") + b"\0"
            if length != len(value):
                sys.exit(f"make-msi: the package code takes {length} bytes in the summary, not {len(value)}")
            data[at + 8:at + 8 + length] = value
            done.add(pid)
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and kind == VT_FILETIME:
            struct.pack_into("<Q", data, at + 4, filetime)
            done.add(pid)
    if done != {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}:
        sys.exit(f"make-msi: the summary lacks properties {sorted({9, 12, 13} - done)}")
    ole.write_stream(name, bytes(data))
EOF
touch -d "@$epoch" "$unsealed"
mv "$unsealed" "$output"
