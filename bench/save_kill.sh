#!/usr/bin/env bash
# Kills the real player (SIGKILL) at random moments while it rewrites a 16 MB
# playlist, again and again, and checks what each kill left.
#
#   bash bench/save_kill.sh [KILLS]        (default 50)
#
# Under a private Xvfb the player starts in a scratch working folder whose
# playlist holds 200,000 lines naming one short real track. Each round: start
# the player, click the first node (a selection: open, play, rewrite), wait
# for that rewrite, which is the first save after the previous kill; then hold
# Down (a rewrite per press) and kill the player after a random 0-400 ms.
# Printed:
#   mid-write    - kills that landed while the player held a new file open
#   torn         - kills after which the playlist was not the whole playlist
#                  byte for byte (must be 0)
#   left bytes   - bytes in files beside the playlist after the next run's
#                  first save, summed over all rounds (must be 0)
#   left after kill - the same right after the kills, before any next save
# The player comes from build/ (SOLLUMO_BUILD_DIR overrides), built if
# needed; SOLLUMO_PLAYER names a player binary to run as it is instead.
# Needs Xvfb, xdotool and gst-launch-1.0 (scripts/packages/test.txt).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
kills=${1:-50}
build=${SOLLUMO_BUILD_DIR:-build}
if [[ -n ${SOLLUMO_PLAYER:-} ]]; then
  player=$(realpath "$SOLLUMO_PLAYER")
else
  [[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" >/dev/null
  cmake --build "$build" -j 2 --target sollumo >/dev/null
  player=$(realpath "$build/sollumo")
fi

work=$(mktemp -d)
xvfb_pid=
player_pid=
wid=
cleanup() {
  if [[ -n $player_pid ]]; then kill -9 "$player_pid" 2>/dev/null || true; fi
  if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private display: Xvfb picks a free number and writes it once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
export QT_QPA_PLATFORM=xcb

mkdir -p "$work/run/Resource/Playlist" "$work/music/Some Artist - Some Album"
cp -r Resource/. "$work/run/Resource/"
track="$work/music/Some Artist - Some Album/01 - A Longer Track Title.wav"
gst-launch-1.0 -q audiotestsrc num-buffers=40 ! audioconvert ! wavenc ! filesink location="$track" >/dev/null
folder="$work/run/Resource/Playlist"
playlist="$folder/Playlist.txt"
awk -v t="$track" 'BEGIN { for (i = 0; i < 200000; i++) printf "%s\r\n", t }' >"$playlist"

inode() { stat -c %i "$playlist"; }
others_bytes() { # bytes of every file beside the playlist
  find "$folder" -mindepth 1 -maxdepth 1 ! -name Playlist.txt -printf '%s\n' | awk '{s += $1} END {print s + 0}'
}
# Whether an "ls -l" of the player's descriptors shows a file of the folder
# other than the playlist: a new file being written, named or unnamed.
writing() {
  grep -F -- "-> $folder/" <<<"$1" | grep -qvF -- "-> $playlist"
}
start_and_save() { # starts the player and waits for its first rewrite
  local before
  before=$(inode)
  (cd "$work/run" && exec "$player" >/dev/null 2>&1) &
  player_pid=$!
  wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Sollumo$' | head -1)
  xdotool windowfocus "$wid" >/dev/null 2>&1 || true
  for _ in $(seq 600); do
    [[ $(inode) != "$before" ]] && return 0
    xdotool mousemove --window "$wid" 40 73 click 1 >/dev/null 2>&1 || true
    sleep 0.1
  done
  echo "no save within 60 s" >&2
  exit 1
}

# The first save gives the playlist in the player's own form: every whole
# rewrite after it has these bytes.
start_and_save
kill -9 "$player_pid"; wait "$player_pid" 2>/dev/null || true; player_pid=
cp "$playlist" "$work/whole"
echo "playlist: $(stat -c %s "$work/whole") bytes, 200000 lines"

mid=0 torn=0 left=0 left_after_kill=0
for ((k = 0; k < kills; k++)); do
  start_and_save
  left=$((left + $(others_bytes)))
  cmp -s "$playlist" "$work/whole" || { echo "round $k: the first save is not whole" >&2; exit 1; }
  xdotool key --delay 1 --repeat 100000 Down >/dev/null 2>&1 &
  keys=$!
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  open_files=$(ls -l /proc/"$player_pid"/fd 2>/dev/null || true)
  kill -9 "$player_pid"; wait "$player_pid" 2>/dev/null || true; player_pid=
  if writing "$open_files"; then mid=$((mid + 1)); fi
  kill "$keys" 2>/dev/null || true; wait "$keys" 2>/dev/null || true
  cmp -s "$playlist" "$work/whole" || torn=$((torn + 1))
  left_after_kill=$((left_after_kill + $(others_bytes)))
done
# The save after the last kill.
start_and_save
left=$((left + $(others_bytes)))
kill -9 "$player_pid"; wait "$player_pid" 2>/dev/null || true; player_pid=

echo "kills: $kills (mid-write: $mid)"
echo "torn playlists: $torn"
echo "left bytes after the next save: $left (right after the kills: $left_after_kill)"
