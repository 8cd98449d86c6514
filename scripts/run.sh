#!/usr/bin/env bash
# Installs what is missing, builds the player (Release) and starts it in a
# working folder inside the build folder, so that a run never changes the
# checkout: build-release/run/ gets the default Resource/ folder (pictures and
# an empty playlist) the first time, plus three short demo tracks made with
# GStreamer, listed in the playlist by their full paths. The playlist you edit
# there is kept between runs; delete build-release/run/ to start afresh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
build=${SOLLUMO_BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSOLLUMO_BUILD_TESTS=OFF -DSOLLUMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

run=$(cd "$build" && pwd)/run
mkdir -p "$run/Resource/graphics/button" "$run/Resource/Playlist" "$run/demo"
# The pictures follow the checkout; the playlist is the user's.
cp Resource/graphics/button/*.bmp "$run/Resource/graphics/button/"

make_track() { # file, encoder chain, tone
  local file=$run/demo/$1
  [[ -s $file ]] && return 0
  # shellcheck disable=SC2086 # the chain is a list of gst-launch words
  gst-launch-1.0 -q audiotestsrc num-buffers=130 wave=sine freq="$3" volume=0.3 \
    ! audioconvert ! audioresample ! $2 ! filesink location="$file" >/dev/null
}
make_track "Tone A 440 Hz.wav" "wavenc" 440
make_track "Tone C 523 Hz.ogg" "vorbisenc ! oggmux" 523
make_track "Tone E 659 Hz.mp3" "lamemp3enc" 659

playlist=$run/Resource/Playlist/Playlist.txt
if [[ ! -e $playlist ]]; then
  for track in "$run"/demo/*; do printf '%s\r\n' "$track"; done >"$playlist"
fi

cd "$run"
exec "$run/../sollumo"
