#!/usr/bin/env bash
# What the player costs while it plays, is paused, and after a track has
# ended, through the real window under a private Xvfb display.
#
#   bash bench/play_cpu.sh [build-folder] [fixed-tick-build-folder]
#
# 1. Idle figures, the player beside the same player with the old display tick
#    that fired every 16 ms (commit FIXED_TICK_COMMIT, built once from git in
#    the second folder, default build-release-fixed-tick/): the GUI thread's
#    wake-ups per second (its voluntary context switches) and the process's
#    CPU, while a 3-minute MP3 plays, while it is paused, after a short
#    track ended, and while a 3-minute raw AAC stream (ADTS) plays, whose
#    length the decoder does not know when it opens it. BASELINE_LABEL names
#    the second player in the table when it is another build (default
#    fixed-16ms).
# 2. CPU while playing a 3-minute 192 kb/s MP3 and a 3-minute FLAC, against
#    `mpv --no-video --ao=null` on the same files (the floor of what decoding
#    costs), interleaved, ROUNDS rounds (default 5), with the ratio per round.
#
# Each figure is taken over SECONDS_TO_MEASURE seconds (default 10); ROUNDS=0
# leaves part 2 out. With the defaults the run takes about five minutes, plus
# the first build of the old player. mpv is installed on demand for this benchmark only; the player
# itself never needs it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build-release}" 2>/dev/null && pwd) || build=${1:-$here/build-release}
player=$build/sollumo
seconds=${SECONDS_TO_MEASURE:-10}
rounds=${ROUNDS:-5}
FIXED_TICK_COMMIT=bd94e7a
old_source=${2:-$here/build-release-fixed-tick}
mkdir -p "$old_source" && old_source=$(cd "$old_source" && pwd)
old_player=$old_source/build/sollumo
[[ -x $player ]] || { echo "build the player first: cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release" >&2; exit 2; }
if ((rounds > 0)) && ! command -v mpv >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mpv >/dev/null
fi

# The old player: the same build type as the new one, its source from git.
if [[ ! -x $old_player ]]; then
    echo "building the player with the fixed 16 ms tick ($FIXED_TICK_COMMIT) in $old_source ..." >&2
    git -C "$here" archive "$FIXED_TICK_COMMIT" | tar -x -C "$old_source"
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$old_source" -B "$old_source/build" -DCMAKE_BUILD_TYPE="${type:-Release}" \
        -DSOLLUMO_BUILD_TESTS=OFF -DSOLLUMO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
    cmake --build "$old_source/build" -j2 --target sollumo >/dev/null
fi

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/Resource/Playlist" "$work/Resource/graphics/button"
cp "$here"/Resource/graphics/button/*.bmp "$work/Resource/graphics/button/" 2>/dev/null || true
noise() { # encoder... : 3 minutes of pink noise, 44.1 kHz stereo
    gst-launch-1.0 -q audiotestsrc wave=pink-noise num-buffers=$((180 * 44100 / 1024)) samplesperbuffer=1024 \
        ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "$@"
}
mp3=$work/track.mp3 flac=$work/track.flac short=$work/short.wav adts=$work/stream.aac
noise lamemp3enc target=bitrate bitrate=192 cbr=true ! id3v2mux ! filesink location="$mp3"
noise flacenc ! filesink location="$flac"
gst-launch-1.0 -q audiotestsrc wave=sine num-buffers=$((2 * 44100 / 1024)) samplesperbuffer=1024 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! wavenc ! filesink location="$short"
noise avenc_aac ! aacparse ! audio/mpeg,stream-format=adts ! filesink location="$adts"
# Down from nothing selects the first node: the MP3, then the FLAC, then the
# short track, then the raw AAC.
printf '%s\r\n' "$mp3" "$flac" "$short" "$adts" > "$work/Resource/Playlist/Playlist.txt"

# Xvfb picks a free display and names it once it is ready: other displays on
# the machine are never touched.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# A wake-up is a voluntary context switch: the thread slept (in poll, or on a
# lock or a reply) and was woken. Involuntary ones are other processes taking
# the core and are left out.
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/task/$1/status"; }
# measure PID: prints "CPU% WAKEUPS/s" over $seconds
measure() {
    local c0 w0 c1 w1
    c0=$(cpu_ticks "$1"); w0=$(wakeups "$1"); sleep "$seconds"; c1=$(cpu_ticks "$1"); w1=$(wakeups "$1")
    awk -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v hz="$hz" -v s="$seconds" \
        'BEGIN { printf "%.2f %.1f\n", 100 * c / hz / s, w / s }'
}

win=
start_player() { # executable
    (cd "$work" && exec "$1" 2>>"$work/player.log") &
    pid=$!
    win=
    # Only a window on the screen can take the keyboard focus, and with no
    # window manager nothing else gives it.
    for _ in $(seq 100); do win=$(xdotool search --onlyvisible --name '^Sollumo$' 2>/dev/null | head -1) && [[ -n $win ]] && break; sleep 0.1; done
    [[ -n $win ]] || { echo "the player's window did not appear" >&2; exit 1; }
    for _ in $(seq 50); do xdotool windowfocus --sync "$win" 2>/dev/null && break; sleep 0.1; done
}
key() { xdotool key --window "$win" "$1"; }
press_pause() { xdotool mousemove --window "$win" 67 20 click 1; } # SpeedButton2's centre
stop_player() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

echo "== idle: GUI-thread wake-ups and CPU over $seconds s (rss at the end) =="
printf '%-22s %-10s %8s %12s\n' player state "cpu %" "wake-ups/s"
baseline=${BASELINE_LABEL:-fixed-16ms}
for which in planned "$baseline"; do
    [[ $which == planned ]] && exe=$player || exe=$old_player
    start_player "$exe"
    key Down; sleep 2
    read -r cpu w < <(measure "$pid"); printf '%-22s %-10s %8s %12s\n' "$which" playing "$cpu" "$w"
    press_pause; sleep 2 # past the bar's last announcement
    read -r cpu w < <(measure "$pid"); printf '%-22s %-10s %8s %12s\n' "$which" paused "$cpu" "$w"
    key Down; sleep 0.5; key Down; sleep 3.5 # the short track has ended
    read -r cpu w < <(measure "$pid"); printf '%-22s %-10s %8s %12s\n' "$which" ended "$cpu" "$w"
    key Down; sleep 2 # the raw AAC
    read -r cpu w < <(measure "$pid"); printf '%-22s %-10s %8s %12s\n' "$which" "raw AAC" "$cpu" "$w"
    awk '/^VmRSS/ {printf "%-22s rss %.1f MB\n", "'"$which"'", $2 / 1024}' "/proc/$pid/status"
    stop_player
done

[[ $rounds -gt 0 ]] || exit 0
echo
echo "== playing: CPU % of a core over $seconds s, against mpv, $rounds rounds =="
printf '%-6s %10s %8s %7s %10s %8s %7s\n' round "mp3 sollumo" mpv ratio "flac sollumo" mpv ratio
row() { # round mp3-sollumo mp3-mpv flac-sollumo flac-mpv
    awk -v r="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" 'BEGIN {
        printf "%-6s %10.2f %8.2f %6.2fx %10.2f %8.2f %6.2fx\n", r, a, b, (b > 0 ? a / b : 0), c, d, (d > 0 ? c / d : 0) }'
}
start_player "$player"
sums=(0 0 0 0)
for r in $(seq "$rounds"); do
    if [[ $r == 1 ]]; then key Down; else key Up; fi # the MP3
    sleep 2; read -r s_mp3 _ < <(measure "$pid")
    key Down; sleep 2; read -r s_flac _ < <(measure "$pid")
    for f in mp3 flac; do
        [[ $f == mp3 ]] && file=$mp3 || file=$flac
        mpv --no-video --ao=null --really-quiet "$file" &
        mpid=$!
        sleep 2; read -r m _ < <(measure "$mpid")
        kill "$mpid"; wait "$mpid" 2>/dev/null || true
        printf -v "m_$f" '%s' "$m"
    done
    row "$r" "$s_mp3" "$m_mp3" "$s_flac" "$m_flac"
    read -r -a sums < <(awk -v a="$s_mp3" -v b="$m_mp3" -v c="$s_flac" -v d="$m_flac" \
        -v s="${sums[*]}" 'BEGIN { split(s, x, " "); print x[1] + a, x[2] + b, x[3] + c, x[4] + d }')
done
stop_player
read -r a b c d < <(awk -v n="$rounds" -v s="${sums[*]}" 'BEGIN { split(s, x, " "); print x[1] / n, x[2] / n, x[3] / n, x[4] / n }')
row mean "$a" "$b" "$c" "$d"
