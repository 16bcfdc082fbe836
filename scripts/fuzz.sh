#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a few seconds, side by side:
#   fuzz.sh BUILD SECONDS
set -euo pipefail
build=${1:-build-asan}
seconds=${2:-30}
shopt -s nullglob
pids=()
names=()
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/fuzz/corpus-$name"
  mkdir -p "$corpus"
  # A target with seeds of its own (fuzz/seeds-NAME) starts from those, the others from
  # the store files.
  seeds=fuzz/seeds
  [ -d "fuzz/seeds-$name" ] && seeds="fuzz/seeds-$name"
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "$seeds" >"$build/fuzz/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
if [ ${#pids[@]} -eq 0 ]; then
  echo "no fuzz targets built"
  exit 0
fi
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  echo "-- ${names[$i]} for ${seconds}s: $result"
  tail -n 6 "$build/fuzz/${names[$i]}.log"
done
exit $status
