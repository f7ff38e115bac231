#!/usr/bin/env bash
# Builds the suite (programs, tests and benchmarks) and runs every test.
#   scripts/test.sh             build/ , RelWithDebInfo
#   scripts/test.sh --sanitize  build-asan/ , AddressSanitizer + UBSan
#   scripts/test.sh --tsan      build-tsan/ , ThreadSanitizer, the concurrent tests
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOV_BENCH=ON -DZOV_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DZOV_BENCH=OFF -DZOV_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
select=()
if [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DZOV_BENCH=OFF -DZOV_SANITIZE_THREAD=ON)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp
  # The programs and tests whose threads share state.
  select=(-R '^(delivery|queuee2e|zovdse2e|registry|accounts|ipc|eventlog|local|localdeliverye2e|usercontrol|retry|reports|remoteretry|smtp|remotesmtp|nexthop|nexthope2e|access_server|maildrop|pop3|pop3de2e|pop3dfw)\.')
fi
jobs=$(nproc)
cmake -S . -B "$dir" "${opts[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${select[@]}"
