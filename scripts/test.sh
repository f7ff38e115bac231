#!/usr/bin/env bash
# Builds the suite (programs, tests and benchmarks) and runs every test.
#   scripts/test.sh             build/ , RelWithDebInfo
#   scripts/test.sh --sanitize  build-asan/ , AddressSanitizer + UBSan
#   scripts/test.sh --tsan      build-tsan/ , ThreadSanitizer, the concurrent tests
#   scripts/test.sh --clang     build-clang/ , RelWithDebInfo built by clang
# The tests that skipped are listed at the end with their reasons.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOV_BENCH=ON -DZOV_SANITIZE=OFF)
select=()
case "${1:-}" in
--sanitize)
  dir=build-asan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DZOV_BENCH=OFF -DZOV_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ;;
--tsan)
  dir=build-tsan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DZOV_BENCH=OFF -DZOV_SANITIZE_THREAD=ON)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp
  # The programs and tests whose threads share state.
  select=(-R '^(delivery|registry|accounts|ipc|eventlog|local|usercontrol|retry|reports|smtp|nexthop|access_server|maildrop|pop3|imap4|imap4store|lists|listrequests|e2e-(queue|zovds|localdelivery|mailpaths|remote-retry|remote-smtp|nexthop|pop3d|pop3d-framework|imap4d|lists))\.')
  ;;
--clang)
  dir=build-clang
  # The compiler is fixed at the first configure: name it every time.
  opts+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  export CC=clang CXX=clang++
  ;;
"") ;;
*)
  echo "usage: $0 [--sanitize|--tsan|--clang]" >&2
  exit 2
  ;;
esac
jobs=$(nproc)
cmake -S . -B "$dir" "${opts[@]}"
cmake --build "$dir" -j "$jobs"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${select[@]}" || status=$?
# ctest names a skipped test without its reason; the tests print it on a
# line of its own (tests/support/testmain.cpp), kept in ctest's log.
log="$dir/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q '^zov-skip: ' "$log"; then
  echo "Skipped tests:"
  grep '^zov-skip: ' "$log" | sed 's/^zov-skip: /  /' | sort -u
fi
exit "$status"
