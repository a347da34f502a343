#!/usr/bin/env bash
# Checks the release files that scripts/release.sh wrote into dist/, as their
# users receive them:
#   the archive: exactly zarvane.exe, README.txt and SHA256SUMS, the sums
#     right, the version resource read by an independent reader (pefile); under
#     wine the archive's zarvane.exe answers its flags and locks a workbook
#     with --once, with the exit codes of a damaged workbook and of no task
#     file (scripts/windows-e2e.py flags once), msoffcrypto-tool and openpyxl
#     read the output back;
#   the Windows Installer package: its tables read by msiinfo (the version,
#     the files, the custom actions that register and remove the service and
#     their places, the service control), its files the archive's, the same
#     bytes when built again from the archive's zarvane.exe; under wine
#     installed, installed again, upgraded and removed (scripts/windows-e2e.py
#     msi);
#   the package: its fields and contents listed and checked (owners, modes,
#     dependencies), lintian finds nothing to warn about, and its program,
#     unpacked (not installed), answers --version;
#   dist's SHA256SUMS: the three files.
# Installs what it misses first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows test release
version=$(sed -n 's/^project(zarvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file=dist/zarvane-$version-windows-x64.zip
msi_file=dist/zarvane-$version-x64.msi
deb_file=dist/zarvane_${version}_amd64.deb
for file in "$zip_file" "$msi_file" "$deb_file"; do
  [ -f "$file" ] || { echo "release-check: $file is missing: run scripts/release.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zarvane-release-check.XXXXXX")
source scripts/wine-prefix.sh
cleanup() {
  stop_wine_prefix
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
passes=0
result() {  # result <what> <command>...: runs a check and says how it went
  local what=$1
  shift
  if "$@"; then
    echo "release-check: $what: ok"
    passes=$((passes + 1))
  else
    echo "release-check: $what: FAILED"
    failures=$((failures + 1))
  fi
}

# --- The Windows archive --------------------------------------------------------
unzip -q "$zip_file" -d "$work/zip"
archive_files() { [ "$(cd "$work/zip" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')" = \
  "README.txt SHA256SUMS zarvane.exe " ]; }
result "archive holds zarvane.exe, README.txt, SHA256SUMS" archive_files
result "archive's SHA256SUMS" bash -c "cd '$work/zip' && sha256sum --quiet --strict -c SHA256SUMS"
readme() {
  local text=$work/zip/README.txt
  [ "$(head -c 3 "$text")" = $'\xEF\xBB\xBF' ] && grep -q "zarvane $version for Windows" "$text" &&
    grep -q '快速上手' "$text" && grep -q -- '--install-service' "$text" &&
    [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ]
}
result "README.txt: UTF-8 with BOM, CRLF, English and Chinese, version $version" readme
version_resource() {
  /usr/bin/python3 - "$work/zip/zarvane.exe" "$version" <<'EOF'
import sys

import pefile

path, version = sys.argv[1], sys.argv[2]
pe = pefile.PE(path)
strings = {}
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
fixed = pe.VS_FIXEDFILEINFO[0]
numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
expected = [int(part) for part in version.split(".")] + [0]
print(f"  {strings}, file version {numbers}")
ok = (strings.get("ProductName") == "zarvane" and strings.get("ProductVersion") == version
      and strings.get("FileVersion") == version and strings.get("FileDescription")
      and strings.get("OriginalFilename") == "zarvane.exe" and numbers == expected)
sys.exit(0 if ok else 1)
EOF
}
result "zarvane.exe's version resource (pefile)" version_resource

start_wine_prefix
result "zarvane.exe under wine: flags, a workbook locked with --once" \
  /usr/bin/python3 scripts/windows-e2e.py "$work/zip/zarvane.exe" "$version" flags once

# --- The Windows Installer package ----------------------------------------------
table() { msiinfo export "$msi_file" "$1" | tr -d '\r' | tail -n +4; }  # its rows, tab-separated
row() {  # row <table> <row>: the table holds that row exactly (its first column left out with -k)
  local cut=(cat)
  [ "$1" = -k ] && { cut=(cut -f2-); shift; }
  table "$1" | "${cut[@]}" | grep -qxF -e "$2" || { echo "  $1 lacks: $2"; table "$1" | sed 's/^/    /'; return 1; }
}
msi_tables() {
  msiinfo suminfo "$msi_file" | sed 's/^/  /'
  msiinfo suminfo "$msi_file" | grep -qx 'Template: x64;1033' &&
    row Property $'ProductVersion\t'"$version" && row Property $'ProductName\tzarvane' &&
    row Property $'UpgradeCode\t{ED41F8FA-BC4F-4E28-9C39-D8BF8A544FE1}' &&
    [ "$(table File | cut -f1-3 | sort | tr '\t\n' ' |')" = "README.txt Readme README.txt|zarvane.exe Program zarvane.exe|" ] &&
    row Directory $'INSTALLDIR\tProgramFiles64Folder\tzarvane' &&
    row Directory $'WORKFOLDER\tCommonAppDataFolder\tzarvane' &&
    row AppSearch $'WORKFOLDER\tRememberedWorkFolder' &&
    row AppSearch $'LANGUAGE\tRememberedLanguage' &&
    row -k Registry $'2\tSoftware\\zarvane\tWorkFolder\t[WORKFOLDER]\tWorkFolder' &&
    row -k Registry $'2\tSoftware\\zarvane\tLanguage\t[LANGUAGE]\tWorkFolder' &&
    # An installed .exe (18), deferred (1024), as LocalSystem (2048); the
    # removal's exit code ignored (64), the rollback's (256) too.
    row CustomAction $'InstallService\t3090\tzarvane.exe\t--install-service --folder "[WORKFOLDER]\\" --lang "[LANGUAGE]"\t' &&
    row CustomAction $'UninstallService\t3154\tzarvane.exe\t--uninstall-service\t' &&
    row CustomAction $'ReplaceService\t3154\tzarvane.exe\t--uninstall-service\t' &&
    row CustomAction $'UndoInstallService\t3410\tzarvane.exe\t--uninstall-service\t' &&
    # Started on installation (1), stopped on installation (2) and removal (32), waited for.
    row ServiceControl $'zarvane\tzarvane\t35\t\t1\tWorkFolder' &&
    table InstallExecuteSequence | /usr/bin/python3 -c '
import sys

sequence = {action: (condition, int(number)) for action, condition, number in
            (line.rstrip("\n").split("\t") for line in sys.stdin)}
at = {action: number for action, (_, number) in sequence.items()}
print("  " + ", ".join(f"{action} {number}" for action, number in sorted(at.items(), key=lambda item: item[1])))
install, undo, remove = sequence["InstallService"], sequence["UndoInstallService"], sequence["UninstallService"]
replace = sequence["ReplaceService"]
ok = (at["InstallFiles"] < replace[1] < undo[1] < install[1] < at["StartServices"]
      and at["StopServices"] < remove[1] < at["RemoveFiles"]
      and at["InstallValidate"] < at["RemoveExistingProducts"] < at["InstallInitialize"]
      and max(at["KeepGivenWorkFolder"], at["KeepGivenLanguage"]) < at["AppSearch"]
      < min(at["UseGivenWorkFolder"], at["UseGivenLanguage"]) < at["DefaultLanguage"] < at["CostFinalize"]
      and sequence["DefaultLanguage"][0] == "NOT LANGUAGE"
      and install[0] == undo[0] == replace[0] == "NOT Installed AND NOT REMOVE~=\"ALL\"" and remove[0] == "REMOVE~=\"ALL\"")
sys.exit(0 if ok else 1)
'
}
result "the installer's tables (msiinfo)" msi_tables
msiextract -C "$work/msi" "$msi_file" >/dev/null
msi_files() {
  # msiextract lays the files out under their folder's own name.
  local folder="$work/msi/zarvane"
  [ "$(cd "$work/msi" && find . -type f -printf '%P\n' | sort | tr '\n' '|')" = "zarvane/README.txt|zarvane/zarvane.exe|" ] &&
    cmp "$folder/zarvane.exe" "$work/zip/zarvane.exe" && cmp "$folder/README.txt" "$work/zip/README.txt"
}
result "the installer holds the archive's zarvane.exe and README.txt" msi_files
msi_again() {
  # Built again with its own time (its summary's): the same bytes.
  local made
  made=$(TZ=UTC msiinfo suminfo "$msi_file" | sed -n 's/^Created: //p')
  SOURCE_DATE_EPOCH=$(TZ=UTC date -d "$made" +%s) scripts/make-msi.sh "$work/zip/zarvane.exe" "$version" "$work/again.msi" &&
    cmp "$msi_file" "$work/again.msi"
}
result "the installer built again from the archive's zarvane.exe: the same bytes" msi_again
result "the installer under wine: installed, again, upgraded, removed (scripts/windows-e2e.py msi)" \
  env ZARVANE_MSI="$msi_file" /usr/bin/python3 scripts/windows-e2e.py "$work/zip/zarvane.exe" "$version" msi

# --- The Debian package ---------------------------------------------------------
dpkg-deb --info "$deb_file"
dpkg-deb --contents "$deb_file" | tee "$work/contents"
contents() {
  local expected=(
    "drwx------ root/root ./var/lib/zarvane/"
    "-rwxr-xr-x root/root ./usr/bin/zarvane"
    "-rw-r--r-- root/root ./lib/systemd/system/zarvane.service"
    "-rw-r--r-- root/root ./usr/share/man/man1/zarvane.1.gz"
    "-rw-r--r-- root/root ./usr/share/doc/zarvane/copyright"
  )
  local line
  for line in "${expected[@]}"; do
    awk '{ print $1, $2, $6 }' "$work/contents" | grep -qxF -e "$line" || { echo "  missing: $line"; return 1; }
  done
}
result "package contents, owners and modes" contents
dependencies() {
  local depends
  depends=$(dpkg-deb --field "$deb_file" Depends)
  echo "  Depends: $depends"
  local package
  for package in libc6 libstdc++6 libzip4 libpugixml1v5 libisal2 libssl3 zlib1g adduser; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || { echo "  missing: $package"; return 1; }
  done
}
result "package dependencies" dependencies
result "lintian" lintian --fail-on error,warning "$deb_file"
dpkg-deb -x "$deb_file" "$work/deb"
packaged_version() { [ "$("$work/deb/usr/bin/zarvane" --version)" = "zarvane $version" ]; }
result "the package's zarvane --version" packaged_version
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb_file" | tar -x -C "$work" "./$script"
  result "$script is valid sh" sh -n "$work/$script"
done

# --- The sums ------------------------------------------------------------------
sums() {
  [ "$(cut -d' ' -f3 dist/SHA256SUMS | tr '\n' ' ')" = \
    "$(basename "$zip_file") $(basename "$msi_file") $(basename "$deb_file") " ] &&
    (cd dist && sha256sum --quiet --strict -c SHA256SUMS)
}
result "dist's SHA256SUMS: the archive, the installer, the package" sums

echo "release-check: $passes checks passed, $failures failed"
[ "$failures" -eq 0 ]
