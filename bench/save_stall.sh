#!/usr/bin/env bash
# How long a selection and a deletion hold the window
# (bench/save_stall_bench.cpp), at 20, 100,000 and 1,000,000 entries: first with the disk idle, then while another
# program writes 3 GB to a file on the same disk, again and again (a copy, a
# download), so the playlist's flush queues behind its data.
#
#   bash bench/save_stall.sh [BUILD_DIR [PRESSES]]   (default: build 30)
#
# The writer's file lies in the bench's temporary folder ($TMPDIR or /tmp)
# and is removed at the end; 3 GB must be free there. SOLLUMO_BENCH names a
# bench binary to run as it is instead (one built from older sources, for a
# before-and-after).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
presses=${2:-30}
if [[ -n ${SOLLUMO_BENCH:-} ]]; then
  bench=$(realpath "$SOLLUMO_BENCH")
else
  cmake --build "$build" -j 2 --target save_stall_bench >/dev/null
  bench=$(realpath "$build/bench/save_stall_bench")
fi

tmp=${TMPDIR:-/tmp}
free_kb=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
if (( free_kb < 4 * 1024 * 1024 )); then
  echo "needs 4 GB free in $tmp" >&2
  exit 2
fi
writer_dir=$(mktemp -d "$tmp/sollumo-writer-XXXXXX")
writer_pid=
cleanup() {
  if [[ -n $writer_pid ]]; then kill "$writer_pid" 2>/dev/null || true; wait "$writer_pid" 2>/dev/null || true; fi
  rm -rf "$writer_dir"
}
trap cleanup EXIT

echo "== disk idle"
"$bench" "$presses" 200 20 100000 1000000

echo "== beside a writer of 3 GB at a time on the same disk"
(
  dd_pid=
  trap 'if [[ -n $dd_pid ]]; then kill "$dd_pid" 2>/dev/null; fi; exit 0' TERM
  while :; do
    dd if=/dev/zero of="$writer_dir/big" bs=1M count=3072 conv=fdatasync status=none &
    dd_pid=$!
    wait "$dd_pid" || true
    rm -f "$writer_dir/big"
  done
) &
writer_pid=$!
sleep 5 # the writer's dirty pages pile up first
"$bench" "$presses" 200 20 100000 1000000
