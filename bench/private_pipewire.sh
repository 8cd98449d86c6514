# Sourced by the benchmarks, inside a D-Bus session of their own
# (dbus-run-session) with XDG_RUNTIME_DIR set to a private folder:
# start_private_pipewire starts PipeWire, WirePlumber and pipewire-pulse
# there, with a null sink at the server's own rate as the default sink,
# points PULSE_SERVER at it, sets pipewire_pids to the processes that do the
# server's work ("core,pulse") and stops all three when the shell exits.
# Neither touches the user's session.
start_private_pipewire() {
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    pipewire > "$XDG_RUNTIME_DIR/pipewire.log" 2>&1 &
    local core=$!
    sleep 0.5
    wireplumber > "$XDG_RUNTIME_DIR/wireplumber.log" 2>&1 &
    local session=$!
    pipewire-pulse > "$XDG_RUNTIME_DIR/pipewire-pulse.log" 2>&1 &
    local pulse=$!
    trap "kill $pulse $session $core 2> /dev/null; wait" EXIT
    for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
    pactl load-module module-null-sink sink_name=bench > /dev/null
    sleep 1
    pactl set-default-sink bench
    pipewire_pids=$core,$pulse
}
