#!/usr/bin/env bash
# On demand, not part of scripts/test.sh: the media device's tests and the
# sound-server tests under ThreadSanitizer, in a build folder of their own
# (build-tsan/, at -O1 -g1 like the AddressSanitizer build; ThreadSanitizer
# and AddressSanitizer cannot share one). Only the media library and those two
# test executables are built; any report fails the run.
#
# GLib, GStreamer and Qt are not built with ThreadSanitizer, so their own
# synchronisation (futexes, atomics) is invisible to it:
# ignore_noninstrumented_modules=1 keeps it from judging the memory calls made
# inside them, and tests/sanitizers/tsan.supp holds the few hand-overs left,
# each naming a frame of the library with its reason. die_after_fork=0: the
# tests start processes (the sound server, pactl, GStreamer's plugin scanner)
# whose forked child runs only up to its exec.
#
#   bash scripts/tsan.sh [CTEST_ARGS...]     (e.g. -R SoundServer)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${SOLLUMO_TSAN_BUILD_DIR:-build-tsan}
jobs=$(nproc)

cmake -S . -B "$build" -DSOLLUMO_BUILD_TESTS=ON -DSOLLUMO_BUILD_BENCH=OFF -DSOLLUMO_WERROR=ON \
  -DSOLLUMO_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$jobs" --target media_tests sound_server_tests

supp=$(pwd)/tests/sanitizers
export TSAN_OPTIONS=halt_on_error=1:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp
# The other test executables are not built here: ctest lists each as a
# *_NOT_BUILT placeholder, left out. The sound-server tests run one at a time
# after the others: beside another test under ThreadSanitizer the output's
# probe of the server outlasts its limit and the first track goes to the
# silent stand-in.
status=0
ctest --test-dir "$build" -E '_NOT_BUILT|^SoundServerTest' --output-on-failure --timeout 300 -j "$jobs" "$@" || status=$?
ctest --test-dir "$build" -R '^SoundServerTest' --output-on-failure --timeout 300 "$@" || status=$?
exit "$status"
