#!/usr/bin/env bash
# Installs what is missing, then checks the project the way CI does:
#  1. builds everything with warnings as errors and runs clang-tidy's curated
#     checks (.clang-tidy) over src/;
#  2. runs the whole test suite;
#  3. builds the suite a second time under AddressSanitizer and
#     UndefinedBehaviorSanitizer and runs every test there too; any report
#     fails the run.
# Arguments go to every ctest run (e.g. -R Playlist). For a quicker run by
# hand, SOLLUMO_TIDY=0 skips the clang-tidy pass and SOLLUMO_SANITIZE=0 the
# sanitized suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
build=${SOLLUMO_BUILD_DIR:-build}
# A test that hangs stops after 5 minutes (the slowest takes under one) and
# fails the run, instead of holding it until CI's own limit.
timeout=300

cmake -S . -B "$build" -DSOLLUMO_BUILD_TESTS=ON -DSOLLUMO_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
if [[ ${SOLLUMO_TIDY:-1} != 0 ]]; then
  bash scripts/tidy.sh "$build"
fi
ctest --test-dir "$build" --output-on-failure --timeout "$timeout" -j "$jobs" "$@"

if [[ ${SOLLUMO_SANITIZE:-1} != 0 ]]; then
  sanitized=${SOLLUMO_SANITIZED_BUILD_DIR:-build-sanitized}
  cmake -S . -B "$sanitized" -DSOLLUMO_BUILD_TESTS=ON -DSOLLUMO_BUILD_BENCH=OFF -DSOLLUMO_WERROR=ON \
    -DSOLLUMO_SANITIZE=address,undefined >/dev/null
  cmake --build "$sanitized" -j "$jobs"
  supp=$(pwd)/tests/sanitizers
  # Whole allocation stacks, so that a leak suppression names where a block
  # really came from (see tests/sanitizers/lsan.supp).
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0:abort_on_error=0:fast_unwind_on_malloc=0
  export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp
  ctest --test-dir "$sanitized" --output-on-failure --timeout "$timeout" -j "$jobs" "$@"
fi
