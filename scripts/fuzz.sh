#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a few seconds each: fuzz.sh BUILD SECONDS
set -euo pipefail
build=${1:-build-asan}
seconds=${2:-30}
shopt -s nullglob
found=0
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$build/fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds"
  echo "-- $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 12
done
[ "$found" = 1 ] || echo "no fuzz targets built"
