#!/bin/bash
# Other players measured the way bench/select_sound.sh measures this one, in
# the same session and interleaved with it, so that the figures stand side by
# side: a selection timed by its sound (the command to a running instance →
# the first loud sample on the server's null sink, read from its monitor with
# timestamps; silence playing before, 8 rounds, medians; FLAC and MP3 made by
# the same launch lines as the test fixtures) and the CPU of the player and
# the server over 30 s while the MP3 plays (/proc/<pid>/stat), on a private
# PulseAudio and on a private PipeWire (pipewire-pulse, WirePlumber), each
# on a D-Bus session of its own. Nothing of the user's session is touched.
#
# Each peer gets its own most direct way to play a file in a running
# instance, over a connection opened once (no client process per command):
#   Audacious (audacious -H, headless): its own D-Bus interface, the one
#     audtool speaks, OpenList([uri]) (replaces the playlist and plays);
#   qmmp (offscreen): its command line, qmmp <file>, which hands the file to
#     the running instance (replacing its playlist; the client's own start
#     is part of the figure: qmmp's MPRIS service did not come up offscreen);
#   mpv (--idle): its JSON IPC socket, loadfile <file> replace.
# Every player, this one included, plays through the server's PulseAudio
# protocol (pipewire-pulse on PipeWire).
#
# NOT run by CI and needs what scripts/packages does not install: the peers
# (apt-get install audacious qmmp mpv), pulseaudio, pipewire, pipewire-pulse,
# wireplumber, dbus-run-session, pactl, parec, gst-launch-1.0, python3 with
# PyGObject (python3-gi). This player's figures come from select_sound_bench
# (configure with -DSOLLUMO_BUILD_BENCH=ON), run against the same servers.
#
#   bash bench/peers_select_sound.sh [BUILD_DIR] [ROUNDS] [CPU_SECONDS] [REPEATS] [PEERS]
#
# REPEATS (2) runs everything that many times (PulseAudio then PipeWire, in
# each the players in turn); the summary gives each figure's median over the
# repeats and its spread (lowest - highest). PEERS: e.g. "mpv qmmp".
set -euo pipefail

build=$(realpath "${1:-build-release}")
rounds=${2:-8}
cpu=${3:-30}
repeats=${4:-2}
peers=${5:-"sollumo audacious qmmp mpv"}
bench="$build/bench/select_sound_bench"
# Debian's own Python, which has PyGObject (python3-gi), unless told.
python=${PYTHON:-/usr/bin/python3}

for tool in pulseaudio pipewire pipewire-pulse wireplumber dbus-run-session pactl parec gst-launch-1.0 "$python"; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
for peer in $peers; do
    case $peer in
    sollumo) [[ -x $bench ]] || { echo "no $bench (configure with -DSOLLUMO_BUILD_BENCH=ON)" >&2; exit 1; } ;;
    audacious | qmmp | mpv) command -v "$peer" > /dev/null || { echo "$peer is not installed" >&2; exit 1; } ;;
    *) echo "unknown player $peer" >&2; exit 1 ;;
    esac
done

driver=$(cat <<'PY'
# One player's figures (argv: PLAYER DIR ROUNDS CPU_SECONDS SERVER_PIDS), or
# the summary of a results file (argv: --summary FILE).
import array
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def summary(path):
    figures = {}
    for line in open(path):
        m = re.match(r"(\S+) (\S+): +(FLAC|MP3) +median +([\d.]+)", line)
        if m:
            figures.setdefault((m[1], m[3] + " select->sound ms", m[2]), []).append(float(m[4]))
            continue
        m = re.match(r"(\S+) (\S+): CPU.*player ([\d.]+) +server ([\d.]+) +sum ([\d.]+)", line)
        if m:
            for i, what in enumerate(("CPU player %", "CPU server %", "CPU sum %")):
                figures.setdefault((m[1], what, m[2]), []).append(float(m[3 + i]))
    for key in sorted(figures, key=lambda k: (k[0], k[1], k[2])):
        v = figures[key]
        print("%-10s %-22s %-10s %7.2f  (%.2f - %.2f)  n=%d" % (*key, statistics.median(v), min(v), max(v), len(v)))


class Monitor:
    """The default sink's monitor, each piece stamped as it arrives."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
             "--latency-msec=2", "--process-time-msec=1"], stdout=subprocess.PIPE, bufsize=0)
        self.lock = threading.Lock()
        self.loud_at = None
        self.last_loud = None
        self.bytes = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        fd = self.proc.stdout.fileno()
        carry = b""
        while True:
            data = os.read(fd, 16384)
            if not data:
                return
            arrived = time.monotonic()
            data = carry + data
            whole = len(data) // 2 * 2
            carry = data[whole:]
            samples = array.array("h")
            samples.frombytes(data[:whole])
            with self.lock:
                self.bytes += whole
            if not samples or (max(samples) < 2000 and min(samples) > -2000):
                continue
            for i, s in enumerate(samples):
                if abs(s) >= 2000:
                    at = arrived - (len(samples) - i) / 2 / 44100
                    with self.lock:
                        if self.loud_at is None:
                            self.loud_at = at
                        self.last_loud = arrived
                    break

    def forget(self):
        with self.lock:
            self.loud_at = None

    def quiet_for(self, span):
        with self.lock:
            return self.bytes > 0 and (self.last_loud is None or time.monotonic() - self.last_loud >= span)

    def first_sound_after(self, start, timeout):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            with self.lock:
                if self.loud_at is not None and self.loud_at >= start:
                    return self.loud_at
            time.sleep(0.001)
        return None

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def wait_until(check, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if check():
            return True
        time.sleep(0.02)
    return False


class DBusPeer:
    """A player asked over the session bus, on one connection opened once."""

    def __init__(self, argv, env, name, path, interface, method, as_list):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.call_args = (name, path, interface, method)
        self.as_list = as_list

        def owned():
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner", GLib.Variant("(s)", (name,)), None, 0, 1000, None)
            return reply.unpack()[0]
        if not wait_until(owned, 20):
            raise SystemExit("%s did not appear on the bus" % name)
        time.sleep(1)

    def play(self, path):
        uri = "file://" + path
        args = self.GLib.Variant("(as)", ([uri],)) if self.as_list else self.GLib.Variant("(s)", (uri,))
        from gi.repository import Gio
        self.bus.call_sync(*self.call_args, args, None, Gio.DBusCallFlags.NONE, 5000, None)


class CommandLinePeer:
    """A player asked by its own command line, which hands the files to the
    running instance (clearing its playlist) and exits."""

    def __init__(self, argv, env, client):
        self.env = env
        self.client = client
        self.log = open(os.path.join(env["HOME"], "player.log"), "w")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.log, stderr=self.log)
        time.sleep(3)

    def play(self, path):
        subprocess.Popen(self.client + [path], env=self.env, stdout=self.log, stderr=self.log)


class Mpv:
    def __init__(self, env, run):
        sock = os.path.join(run, "mpv.sock")
        self.proc = subprocess.Popen(["mpv", "--no-config", "--idle=yes", "--no-video", "--no-terminal", "--ao=pulse",
                                      "--input-ipc-server=" + sock], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(sock), 20)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(sock)
        threading.Thread(target=self.drain, daemon=True).start()
        time.sleep(1)

    def drain(self):
        while self.sock.recv(65536):
            pass

    def play(self, path):
        self.sock.sendall((json.dumps({"command": ["loadfile", path, "replace"]}) + "\n").encode())


def ticks(pid):
    text = open("/proc/%d/stat" % pid).read()
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def main():
    player, fixtures, rounds, cpu, server = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    servers = [int(p) for p in server.split(",")]
    run = tempfile.mkdtemp(prefix=player + "-", dir=fixtures)
    env = dict(os.environ, HOME=run, XDG_CONFIG_HOME=os.path.join(run, "config"),
               XDG_DATA_HOME=os.path.join(run, "data"), XDG_CACHE_HOME=os.path.join(run, "cache"))
    if player == "audacious":
        peer = DBusPeer(["audacious", "-H"], env, "org.atheme.audacious", "/org/atheme/audacious",
                        "org.atheme.audacious", "OpenList", True)
    elif player == "qmmp":
        # Its PulseAudio output, on PipeWire too (pipewire-pulse), as the others.
        env["QT_QPA_PLATFORM"] = "offscreen"
        os.makedirs(os.path.join(run, ".qmmp"), exist_ok=True)
        with open(os.path.join(run, ".qmmp", "qmmprc"), "w") as rc:
            rc.write("[Output]\ncurrent_plugin=pulse\n")
        peer = CommandLinePeer(["qmmp"], env, ["qmmp"])
    else:
        peer = Mpv(env, run)
    try:
        monitor = Monitor()
        print("select -> first sound, %d rounds (ms)" % rounds)
        for name in ("FLAC", "MP3"):
            tone = os.path.join(fixtures, "tone." + name.lower())
            silence = os.path.join(fixtures, "silence." + name.lower())
            figures, missed = [], 0
            for _ in range(rounds):
                peer.play(silence)
                time.sleep(0.7)
                wait_until(lambda: monitor.quiet_for(0.3), 5)
                monitor.forget()
                start = time.monotonic()
                peer.play(tone)
                heard = monitor.first_sound_after(start, 3)
                if heard is None:
                    missed += 1
                else:
                    figures.append((heard - start) * 1000)
                time.sleep(0.3)
            if not figures:
                print("  %-5s no sound" % name)
                continue
            figures.sort()
            print("  %-5s median %6.1f   min %6.1f   max %6.1f%s" % (
                name, statistics.median(figures), figures[0], figures[-1], "   (some rounds silent)" if missed else ""))
        monitor.close()
        if cpu > 0:
            peer.play(os.path.join(fixtures, "long.mp3"))
            time.sleep(1)
            hz = os.sysconf("SC_CLK_TCK")
            before = (ticks(peer.proc.pid), sum(ticks(p) for p in servers))
            start = time.monotonic()
            time.sleep(cpu)
            seconds = time.monotonic() - start
            after = (ticks(peer.proc.pid), sum(ticks(p) for p in servers))
            own = 100.0 * (after[0] - before[0]) / hz / seconds
            srv = 100.0 * (after[1] - before[1]) / hz / seconds
            print("CPU while playing MP3 over %.0f s (%% of a core): player %.2f   server %.2f   sum %.2f" % (
                seconds, own, srv, own + srv))
    finally:
        peer.proc.terminate()
        try:
            peer.proc.wait(5)
        except subprocess.TimeoutExpired:
            peer.proc.kill()


if sys.argv[1] == "--summary":
    summary(sys.argv[2])
else:
    main()
PY
)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The fixtures, as tests/support/audio_fixtures.cpp and the benchmark make
# them: a 30 s sine and 30 s of silence in each format. The MP3 for the CPU
# is the same sine, 34 s long, so that it still plays at the end of the time.
fixture() { # NAME BUFFERS WAVE ENCODER...
    local name=$1 buffers=$2 wave=$3
    shift 3
    gst-launch-1.0 -q audiotestsrc samplesperbuffer=441 num-buffers="$buffers" wave="$wave" \
        ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audioconvert ! "$@" ! filesink location="$dir/$name"
}
mp3=(lamemp3enc target=bitrate bitrate=128 cbr=true)
fixture tone.flac 3000 sine flacenc
fixture silence.flac 3000 silence flacenc
fixture tone.mp3 3000 sine "${mp3[@]}"
fixture silence.mp3 3000 silence "${mp3[@]}"
fixture long.mp3 3400 sine "${mp3[@]}"

# measure SERVER_PIDS: every player in turn against the server PULSE_SERVER
# names; its lines go to standard output, tagged.
measure() {
    local pids=$1 peer
    for peer in $peers; do
        if [[ $peer == sollumo ]]; then
            "$bench" "$rounds" --cpu "$cpu" --external "$pids" | sed 's/^/sollumo: /'
        else
            "$python" -c "$driver" "$peer" "$dir" "$rounds" "$cpu" "$pids" | sed "s/^/$peer: /"
        fi
    done
}
export -f measure
export peers rounds cpu bench python driver dir

pulse() {
    local run=$dir/pulse
    mkdir -p "$run"
    XDG_RUNTIME_DIR=$run HOME=$run dbus-run-session -- bash -c '
        set -euo pipefail
        pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --log-level=error \
            -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/native" \
            -L module-null-sink 2> "$XDG_RUNTIME_DIR/pulseaudio.log" & server=$!
        trap "kill $server 2> /dev/null; wait" EXIT
        export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/native
        for _ in $(seq 50); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
        measure "$server"
    '
}

pipewire_() {
    local run=$dir/pipewire
    mkdir -p "$run"
    PIPEWIRE_START=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/private_pipewire.sh \
        XDG_RUNTIME_DIR=$run HOME=$run dbus-run-session -- bash -c '
        set -euo pipefail
        source "$PIPEWIRE_START"
        start_private_pipewire
        measure "$pipewire_pids"
    '
}

results=$dir/results
for repeat in $(seq "$repeats"); do
    echo "== repeat $repeat: PulseAudio"
    pulse | sed "s/^/PulseAudio /" | tee -a "$results"
    echo "== repeat $repeat: PipeWire"
    pipewire_ | sed "s/^/PipeWire /" | tee -a "$results"
done

echo
echo "== summary over $repeats repeats: median (lowest - highest)"
"$python" -c "$driver" --summary "$results"
