#!/usr/bin/env bash
# clang-tidy with the project's curated checks (.clang-tidy) over every source
# file of src/ in the given build folder's compilation database. Any finding
# fails. Usage: scripts/tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
root=$(pwd)
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root/src/" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
print("\n".join(sorted({e["file"] for e in entries if e["file"].startswith(sys.argv[2])})))
PY
)
# run-clang-tidy prints each file's findings and exits non-zero on any of them
# (every check is an error, see .clang-tidy).
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${files[@]}" > "$build/clang-tidy.log" 2>&1 || {
  grep -E '(warning|error):' "$build/clang-tidy.log" | sort -u
  echo "clang-tidy: findings above (whole log: $build/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: ${#files[@]} files, no findings"
