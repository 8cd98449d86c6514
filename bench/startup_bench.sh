#!/usr/bin/env bash
# Start-up benchmark: exec-to-first-paint time and resident memory of the
# player (Release build) beside a bare Qt window of the same size, in one run
# under one private Xvfb. Medians are reported. A second reference, a plain
# window with a label, a tree, five tool buttons and a progress bar, shows
# what any window with text pays over the bare one (loading the font
# configuration and a font), so the player's own share can be told apart.
#
#   bash bench/startup_bench.sh [ROUNDS] [NODES...]
#
# The player starts in a scratch working folder seeded from Resource/ with an
# empty playlist, alternating with the bare window round by round; then, for
# each NODES value, with a flat playlist of that many entries. The build
# folder is build-release (SOLLUMO_BUILD_DIR overrides).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
rounds=${1:-10}
shift || true
node_counts=("$@")
build=${SOLLUMO_BUILD_DIR:-build-release}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSOLLUMO_BUILD_TESTS=OFF -DSOLLUMO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j 2 --target sollumo startup_bare_window startup_text_window startup_first_paint >/dev/null
probe=$(realpath "$build/bench/startup_first_paint")
player=$(realpath "$build/sollumo")
bare=$(realpath "$build/bench/startup_bare_window")
text=$(realpath "$build/bench/startup_text_window")

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private display: black root, no window manager.
display_number=$((90 + RANDOM % 100))
Xvfb ":$display_number" -screen 0 1280x1024x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_number"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
export QT_QPA_PLATFORM=xcb

make_folder() { # FOLDER NODES
  mkdir -p "$1/Resource/Playlist"
  if [[ -d Resource ]]; then cp -r Resource/. "$1/Resource/"; fi
  : >"$1/Resource/Playlist/Playlist.txt"
  local i
  if (($2 > 0)); then
    for ((i = 0; i < $2; i++)); do printf '/music/track %07d.ogg\r\n' "$i"; done >"$1/Resource/Playlist/Playlist.txt"
  fi
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else printf "%.1f\n", (v[NR/2]+v[NR/2+1])/2}'; }

declare -A times rss
run_once() { # KEY FOLDER PROGRAM
  local line
  line=$(cd "$2" && "$probe" 1000 "$3")
  times[$1]+="$(sed -E 's/.*first_paint_ms=([0-9.]+).*/\1/' <<<"$line") "
  rss[$1]+="$(sed -E 's/.*rss_kb=([0-9]+).*/\1/' <<<"$line") "
}
report() { # KEY LABEL
  local t m
  t=$(tr ' ' '\n' <<<"${times[$1]}" | sed '/^$/d' | median)
  m=$(tr ' ' '\n' <<<"${rss[$1]}" | sed '/^$/d' | median)
  printf '%-28s first paint %8.1f ms   resident %6.1f MB\n' "$2" "$t" "$(awk -v k="$m" 'BEGIN{print k/1024}')"
  eval "median_ms_$1=$t"
}

make_folder "$work/empty" 0
for n in "${node_counts[@]}"; do make_folder "$work/n$n" "$n"; done

echo "startup benchmark: $rounds rounds, medians ($(nproc) cores, Xvfb)"
for ((r = 0; r < rounds; r++)); do
  run_once bare "$work/empty" "$bare"
  run_once text "$work/empty" "$text"
  run_once empty "$work/empty" "$player"
done
report bare "bare Qt window"
report text "plain window with text"
report empty "sollumo, empty playlist"
awk -v a="$median_ms_empty" -v b="$median_ms_bare" 'BEGIN {printf "ratio to the bare window: %.2f\n", a/b}'
awk -v a="$median_ms_text" -v b="$median_ms_bare" 'BEGIN {printf "plain window with text to the bare window: %.2f\n", a/b}'
awk -v a="$median_ms_empty" -v b="$median_ms_text" 'BEGIN {printf "ratio to the plain window with text: %.2f\n", a/b}'
for n in "${node_counts[@]}"; do
  for ((r = 0; r < rounds; r++)); do run_once "n$n" "$work/n$n" "$player"; done
  report "n$n" "sollumo, $n nodes"
done
