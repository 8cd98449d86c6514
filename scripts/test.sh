#!/usr/bin/env bash
# Installs what is missing, then checks the project the way CI does:
#  1. builds everything with warnings as errors;
#  2. runs the whole test suite and clang-tidy's curated checks (.clang-tidy)
#     over src/;
#  3. builds the suite a second time under AddressSanitizer and
#     UndefinedBehaviorSanitizer and runs every test there too; any report
#     fails the run.
# Arguments go to every ctest run (e.g. -R Playlist). For a quicker run by
# hand, SOLLUMO_TIDY=0 skips the clang-tidy pass and SOLLUMO_SANITIZE=0 the
# sanitized suite.
#
# Order and overlap. The packages the builds need are installed first; what
# only the tests need (the player's run-time packages, the recommended ones
# and the test tools) is installed beside the first build. The tests mostly wait in
# real time (tracks playing, timers, servers starting), while the builds and
# clang-tidy keep the processors busy, so once the first build is done its
# tests run beside the sanitized build and clang-tidy. Those two run niced
# (and at idle disk priority): a test is never short of a processor because of
# them, which keeps the timing of the real-time tests what it is on a quiet
# machine. The sanitized tests, slower and heavier, run alone once their build
# is done: beside a compile, the sound server's probe outlasts its limit
# there. The two test suites never run at the same time. Each step writes its
# own log, printed whole when the step ends; the run fails with the first
# failing step's status, and ends with each ctest run's summary lines.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh build
jobs=$(nproc)
build=${SOLLUMO_BUILD_DIR:-build}
sanitized=${SOLLUMO_SANITIZED_BUILD_DIR:-build-sanitized}
# A test that hangs stops after 5 minutes (the slowest takes under one) and
# fails the run, instead of holding it until CI's own limit.
timeout=300

logs=$build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
# Background steps get process groups of their own, so that stopping the run
# stops them with everything they started.
set -m
declare -A pids=() started=()
status=0
finished=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# start NAME NICE COMMAND...: runs COMMAND in the background into $logs/NAME.log.
start() {
  local name=$1 niceness=$2
  shift 2
  if ((niceness > 0)); then
    if ionice -c 3 true 2>/dev/null; then set -- ionice -c 3 "$@"; fi
    set -- nice -n "$niceness" "$@"
  fi
  "$@" >"$logs/$name.log" 2>&1 </dev/null &
  pids[$name]=$!
  started[$name]=$SECONDS
}
# finish NAME: waits for the step, prints its log, keeps the first failure.
finish() {
  local name=$1 rc=0
  wait "${pids[$name]}" || rc=$?
  unset "pids[$name]"
  local took=$((SECONDS - started[$name]))
  if ((rc == 0)); then
    echo "=== $name: passed in ${took} s ==="
  else
    echo "=== $name: FAILED (status $rc) after ${took} s ==="
    ((status != 0)) || status=$rc
  fi
  cat "$logs/$name.log"
  finished+=("$name: $([[ $rc == 0 ]] && echo passed || echo "FAILED ($rc)") in ${took} s")
  return "$rc"
}

start packages 0 bash scripts/install-deps.sh runtime recommends test
# The build whose warnings are errors is optimised as the release is (-O2: some
# of GCC's warnings look only where it optimises) but carries no debug
# information, which nothing here reads and which costs a fifth of the
# compile time; the sanitized build keeps the line tables its reports need.
cmake -S . -B "$build" -DSOLLUMO_BUILD_TESTS=ON -DSOLLUMO_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" >/dev/null
cmake --build "$build" -j "$jobs"

finish packages || true

start tests 0 ctest --test-dir "$build" --output-on-failure --timeout "$timeout" -j "$jobs" "$@"
if [[ ${SOLLUMO_SANITIZE:-1} != 0 ]]; then
  # -O1 keeps the sanitizers' reports and stacks whole (frame pointers, and
  # -g1: the line tables and function names a report's stack shows, without
  # the description of every variable, a third of the compile time) and costs
  # far less to compile than RelWithDebInfo's -O2. The test programs' own code
  # is compiled at -Og: the same instrumentation and checks, and about a
  # quarter less compile time than -O1 (the code under test keeps -O1).
  start sanitized-build 10 bash -c '
    cmake -S . -B "$1" -DSOLLUMO_BUILD_TESTS=ON -DSOLLUMO_BUILD_BENCH=OFF -DSOLLUMO_WERROR=ON \
      -DSOLLUMO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLLUMO_TEST_OPTIMIZATION=-Og \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null &&
    cmake --build "$1" -j "$2"' sanitized-build "$sanitized" "$jobs"
fi
if [[ ${SOLLUMO_TIDY:-1} != 0 ]]; then
  start clang-tidy 19 bash scripts/tidy.sh "$build"
fi

finish tests || true
if [[ -n ${pids[sanitized-build]:-} ]] && finish sanitized-build; then
  supp=$(pwd)/tests/sanitizers
  # Allocation stacks unwound through the system libraries, so that a leak
  # suppression names where a block really came from (see
  # tests/sanitizers/lsan.supp); ten frames reach every suppressed frame and
  # cost far less unwinding than the default thirty (about a quarter less
  # processor time over the sanitized tests). A shorter stack can only match
  # fewer suppressions, never hide a leak that a longer one would show.
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:abort_on_error=0:fast_unwind_on_malloc=0:malloc_context_size=10
  export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp
  start sanitized-tests 0 ctest --test-dir "$sanitized" --output-on-failure --timeout "$timeout" -j "$jobs" "$@"
  finish sanitized-tests || true
fi
if [[ -n ${pids[clang-tidy]:-} ]]; then
  finish clang-tidy || true
fi

echo "=== summary ==="
printf '%s\n' "${finished[@]}"
for suite in tests sanitized-tests; do
  if [[ -f $logs/$suite.log ]]; then
    echo "$suite:"
    grep -E '^[0-9]+% tests passed|^Total Test time' "$logs/$suite.log" || echo "(no ctest summary)"
  fi
done
exit "$status"
