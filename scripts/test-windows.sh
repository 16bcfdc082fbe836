#!/usr/bin/env bash
# Builds Morva and its tests for 64-bit Windows with mingw-w64 and runs them under Wine on
# an X server of its own; installs what is missing. Qt for Windows is built once per
# machine from Debian's qt6-base source package (scripts/qt-windows.sh, cached outside the
# work tree); GoogleTest from the sources Debian ships in its googletest package, with the
# same toolchain. The window tests run twice, on Qt's offscreen platform and on Windows'
# own; then the program itself is driven end to end and its packages are built and checked.
#   test-windows.sh [BUILD_FOLDER]     (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build-win}")
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 googletest fonts-wine \
  wmctrl nsis zip unzip
qt_prefix=$(bash scripts/qt-windows.sh | tail -n 1)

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
xpid="" wmpid=""
stop_all() {
  stop_wine
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Every Windows program with a window needs an X server under Wine, even on Qt's offscreen
# platform, and GoogleTest's discovery runs the test programs while they are built. The
# server picks a free display itself, so runs side by side never race for one. The screen
# holds the main window at 200 %: Wine keeps a window within it.
mkfifo "$build/display.fifo" 2>/dev/null || true
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$build/display.fifo" \
  >"$build/xvfb.log" 2>&1 &
xpid=$!
read -r -t 30 display_number <"$build/display.fifo" || true
rm -f "$build/display.fifo"
[ -n "${display_number:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"
openbox >/dev/null 2>&1 &
wmpid=$!

echo "== Wine prefix $WINEPREFIX on $DISPLAY =="
wineserver -p </dev/null >"$build/wine.log" 2>&1
wineboot --init </dev/null >>"$build/wine.log" 2>&1
# Wine's own Tahoma, which Windows' dialog font "MS Shell Dlg" names; without it a serif
# font of the host stands in.
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
# Wine passes WINEQT_* to Windows programs as QT_* (it keeps the Unix side's QT_* away).
# Qt's messages go to the debugger on Windows unless told otherwise; the offscreen
# platform on Windows finds no fonts of its own.
export WINEQT_FORCE_STDERR_LOGGING=1
export WINEQT_QPA_FONTDIR="Z:\\usr\\share\\fonts\\truetype\\dejavu"

echo "== Morva and its tests for Windows =="
# CMake keeps a folder's first toolchain whatever a later run names (and its cache then
# records the new name all the same): a folder made for another Qt prefix, or by the
# Qt-free build of old, which has no stamp, is made anew.
qt_toolchain="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake"
if [ "$(cat "$build/morva/toolchain-stamp" 2>/dev/null)" != "$qt_toolchain" ]; then
  rm -rf "$build/morva"
  mkdir -p "$build/morva"
  echo "$qt_toolchain" >"$build/morva/toolchain-stamp"
fi
# Qt's toolchain file finds the Qt prefix and chain-loads the project's own.
cmake -S . -B "$build/morva" -G Ninja "${optimise[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$qt_toolchain" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
  -DMORVA_GUI=ON -DMORVA_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build/morva" -j "$jobs"

echo "== Windows tests under Wine =="
# A case that hangs fails after two minutes instead of holding the run; Wine itself once
# stalled a child-process case on a loaded machine, so a failed case gets one more try.
# A case that measures how the worker batches a flood of output needs the machine to
# itself under Wine, whose pipes slow down when many programs run: it runs alone after.
alone='DownloaderThread.FloodsOfOutputStayBoundedAndEnd'
ctest --test-dir "$build/morva" -j "$jobs" --output-on-failure -LE e2e -E "$alone" \
  --timeout 120 --repeat until-pass:2
ctest --test-dir "$build/morva" --output-on-failure -R "$alone" --timeout 120 \
  --repeat until-pass:2
echo "== Window tests on the windows platform under Wine =="
# On the windows platform the clipboard is the Wine session's own, one for every program:
# the cases that use it run one after another, after the others.
clip='AddressBoxTest\.|HistoryCommands\.CopiesPutPlainTextOnTheClipboard|HistoryWindow\.CommandsWithoutARowSayWhy|WindowUse\.CommandsActOnTheStoredBytes'
MORVA_TEST_PLATFORM=windows ctest --test-dir "$build/morva" -j "$jobs" --output-on-failure \
  -L 'app|dialogs' -LE e2e -E "$clip" --timeout 120 --repeat until-pass:2
MORVA_TEST_PLATFORM=windows ctest --test-dir "$build/morva" --output-on-failure \
  -L 'app|dialogs' -LE e2e -R "$clip" --timeout 120 --repeat until-pass:2

echo "== morva.exe end to end under Wine =="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
shots="$build/screenshots"
rm -rf "$shots"
bash tests/tools/wine_e2e.sh "$build/morva/morva.exe" \
  "$build/morva/tests/tools/morva_standin.exe" "$shots"
# The secondary windows with sample contents, on Windows' own platform.
fixtures="Z:${root//\//\\}\\tests\\dialogs\\fixtures"
for window in options options-custom folders formats; do
  timeout 60 "$wine" "$build/morva/tests/dialogs/morva_dialogs_screens.exe" "$window" \
    "Z:${shots//\//\\}\\$window.png" "$fixtures" >>"$build/wine.log" 2>&1 ||
    { echo "no picture of $window" >&2; exit 1; }
done
echo "screenshots: $shots"

echo "== Windows packages, checked under Wine =="
mapfile -t packages < <(bash scripts/package-windows.sh "$build/morva" "$qt_prefix" "$build/packages")
[ "${#packages[@]}" -eq 2 ] || { echo "the packages were not made" >&2; exit 1; }
file_version=$(sed -n 's/^project(Morva VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash tests/tools/wine_packages.sh "${packages[0]}" "${packages[1]}" \
  tests/packaging/CheckWindowsManifest.py "$file_version"
printf 'packages: %s\n' "${packages[@]}"
