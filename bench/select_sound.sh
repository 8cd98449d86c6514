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
PIPEWIRE_START=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/private_pipewire.sh \
    XDG_RUNTIME_DIR=$dir HOME=$dir BENCH=$bench ROUNDS=$rounds CPU=$cpu STALLS=$stalls dbus-run-session -- bash -c '
    set -euo pipefail
    source "$PIPEWIRE_START"
    start_private_pipewire
    "$BENCH" "$ROUNDS" --cpu "$CPU" --stall "$STALLS" --external "$pipewire_pids"
'
