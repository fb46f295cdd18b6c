#!/usr/bin/env bash
# The whole test run: installs what is needed, holds the C++ sources to .clang-format, then,
# side by side: builds and tests with gcc; builds and tests again with clang and the address
# and undefined-behaviour sanitizers (both replay every input the fuzzer ever failed on);
# builds the engine's, the job's and the library's tests with ThreadSanitizer and runs them;
# builds the Windows programs and tests them under Wine; fuzzes both passes, and beside them the
# check, a fixed number of runs from a fixed seed, so that two runs of one commit do the same; builds the library to
# WebAssembly, tests the npm package with Node's test runner and the page in a headless
# chromium. Open-ended fuzzing is
# scripts/fuzz.sh. Exits non-zero when any step fails.
#
# Build folders go under the repository (build, build-asan, build-tsan, build-fuzz, build-web,
# build-web-native, build-page), or under
# $VELKOR_BUILD_ROOT when it is set. VELKOR_FUZZ_RUNS changes how many inputs the passes' fuzzer
# tries, VELKOR_CHECK_FUZZ_RUNS how many the check's;
# VELKOR_JOBS how many compilers and tests run at once (default: one per processor).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 2

build_root="${VELKOR_BUILD_ROOT:-.}"
jobs="${VELKOR_JOBS:-$(nproc)}"
fuzz_runs="${VELKOR_FUZZ_RUNS:-20000}"
check_fuzz_runs="${VELKOR_CHECK_FUZZ_RUNS:-50000}"
failed=()
summary=()

# Runs one named step, records whether it passed and how long it took. Inside a track (below)
# the record goes to the track's own summary file, as the track runs in a process of its own.
step() {
  local name=$1 start=$SECONDS outcome=passed
  shift
  echo "=== $name"
  "$@" || outcome=FAILED
  local line
  line=$(printf '%-34s %-7s %5d s' "$name" "$outcome" $((SECONDS - start)))
  if [[ -n ${track_summary:-} ]]; then
    printf '%s\t%s\t%s\n' "$outcome" "$name" "$line" >>"$track_summary"
  else
    summary+=("$line")
    [[ $outcome == passed ]] || failed+=("$name")
  fi
  [[ $outcome == passed ]]
}

# A track is a chain of steps that depends on nothing outside it; the tracks run side by side,
# each writing to a log of its own, shown whole once every track is done.
track_dir=""
track_names=()
start_track() {
  local name=$1
  shift
  track_names+=("$name")
  (
    track_summary="$track_dir/$name.summary"
    : >"$track_summary"
    "$@"
  ) >"$track_dir/$name.log" 2>&1 </dev/null &
}

finish_tracks() {
  wait
  local name outcome step_name line
  for name in "${track_names[@]}"; do
    cat "$track_dir/$name.log"
    while IFS=$'\t' read -r outcome step_name line; do
      summary+=("$line")
      [[ $outcome == passed ]] || failed+=("$step_name")
    done <"$track_dir/$name.summary"
  done
}

configure_and_build() {
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
    cmake --build "$dir" -j "$jobs"
}

run_ctest() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j "$jobs"
}

# The Windows programs, cross-compiled with MinGW; their tests run under Wine.
build_windows() {
  local dir=$1
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake &&
    cmake --build "$dir" -j "$jobs"
}

run_windows_ctest() {
  LANG=ja_JP.UTF-8 ctest --test-dir "$1" --output-on-failure --no-tests=error -j 2
}

build_fuzzer() {
  local dir=$1
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON &&
    cmake --build "$dir" -j "$jobs" --target fuzz_passes fuzz_verify
}

# From the seed corpus and every input that ever failed, into a fresh corpus, one process,
# with no mutation drawn from compared values (some are addresses, which differ from run to
# run), no leak check after each input (it runs some inputs twice, depending on how the
# allocator happened to go; leaks are still reported when the run ends) and no rereading of
# the corpus folder each second (it runs again the inputs that a reduction rewrote there, as
# many as the clock happens to catch, which shifts every later run): the same inputs in the
# same order every time. A crash, a sanitizer report, a broken
# invariant or an input that runs longer than 10 s ends the run with a non-zero status and
# leaves the input in the artifacts folder; it belongs in tests/fuzz/regressions with its fix.
#   run_fuzzer BUILD_DIR PROGRAM RUNS NAME   (PROGRAM under BUILD_DIR/tests; NAME-corpus,
#                                             NAME-artifacts and NAME.log go into BUILD_DIR)
run_fuzzer() {
  local dir=$1 program=$2 runs=$3 name=$4
  local corpus="$dir/$name-corpus" artifacts="$dir/$name-artifacts" log="$dir/$name.log" status=0
  local scratch scratch_root="${TMPDIR:-/tmp}"
  # A memory file system where there is one: putting each result on the disk is the slowest part
  # of a run. Where the files go does not change what is tried.
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    scratch_root=/dev/shm
  fi
  scratch=$(mktemp -d "$scratch_root/velkor-fuzz-ci.XXXXXX") || return 1
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  VELKOR_FUZZ_SCRATCH="$scratch/files" "$dir/tests/$program" -seed=1 -runs="$runs" \
    -use_cmp=0 -detect_leaks=0 -reload=0 -timeout=10 -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" tests/fuzz/corpus tests/fuzz/regressions >"$log" 2>&1 </dev/null || status=$?
  rm -rf "$scratch"
  tail -n 8 "$log"
  if ((status != 0)); then
    echo "fuzzer failed with status $status; full log: $log"
    ls -l "$artifacts"
  fi
  return "$status"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

step "install dependencies" bash scripts/install-deps.sh || exit 1

# Every C++ source and header of the repository as .clang-format lays it out.
check_format() {
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}
step "clang-format" check_format

gcc_track() {
  if step "build (gcc, release)" bash scripts/build.sh; then
    step "ctest (gcc, release)" run_ctest "$build_root/build"
  fi
}
sanitizer_track() {
  if step "build (clang, sanitizers)" configure_and_build "$build_root/build-asan" -DVELKOR_SANITIZE=ON; then
    step "ctest (clang, sanitizers)" run_ctest "$build_root/build-asan"
  fi
}
windows_track() {
  if step "build (mingw, windows)" build_windows "$build_root/build-windows"; then
    step "ctest (windows, under wine)" run_windows_ctest "$build_root/build-windows"
  fi
}
# The engine's, the job's and libvelkor's tests under ThreadSanitizer, among them conversions
# on many threads at once, and velkor -j converting trees on many threads.
build_threads() {
  CC=clang CXX=clang++ cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_TSAN=ON &&
    cmake --build "$1" -j "$jobs" --target engine_tests job_tests library_tests cli_tests
}
run_threads() {
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$1/tests/engine/engine_tests" &&
    (cd "$1/tests/job" && TSAN_OPTIONS="halt_on_error=1" ./job_tests) &&
    (cd "$1/tests/lib" && TSAN_OPTIONS="halt_on_error=1" ./library_tests) &&
    (cd "$1/tests/cli" && TSAN_OPTIONS="halt_on_error=1" ./cli_tests \
      --gtest_filter='Cli.ManyFilesOnManyThreads*:Cli.SeveralJobs*:Cli.ASignalStopsEveryJob*')
}
thread_track() {
  if step "build (clang, thread sanitizer)" build_threads "$build_root/build-tsan"; then
    step "engine, job and library tests (thread sanitizer)" run_threads "$build_root/build-tsan"
  fi
}
fuzz_track() {
  if step "build fuzzers (clang)" build_fuzzer "$build_root/build-fuzz"; then
    # The check's fuzzer takes a second processor beside the passes' one, which runs longer.
    step "fuzz the check ($check_fuzz_runs runs)" run_fuzzer "$build_root/build-fuzz" \
      verify/fuzz_verify "$check_fuzz_runs" fuzz-check >"$track_dir/fuzz-check.log" 2>&1 &
    step "fuzz both passes ($fuzz_runs runs)" run_fuzzer "$build_root/build-fuzz" \
      fuzz/fuzz_passes "$fuzz_runs" fuzz
    wait
    cat "$track_dir/fuzz-check.log"
  fi
}

# The WebAssembly module and the npm package: built with emscripten, tested with Node's test
# runner against a native command line built beside them (the track depends on no other), with
# its Japanese messages, which the page's errors are held to.
build_web_native() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF &&
    cmake --build "$1" -j "$jobs" --target velkor velkor_catalogs
}
run_package_tests() {
  (cd web/package && VELKOR_PROGRAM="$1" node --test test/)
}
# The page in Debian's chromium, headless, against the same command line.
run_page_tests() {
  local page
  page=$(realpath "$build_root/build-page")
  (cd web/page && VELKOR_PAGE_DIR="$page" VELKOR_CLI="$1" node --test test/page.test.mjs)
}
web_track() {
  if step "build (emscripten, web)" bash scripts/build-web.sh &&
    step "npm ci (the package's TypeScript)" bash -c 'cd web/package && npm ci --no-audit --no-fund' &&
    step "build (gcc, command line for web)" build_web_native "$build_root/build-web-native"; then
    local native
    native=$(realpath "$build_root/build-web-native/cli/velkor")
    step "package tests (node --test)" run_package_tests "$native"
    if step "build (page)" bash scripts/build-page.sh; then
      step "page tests (headless chromium)" run_page_tests "$native"
    fi
  fi
}

track_dir=$(mktemp -d "${TMPDIR:-/tmp}/velkor-test-tracks.XXXXXX") || exit 2
trap 'rm -rf "$track_dir"' EXIT
start_track gcc gcc_track
start_track sanitizers sanitizer_track
start_track windows windows_track
start_track threads thread_track
start_track fuzz fuzz_track
start_track web web_track
finish_tracks

echo "=== summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
  echo "test.sh: failed: ${failed[*]}"
  exit 1
fi
echo "test.sh: every step passed"
