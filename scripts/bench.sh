#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each one; every benchmark prints
# "PASS <target>" or "FAIL <target>" per speed target, measured against a
# peer or a raw loop in the same run, or "SKIP <target>" with the reason
# when a server cannot take part (not built, or a command it does not
# have yet). Exits 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZOV_BENCH=ON -DZOV_SANITIZE=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in $(find build-bench/bench-bin -maxdepth 1 -type f -perm -u+x | sort); do
  # The write-back a disk-heavy benchmark leaves behind would slow the next
  # one's directory operations: start each on a settled disk.
  sync
  sleep 5
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 | tee -a "$out"
done
echo "== summary"
grep -E '^(PASS|FAIL|SKIP) ' "$out" || true
! grep -q '^FAIL ' "$out"
