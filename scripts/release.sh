#!/usr/bin/env bash
# Builds the release files into dist/:
#   zarvane-<version>-windows-x64.zip  zarvane.exe (the windows preset's build),
#                                      README.txt (quick start, English and
#                                      Chinese) and SHA256SUMS
#   zarvane-<version>-x64.msi          the Windows Installer package
#                                      (packaging/zarvane.wxs, built by
#                                      scripts/make-msi.sh with wixl): the same
#                                      zarvane.exe and README.txt in Program
#                                      Files\zarvane, the service registered in
#                                      its working folder (WORKFOLDER, default
#                                      %ProgramData%\zarvane) and started
#   zarvane_<version>_amd64.deb        /usr/bin/zarvane, the systemd unit, the
#                                      man page; /var/lib/zarvane and the system
#                                      user zarvane made on installation
#   SHA256SUMS                         of the three
# Installs what it misses first and reuses the builds that are there, so it can
# be run again at any time; the same sources give the same files (their times
# are the last commit's). scripts/release-check.sh checks the result.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh build windows release
scripts/windows-deps.sh

version=$(sed -n 's/^project(zarvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH TZ=UTC
stage=$root/build/release-stage
rm -rf "$stage"
mkdir -p "$stage" dist

# --- Windows: the static cross-build -----------------------------------------
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target zarvane
windows=$stage/windows
mkdir -p "$windows"
x86_64-w64-mingw32-strip -o "$windows/zarvane.exe" build/windows/zarvane.exe
scripts/windows-readme.sh "$version" >"$windows/README.txt"
(cd "$windows" && sha256sum zarvane.exe README.txt >SHA256SUMS)
touch -d "@$SOURCE_DATE_EPOCH" "$windows"/*
zip_file=dist/zarvane-$version-windows-x64.zip
rm -f "$zip_file"
(cd "$windows" && zip -q -X -9 "$root/$zip_file" zarvane.exe README.txt SHA256SUMS)
msi_file=dist/zarvane-$version-x64.msi
scripts/make-msi.sh "$windows/zarvane.exe" "$version" "$msi_file"

# --- Linux: an optimised build with Debian's hardening flags ------------------
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset release -B build/package -DZARVANE_BUILD_TESTS=OFF -DZARVANE_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build/package -j "$(nproc)" --target zarvane

deb=$stage/deb
install -d -m 0755 "$deb/DEBIAN" "$deb/usr/bin" "$deb/lib/systemd/system" "$deb/usr/share/doc/zarvane" \
  "$deb/usr/share/man/man1" "$deb/usr/share/lintian/overrides"
strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$deb/usr/bin/zarvane" build/package/zarvane
chmod 0755 "$deb/usr/bin/zarvane"
install -m 0644 packaging/zarvane.service "$deb/lib/systemd/system/zarvane.service"
# The service's working folder holds tasks.txt with its passwords.
install -d -m 0700 "$deb/var/lib/zarvane"
gzip -9n <packaging/zarvane.1 >"$deb/usr/share/man/man1/zarvane.1.gz"
years=$(git log --reverse --format=%cd --date=format:%Y 2>/dev/null | sed -n '1p;$p' | uniq | paste -sd -)
sed "s/@YEARS@/${years:-$(date +%Y -d "@$SOURCE_DATE_EPOCH")}/" packaging/deb/copyright >"$deb/usr/share/doc/zarvane/copyright"
install -m 0644 packaging/deb/lintian-overrides "$deb/usr/share/lintian/overrides/zarvane"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/deb/control)
{
  printf 'zarvane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n' "$version" "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(date -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$deb/usr/share/doc/zarvane/changelog.gz"
chmod 0644 "$deb/usr/share/doc/zarvane/"* "$deb/usr/share/man/man1/zarvane.1.gz"
for script in postinst prerm postrm; do
  install -m 0755 "packaging/deb/$script" "$deb/DEBIAN/$script"
done

# The shared libraries the program links, as package dependencies.
shlibs=$stage/shlibs
mkdir -p "$shlibs/debian"
printf 'Source: zarvane\n\nPackage: zarvane\nArchitecture: amd64\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "-e$deb/usr/bin/zarvane" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
installed_size=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
  packaging/deb/control >"$deb/DEBIAN/control"
find "$deb" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
deb_file=dist/zarvane_${version}_amd64.deb
rm -f "$deb_file"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$deb_file" >/dev/null

(cd dist && sha256sum "$(basename "$zip_file")" "$(basename "$msi_file")" "$(basename "$deb_file")" >SHA256SUMS)
echo "release: $zip_file, $msi_file, $deb_file"
