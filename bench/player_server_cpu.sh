#!/usr/bin/env bash
# What the whole player (its window under a private Xvfb display) and its
# sound server cost together while a 3-minute MP3 plays: the processor time
# of the player and of the server (/proc/<pid>/stat) over SECONDS, on a
# private PulseAudio with a null sink, then on a private PipeWire
# (pipewire-pulse, WirePlumber, a null sink at the server's 48 kHz) on a
# D-Bus session of its own. Neither touches the user's session or display.
#
#   bash bench/player_server_cpu.sh [BUILD_DIR...]
#
# Each build folder's sollumo is measured in turn, REPEATS times (default 3)
# interleaved, so that an old build and a new one meet the same load; the
# summary gives the medians and the spread. SECONDS (default 30).
# Needs Xvfb, xdotool, pulseaudio, pipewire, pipewire-pulse, wireplumber,
# dbus-run-session, pactl, gst-launch-1.0; not run by CI.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${SECONDS_TO_MEASURE:-30}
repeats=${REPEATS:-3}

if [[ ${1:-} == --inside ]]; then
    # One server's rounds: --inside SERVER_LABEL SERVER_PIDS WORK PLAYER...
    label=$2 server_pids=$3 work=$4
    shift 4
    hz=$(getconf CLK_TCK)
    ticks() { local sum=0 p; for p in ${1//,/ }; do sum=$((sum + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo $sum; }
    for r in $(seq "$repeats"); do
        for exe in "$@"; do
            (cd "$work" && exec "$exe" 2>>"$work/player.log") &
            pid=$!
            win=
            for _ in $(seq 100); do win=$(xdotool search --onlyvisible --name '^Sollumo$' 2>/dev/null | head -1) && [[ -n $win ]] && break; sleep 0.1; done
            [[ -n $win ]] || { echo "the player's window did not appear" >&2; exit 1; }
            for _ in $(seq 50); do xdotool windowfocus --sync "$win" 2>/dev/null && break; sleep 0.1; done
            xdotool key --window "$win" Down # selects the MP3, which plays
            # A player that found no server plays to its silent stand-in.
            for _ in $(seq 50); do [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && break; sleep 0.1; done
            if [[ -z $(pactl list short sink-inputs 2>/dev/null) ]]; then
                echo "$label $exe: no stream on the server"
                kill "$pid"; wait "$pid" 2>/dev/null || true
                continue
            fi
            sleep 3
            p0=$(ticks "$pid") s0=$(ticks "$server_pids")
            sleep "$seconds"
            p1=$(ticks "$pid") s1=$(ticks "$server_pids")
            kill "$pid"; wait "$pid" 2>/dev/null || true
            awk -v l="$label" -v e="$exe" -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v hz="$hz" -v t="$seconds" 'BEGIN {
                printf "%s %s: player %.2f   server %.2f   sum %.2f\n", l, e, 100 * p / hz / t, 100 * s / hz / t, 100 * (p + s) / hz / t }'
        done
    done
    exit 0
fi

players=()
for b in "${@:-$here/build-release}"; do
    exe=$(cd "$b" && pwd)/sollumo
    [[ -x $exe ]] || { echo "no $exe" >&2; exit 2; }
    players+=("$exe")
done
for tool in Xvfb xdotool pulseaudio pipewire pipewire-pulse wireplumber dbus-run-session pactl gst-launch-1.0; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/Resource/Playlist" "$work/Resource/graphics/button"
cp "$here"/Resource/graphics/button/*.bmp "$work/Resource/graphics/button/" 2>/dev/null || true
gst-launch-1.0 -q audiotestsrc wave=pink-noise num-buffers=$((180 * 44100 / 1024)) samplesperbuffer=1024 \
    ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc target=bitrate bitrate=128 cbr=true \
    ! id3v2mux ! filesink location="$work/track.mp3"
printf '%s\r\n' "$work/track.mp3" > "$work/Resource/Playlist/Playlist.txt"

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

self=$(realpath "${BASH_SOURCE[0]}")
results=$work/results
for server in PulseAudio PipeWire; do
    dir=$(mktemp -d -p "$work")
    if [[ $server == PulseAudio ]]; then
        XDG_RUNTIME_DIR=$dir HOME=$dir pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
            --log-level=error -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
            -L module-null-sink > /dev/null 2>&1 &
        core=$!
        export PULSE_SERVER=unix:$dir/native
        for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
        bash "$self" --inside "$server" "$core" "$work" "${players[@]}" | tee -a "$results"
        kill "$core"; wait "$core" 2>/dev/null || true
        unset PULSE_SERVER
    else
        PIPEWIRE_START=$here/bench/private_pipewire.sh XDG_RUNTIME_DIR=$dir HOME=$dir SELF=$self WORK=$work dbus-run-session -- bash -c '
            set -euo pipefail
            source "$PIPEWIRE_START"
            start_private_pipewire
            bash "$SELF" --inside PipeWire "$pipewire_pids" "$WORK" "$@"
        ' bash "${players[@]}" | tee -a "$results"
    fi
done

echo
echo "== medians over $repeats runs (lowest - highest), % of one core over $seconds s"
python3 - "$results" <<'PY'
import re, statistics, sys
figures = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+) (\S+): player ([\d.]+) +server ([\d.]+) +sum ([\d.]+)", line)
    if m:
        for i, what in enumerate(("player", "server", "sum")):
            figures.setdefault((m[1], m[2], what), []).append(float(m[3 + i]))
for key in sorted(figures):
    v = figures[key]
    print("%-10s %-50s %-6s %5.2f  (%.2f - %.2f)" % (*key, statistics.median(v), min(v), max(v)))
PY
