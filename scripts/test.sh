#!/usr/bin/env bash
# Installs what is missing, builds Morva and runs every test: the Qt-free tests under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, a short
# fuzzing run, the Qt-free tests built for Windows and run under Wine, clang-tidy over
# src/, then the whole suite (window tests on the offscreen platform). Every build treats
# warnings as errors. The last lines printed are ctest's summary of the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== Qt-free tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DMORVA_GUI=OFF -DMORVA_BENCH=OFF -DMORVA_FUZZ=ON \
  -DMORVA_SANITIZE=address,undefined -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE e2e

echo "== Fuzzing the XML reader and the store loader =="
bash scripts/fuzz.sh build-asan 30

echo "== Qt-free tests under ThreadSanitizer =="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DMORVA_GUI=OFF -DMORVA_BENCH=OFF \
  -DMORVA_SANITIZE=thread -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure -LE e2e

echo "== Qt-free tests for Windows under Wine =="
bash scripts/test-windows.sh build-win

echo "== Building the whole suite =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== clang-tidy over src/ =="
bash scripts/tidy.sh build "$jobs"

echo "== The whole suite =="
ctest --test-dir build -j "$jobs" --output-on-failure
