#!/usr/bin/env bash
# Installs what is missing, builds Morva and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVA_BENCH=OFF >/dev/null
cmake --build build --target morva
exec ./build/morva "$@"
