#!/bin/bash
# A selection timed by its sound, and the CPU while a track plays, on both
# sound servers: a private PulseAudio (started by the benchmark itself), then
# a private PipeWire with pipewire-pulse and WirePlumber on a D-Bus of its own
# (Debian packages pipewire, pipewire-pulse, wireplumber; skipped without
# them). Neither touches the user's session.
#
#   bash bench/select_sound.sh [BUILD_DIR] [ROUNDS] [CPU_SECONDS] [STALL_ROUNDS]
set -euo pipefail

build=$(realpath "${1:-build-release}")
rounds=${2:-8}
cpu=${3:-30}
stalls=${4:-5}
bench="$build/bench/select_sound_bench"

echo "== PulseAudio"
"$bench" "$rounds" --cpu "$cpu" --stall "$stalls"

for tool in pipewire pipewire-pulse wireplumber dbus-run-session pactl; do
    if ! command -v "$tool" > /dev/null; then
        echo "== PipeWire: skipped, $tool is not installed"
        exit 0
    fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "== PipeWire"
XDG_RUNTIME_DIR=$dir HOME=$dir BENCH=$bench ROUNDS=$rounds CPU=$cpu STALLS=$stalls dbus-run-session -- bash -c '
    set -euo pipefail
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    pipewire > "$XDG_RUNTIME_DIR/pipewire.log" 2>&1 & core=$!
    sleep 0.5
    wireplumber > "$XDG_RUNTIME_DIR/wireplumber.log" 2>&1 & session=$!
    pipewire-pulse > "$XDG_RUNTIME_DIR/pipewire-pulse.log" 2>&1 & pulse=$!
    trap "kill $pulse $session $core 2> /dev/null; wait" EXIT
    for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=bench > /dev/null
    sleep 1
    pactl set-default-sink bench
    "$BENCH" "$ROUNDS" --cpu "$CPU" --stall "$STALLS" --external "$core,$pulse"
'
