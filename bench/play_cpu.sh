#!/usr/bin/env bash
# CPU use and resident memory of the whole player while a 3-minute 192 kb/s
# MP3 plays for 30 s with the window shown, next to `mpv --no-video --ao=null`
# on the same file as the floor of what decoding costs.
#
#   bash bench/play_cpu.sh [build-folder]     (default: build-release)
#
# Runs under a private Xvfb display. mpv is installed on demand for this
# benchmark only; the player itself never needs it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build-release}
player=$build/sollumo
seconds=${SECONDS_TO_MEASURE:-30}
[[ -x $player ]] || { echo "build the player first: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release" >&2; exit 2; }
command -v mpv >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mpv >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/Resource/Playlist" "$work/Resource/graphics/button"
cp "$here"/Resource/graphics/button/*.bmp "$work/Resource/graphics/button/" 2>/dev/null || true
track=$work/track.mp3
gst-launch-1.0 -q audiotestsrc wave=pink-noise num-buffers=$((180 * 44100 / 1024)) samplesperbuffer=1024 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc target=bitrate bitrate=192 cbr=true \
    ! id3v2mux ! filesink location="$track"
printf '%s\r\n' "$track" > "$work/Resource/Playlist/Playlist.txt"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
measure() { # pid label
    local before after
    before=$(cpu_ticks "$1"); sleep "$seconds"; after=$(cpu_ticks "$1")
    local hz; hz=$(getconf CLK_TCK)
    awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v rss="$(rss_kb "$1")" -v l="$2" \
        'BEGIN { printf "%-8s cpu %5.2f %% of a core   rss %6.1f MB\n", l, 100 * t / hz / s, rss / 1024 }'
}

(cd "$work" && exec "$player") &
pid=$!
for _ in $(seq 100); do win=$(xdotool search --name '^Sollumo$' 2>/dev/null | head -1) && [[ -n $win ]] && break; sleep 0.1; done
[[ -n ${win:-} ]] || { echo "the player's window did not appear" >&2; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Down
sleep 2 # let the first track settle
measure "$pid" sollumo
kill "$pid"; wait "$pid" 2>/dev/null || true

mpv --no-video --ao=null --really-quiet "$track" &
mpid=$!
sleep 2
measure "$mpid" mpv
kill "$mpid"; wait "$mpid" 2>/dev/null || true
