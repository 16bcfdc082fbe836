#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of src/ that a build
# compiles (and the src/ headers they include), side by side. Prints the findings and
# fails when there is any:
#   tidy.sh BUILD [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
list="$build/tidy-files.txt"
log="$build/tidy.log"
python3 - "$build/compile_commands.json" "$PWD/src/" >"$list" <<'PY'
import json, os, sys
database, prefix = sys.argv[1], sys.argv[2]
files = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(prefix):
        files.add(path)
print("\n".join(sorted(files)))
PY
# The build may be GCC's: clang-tidy is told not to mind GCC-only warning options.
status=0
xargs -a "$list" -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
  --extra-arg=-Wno-unknown-warning-option >"$log" 2>&1 || status=1
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
echo "-- clang-tidy over $(wc -l <"$list") sources of src/: $([ $status -eq 0 ] && echo ok || echo FAILED)"
exit $status
