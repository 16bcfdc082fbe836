#!/usr/bin/env bash
# Builds the Qt-free libraries and their tests for 64-bit Windows with mingw-w64 and runs
# them under Wine; installs what is missing. GoogleTest is built from the sources Debian
# ships in its googletest package, with the same toolchain. The last lines printed are
# ctest's summary.
#   test-windows.sh [BUILD_FOLDER]     (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build-win}")
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 googletest

jobs=${MORVA_JOBS:-$(nproc)}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$build"

# -O1 without a build type (assertions kept): the tests build in about half the time that
# -O3 takes and run about as fast under Wine.
optimise=(-DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1)

# GoogleTest once per build folder (again when Debian's sources change).
gtest_src=/usr/src/googletest
gtest_prefix="$build/googletest"
gtest_stamp="$gtest_prefix/debian-version"
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$gtest_stamp" 2>/dev/null)" != "$gtest_version" ]; then
  echo "== GoogleTest $gtest_version for Windows =="
  rm -rf "$build/googletest-build" "$gtest_prefix"
  cmake -S "$gtest_src" -B "$build/googletest-build" -G Ninja "${optimise[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
    -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=OFF >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
  echo "$gtest_version" >"$gtest_stamp"
fi

# A Wine prefix of our own, new on every run. The Wine server and the services that
# wineboot starts outlive the command that started them; their output goes to a file so
# that they hold none of the pipes of ctest or of whoever runs this script.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 || true; }
stop_wine  # a server left over from an interrupted run
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT
trap 'exit 130' INT TERM
echo "== Wine prefix $WINEPREFIX =="
wineserver -p </dev/null >"$build/wine.log" 2>&1
wineboot --init </dev/null >>"$build/wine.log" 2>&1

echo "== Qt-free libraries and tests for Windows =="
cmake -S . -B "$build/morva" -G Ninja "${optimise[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
  -DMORVA_GUI=OFF -DMORVA_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/morva" -j "$jobs"

# Qt for Windows is not packaged for Debian, so the window code cannot be linked for
# Windows here; compiling it with the Windows compiler against Debian's Qt headers still
# shows any system header or call that Windows lacks.
qt=/usr/include/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/qt6
if [ -d "$qt/QtWidgets" ]; then
  echo "== Window code compiled for Windows (syntax only) =="
  qt_includes=(-isystem "$qt")
  for module in "$qt"/Qt*/; do qt_includes+=(-isystem "$module"); done
  # A *_posix.cpp is chosen by CMake for POSIX systems only; its *_win32.cpp is checked.
  printf '%s\n' src/app/*.cpp src/dialogs/*.cpp | grep -v '_posix\.cpp$' | tr '\n' '\0' |
    xargs -0 -n 1 -P "$jobs" x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Wall -Wextra \
      -Isrc -I"$build/morva/generated" "${qt_includes[@]}"
fi

echo "== Windows tests under Wine =="
# A case that hangs fails after two minutes instead of holding the run; Wine itself once
# stalled a child-process case on a loaded machine, so a failed case gets one more try.
ctest --test-dir "$build/morva" -j "$jobs" --output-on-failure -LE e2e --timeout 120 \
  --repeat until-pass:2
