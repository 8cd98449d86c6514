#!/usr/bin/env bash
# clang-tidy with the project's curated checks (.clang-tidy) over every source
# file of src/ in the given build folder's compilation database. Any finding
# fails. Usage: scripts/tidy.sh [BUILD_DIR]
#
# A file that passed is not checked again while nothing it depends on has
# changed: its compile command, every file its last compilation read (the
# compiler's dependency file: the source, our headers, generated headers, the
# system's headers), .clang-tidy and clang-tidy's version. The record of files
# that passed ($BUILD_DIR/clang-tidy.passed) is written only after a pass with
# no findings; a file without a dependency file is always checked, so a fresh
# build folder gets the full pass. SOLLUMO_TIDY_CACHE=0 checks every file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
root=$(pwd)
record=$build/clang-tidy.passed
[[ ${SOLLUMO_TIDY_CACHE:-1} != 0 ]] || rm -f "$record"
# Prints the number of src/ files, then the files to check; writes what the
# record becomes if they pass to $record.new.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "$record" "$(clang-tidy --version)" <<'PY'
import hashlib, json, os, re, shlex, sys
db, root, record, version = sys.argv[1:]
entries = {e["file"]: e for e in json.load(open(db)) if e["file"].startswith(root + "/src/")}
try:
    passed = json.load(open(record))
except (OSError, ValueError):
    passed = {}
digests = {}
def digest(path):
    if path not in digests:
        with open(path, "rb") as f:
            digests[path] = hashlib.sha256(f.read()).hexdigest()
    return digests[path]
common = version + digest(os.path.join(root, ".clang-tidy"))
def key(entry):
    args = shlex.split(entry["command"])
    depfile = os.path.join(entry["directory"], args[args.index("-o") + 1] + ".d")
    try:
        text = open(depfile).read().replace("\\\n", " ")
        deps = [d.replace("\\ ", " ") for d in re.split(r"(?<!\\)\s+", text.split(":", 1)[1]) if d]
        h = hashlib.sha256((common + entry["command"]).encode())
        for dep in sorted(set(deps)):
            h.update((dep + digest(os.path.join(entry["directory"], dep))).encode())
        return h.hexdigest()
    except (OSError, IndexError, ValueError):
        return None
keys = {f: key(e) for f, e in entries.items()}
todo = sorted(f for f, k in keys.items() if k is None or passed.get(f) != k)
json.dump({f: k for f, k in keys.items() if k is not None}, open(record + ".new", "w"))
print(len(entries))
print("\n".join(todo))
PY
)
total=${files[0]:-}
[[ $total =~ ^[0-9]+$ ]] || { echo "clang-tidy: cannot read $build/compile_commands.json" >&2; exit 1; }
files=("${files[@]:1}")
[[ -n ${files[0]:-} ]] || files=()
if ((${#files[@]} > 0)); then
  # run-clang-tidy prints each file's findings and exits non-zero on any of
  # them (every check is an error, see .clang-tidy).
  run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${files[@]}" > "$build/clang-tidy.log" 2>&1 || {
    grep -E '(warning|error):' "$build/clang-tidy.log" | sort -u
    echo "clang-tidy: findings above (whole log: $build/clang-tidy.log)" >&2
    exit 1
  }
fi
mv "$record.new" "$record"
if ((${#files[@]} == total)); then
  echo "clang-tidy: $total files, no findings"
else
  echo "clang-tidy: $total files, no findings (${#files[@]} checked now, the others unchanged since they passed)"
fi
