#!/usr/bin/env bash
# Open-ended fuzzing of both passes, or of the check, outside the test run:
#
#   scripts/fuzz.sh [SECONDS] [JOBS] [passes|check]   (default: 600 seconds, 4 processes, passes)
#
# Builds the fuzzer (clang, in build-fuzz or $VELKOR_BUILD_ROOT/build-fuzz) and runs JOBS
# processes for SECONDS each, from the seed corpus, every input that ever failed and what
# earlier runs of this script found (kept in build-fuzz/fuzz-long-corpus, or fuzz-check-long-
# corpus for the check). Prints the executions of each process and their total. An input that
# fails is left in build-fuzz/fuzz-long-artifacts (fuzz-check-long-artifacts; emptied at the
# start of each run) and the script exits 1: add it to tests/fuzz/regressions together with the
# fix that makes it pass.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2

seconds="${1:-600}"
jobs="${2:-4}"
case "${3:-passes}" in
passes) program=fuzz/fuzz_passes name=fuzz ;;
check) program=verify/fuzz_verify name=fuzz-check ;;
*)
  echo "fuzz.sh: fuzz passes or check, not ${3}" >&2
  exit 2
  ;;
esac
dir="${VELKOR_BUILD_ROOT:-.}/build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON \
  >/dev/null &&
  cmake --build "$dir" -j "${VELKOR_JOBS:-$jobs}" --target "$(basename "$program")" >/dev/null ||
  exit 1

dir=$(realpath "$dir")
seeds=$(realpath tests/fuzz/corpus) regressions=$(realpath tests/fuzz/regressions)
corpus="$dir/$name-long-corpus" artifacts="$dir/$name-long-artifacts" logs="$dir/$name-long-logs"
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
(cd "$logs" && "$dir/tests/$program" -max_total_time="$seconds" -jobs="$jobs" \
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
