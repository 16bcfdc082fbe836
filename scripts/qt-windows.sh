#!/usr/bin/env bash
# Builds a static Qt 6 for 64-bit Windows from Debian's own qt6-base source package
# (Debian's security patches applied) with mingw-w64, once per machine, into a cache
# folder outside the work tree. The folder is keyed by the source version, the patches and
# the configure flags, so a later run finds it and only prints its path.
#   qt-windows.sh            prints the Qt prefix on its last line
# MORVA_QT_CACHE overrides the cache folder (default ~/.cache/morva/qt-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev xz-utils >&2

cache=$(realpath -m "${MORVA_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morva/qt-windows}")
jobs=${MORVA_QT_JOBS:-8}
mkdir -p "$cache"

# The configure line; a change here makes a new cache entry.
flags=(-xplatform win32-g++ -release -static -static-runtime
  -nomake examples -nomake tests -no-dbus -no-opengl -no-icu -no-openssl -no-pkg-config
  -no-zstd -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg
  -qt-doubleconversion -no-feature-sql -no-feature-concurrent -no-feature-xml
  -no-feature-printsupport -no-feature-tabletevent -no-feature-vulkan)

# A private apt configuration naming the source side of the archive the machine's own
# sources name; the system's apt files are left as they are.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
suites=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null |
  grep -E 'deb\.debian\.org/debian(-security)?/? ' | sort -u || true)
[ -n "$suites" ] || suites="http://deb.debian.org/debian bookworm"
: >"$apt_dir/sources.list"
while read -r site release; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $site $release main" \
    >>"$apt_dir/sources.list"
done <<<"$suites"
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache::Archives="$apt_dir/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root -q)

# The newest source version the archive offers; without the network, the newest one
# already in the cache.
version=""
if apt-get "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
  version=$(apt-get "${apt_opts[@]}" source --print-uris qt6-base 2>/dev/null |
    sed -n "s/.*qt6-base_\([^ ']*\)\.dsc.*/\1/p" | head -n 1)
fi
if [ -z "$version" ]; then
  version=$(ls "$cache/src" 2>/dev/null | sed -n 's/^qt6-base_\(.*\)\.dsc$/\1/p' | sort -V | tail -n 1)
fi
[ -n "$version" ] || { echo "qt-windows: no qt6-base source package found" >&2; exit 1; }

# Raise the recipe number when the way Qt is built changes other than through the flags.
recipe=1
key=$(printf '%s\n' "$recipe" "$version" "${flags[@]}" | sha256sum | cut -c1-12)
prefix="$cache/qt-$version-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "== Qt $version for Windows (empty cache: about 30 CPU-minutes) ==" >&2
src_dir="$cache/src"
mkdir -p "$src_dir"
if [ ! -f "$src_dir/qt6-base_$version.dsc" ]; then
  (cd "$src_dir" && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$version" >&2)
fi
work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work"
dpkg-source --skip-patches -x "$src_dir/qt6-base_$version.dsc" "$work/qtbase" >/dev/null

# Debian's security patches (named for their CVE), in Debian's order; the rest of
# debian/patches serves Debian's own Linux build.
cd "$work/qtbase"
grep -iE '^cve' debian/patches/series | while read -r patch _; do
  echo "patch $patch" >&2
  patch -p1 --forward --quiet <"debian/patches/$patch" >&2
done
cd "$root"

cat >"$work/toolchain.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

mkdir -p "$work/build"
cd "$work/build"
nice -n 10 "$work/qtbase/configure" -prefix "$prefix" "${flags[@]}" \
  -qt-host-path /usr -- -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
nice -n 10 cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B 2 -A 10 'error' "$work/build.log" >&2; exit 1; }
# A Qt prefix records its own path, so it is installed where it stays; the stamp written
# last marks it whole.
rm -rf "$prefix"
cmake --install . >"$work/install.log" 2>&1
cd "$root"
echo "$version ${flags[*]}" >"$prefix/.complete"
rm -rf "$work"
echo "$prefix"
