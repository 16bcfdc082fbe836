#!/usr/bin/env bash
# Makes the two Windows packages of a built morva.exe:
#   OUT/morva-VERSION-windows-x64.zip   portable: morva.exe, the texts and the "portable" file
#   OUT/morva-VERSION-setup.exe         the per-user installer (NSIS)
#   package-windows.sh MORVA_BUILD_FOLDER QT_PREFIX OUT
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "$1")
qt=$(realpath "$2")
out=$(realpath -m "$3")
bash scripts/setup.sh nsis zip g++-mingw-w64-x86-64-posix >&2

version=$(sed -n 's/^project(Morva VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
qt_version=$(sed -n 's/.*QT_VERSION_STR "\([^"]*\)".*/\1/p' "$qt/include/QtCore/qtcore-config.h" \
  "$qt/include/QtCore/qconfig.h" 2>/dev/null | head -n 1)
[ -n "$qt_version" ] || qt_version=6
# The cache folder is named qt-<Debian version>-<key>.
qt_debian=$(basename "$qt" | sed 's/^qt-\(.*\)-[0-9a-f]*$/\1/')

stage="$out/stage"
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/morva.exe" "$build/morva.exe"
fill() {
  sed -e "s/@VERSION@/$version/g" -e "s/@QT_VERSION@/$qt_version/g" \
      -e "s/@QT_DEBIAN_VERSION@/$qt_debian/g" "$1" | sed 's/$/\r/' >"$2"
}
fill packaging/windows/README.txt "$stage/README.txt"
fill packaging/windows/QT-LICENSE.txt "$stage/QT-LICENSE.txt"
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' /usr/share/common-licenses/LGPL-3 >"$stage/LGPL-3.txt"
sed 's/$/\r/' /usr/share/common-licenses/GPL-3 >"$stage/GPL-3.txt"

# The portable copy: the same files and the "portable" file that keeps its store beside it.
zip_name="morva-$version-windows-x64"
rm -rf "$out/$zip_name" "$out/$zip_name.zip"
mkdir -p "$out/$zip_name"
cp "$stage"/* "$out/$zip_name/"
printf 'This file keeps Morva'"'"'s history in the folder Brambleway beside morva.exe.\r\n' \
  >"$out/$zip_name/portable"
(cd "$out" && zip -q -r -X "$zip_name.zip" "$zip_name")
rm -rf "$out/$zip_name"

makensis -V2 -DVERSION="$version" -DSOURCE="$stage" -DOUTFILE="$out/morva-$version-setup.exe" \
  "$root/packaging/windows/morva.nsi" >&2
echo "$out/$zip_name.zip"
echo "$out/morva-$version-setup.exe"
