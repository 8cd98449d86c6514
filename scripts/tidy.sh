#!/usr/bin/env bash
# clang-tidy with the project's curated checks (.clang-tidy) over every source
# file of src/ in the given build folder's compilation database. Any finding
# fails. Usage: scripts/tidy.sh [BUILD_DIR]
#
# A file that passed is not checked again while nothing it depends on has
# changed: its compile command, every file its last compilation read (the
# compiler's dependency file: the source, our headers, generated headers, the
# system's headers, each by its content), .clang-tidy and clang-tidy's
# version. The record of files that passed (scripts/clang-tidy.passed) is kept
# with the sources, written only after a pass with no findings, and names
# paths relative to the checkout and the build folder, so that a fresh clone
# on a fresh machine (CI) checks again only what changed since the record was
# committed: commit it with the change that made it. A file without a
# dependency file is always checked. SOLLUMO_TIDY_CACHE=0 checks every file.
#
# The libraries are compiled a few files to a translation unit (a unity
# build): clang-tidy still checks each file alone, with its library's command
# for that file, and what the file depends on is what its translation unit
# read (a change to a file beside it checks it again too).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
root=$(pwd)
record=scripts/clang-tidy.passed
known=$record
[[ ${SOLLUMO_TIDY_CACHE:-1} != 0 ]] || known=/dev/null
# Prints the number of src/ files, then the files to check; writes their
# compile commands to $build/clang-tidy/compile_commands.json and what the
# record becomes if they pass to $build/clang-tidy.passed.new.
mkdir -p "$build/clang-tidy"
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "$known" "$build/clang-tidy.passed.new" "$(clang-tidy --version)" "$build/clang-tidy/compile_commands.json" <<'PY'
import hashlib, json, os, re, shlex, sys
db, root, record, new_record, version, tidy_db = sys.argv[1:]
build = os.path.dirname(os.path.abspath(db))
entries = {}
unity_sources = set()
for e in json.load(open(db)):
    if e["file"].startswith(root + "/src/"):
        entries[e["file"]] = e
    elif os.path.basename(os.path.dirname(e["file"])) == "Unity":
        # A unity translation unit: each of our files it includes is checked
        # with the same command naming that file instead; the unit's object
        # (and its dependency file) stays in the command.
        unity_sources.add(os.path.normpath(e["file"]))
        with open(e["file"]) as unit:
            for path in re.findall(r'^#include "(.*)"$', unit.read(), re.M):
                if path.startswith(root + "/src/"):
                    entries[path] = dict(e, file=path, command=e["command"].replace(e["file"], path))
with open(tidy_db, "w") as out:
    json.dump([{"directory": e["directory"], "command": e["command"], "file": f} for f, e in sorted(entries.items())],
              out, indent=0)
    out.write("\n")
try:
    passed = json.load(open(record))
except (OSError, ValueError):
    passed = {}
# Where the checkout and the build folder are is no part of a key.
def portable(text):
    return text.replace(build + "/", "<build>/").replace(root + "/", "<root>/")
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
        h = hashlib.sha256((common + portable(entry["command"])).encode())
        # The unity unit itself only lists its files by their absolute paths,
        # and each of those is a dependency of its own.
        paths = {portable(os.path.normpath(os.path.join(entry["directory"], d))): d for d in deps
                 if os.path.normpath(os.path.join(entry["directory"], d)) not in unity_sources}
        for name in sorted(paths):
            h.update((name + digest(os.path.join(entry["directory"], paths[name]))).encode())
        return h.hexdigest()
    except (OSError, IndexError, ValueError):
        return None
def name(path):
    return os.path.relpath(path, root)
keys = {f: key(e) for f, e in entries.items()}
todo = sorted(f for f, k in keys.items() if k is None or passed.get(name(f)) != k)
with open(new_record, "w") as out:
    json.dump({name(f): k for f, k in sorted(keys.items()) if k is not None}, out, indent=0)
    out.write("\n")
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
  run-clang-tidy -p "$build/clang-tidy" -j "$(nproc)" -quiet "${files[@]}" > "$build/clang-tidy.log" 2>&1 || {
    grep -E '(warning|error):' "$build/clang-tidy.log" | sort -u
    echo "clang-tidy: findings above (whole log: $build/clang-tidy.log)" >&2
    exit 1
  }
fi
mv "$build/clang-tidy.passed.new" "$record"
if ((${#files[@]} == total)); then
  echo "clang-tidy: $total files, no findings"
else
  echo "clang-tidy: $total files, no findings (${#files[@]} checked now, the others unchanged since they passed)"
fi
