#!/usr/bin/env bash
# Open-ended fuzzing of both passes, outside the test run:
#
#   scripts/fuzz.sh [SECONDS] [JOBS]       (default: 600 seconds, 4 processes)
#
# Builds the fuzzer (clang, in build-fuzz or $VELKOR_BUILD_ROOT/build-fuzz) and runs JOBS
# processes for SECONDS each, from the seed corpus, every input that ever failed and what
# earlier runs of this script found (kept in build-fuzz/fuzz-long-corpus). Prints the
# executions of each process and their total. An input that fails is left in
# build-fuzz/fuzz-long-artifacts (emptied at the start of each run) and the script exits 1: add
# it to tests/fuzz/regressions together with the fix that makes it pass.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2

seconds="${1:-600}"
jobs="${2:-4}"
dir="${VELKOR_BUILD_ROOT:-.}/build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON \
  >/dev/null &&
  cmake --build "$dir" -j "${VELKOR_JOBS:-$jobs}" --target fuzz_passes >/dev/null || exit 1

dir=$(realpath "$dir")
seeds=$(realpath tests/fuzz/corpus) regressions=$(realpath tests/fuzz/regressions)
corpus="$dir/fuzz-long-corpus" artifacts="$dir/fuzz-long-artifacts" logs="$dir/fuzz-long-logs"
rm -rf "$artifacts" "$logs"
mkdir -p "$corpus" "$artifacts" "$logs"
# Scratch files on a memory file system where there is one: putting each result on the disk is
# the slowest part of a run.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "fuzz.sh: $jobs processes for $seconds s; logs in $logs"
status=0
# libFuzzer writes each process's log (fuzz-N.log) into the folder it runs in.
(cd "$logs" && "$dir/tests/fuzz/fuzz_passes" -max_total_time="$seconds" -jobs="$jobs" \
  -workers="$jobs" -timeout=10 -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "$seeds" "$regressions" \
  </dev/null >"$logs/fuzz.log" 2>&1) || status=$?

total=0
for log in "$logs"/fuzz-*.log; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz.sh: $(basename "$log"): ${runs:-0} executions"
  total=$((total + ${runs:-0}))
done
echo "fuzz.sh: $total executions in all"
if compgen -G "$artifacts/*" >/dev/null; then
  echo "fuzz.sh: failing inputs:"
  ls -l "$artifacts"
  exit 1
fi
if ((status != 0)); then
  echo "fuzz.sh: the fuzzer ended with status $status; see $logs"
  exit 1
fi
echo "fuzz.sh: nothing found"
