#!/usr/bin/env bash
# Builds for release and measures how fast Velkor converts:
#
# 1. the engine alone, both passes in a fresh process (bench/velkor_bench; the arguments of
#    this script go to it, by default best of 3 runs on generated 64 MiB and 256 MiB files);
# 2. the command line end to end on a generated 64 MiB file (on one core), every rule on and
#    none, beside the engine alone (every rule on, none, and from memory to memory), each as a
#    ratio to cat and cp of the same file in the same run; and every rule on, on a batch of
#    2,000 generated files of 2 to 200 KiB (one job, then one job per core), beside the engine
#    alone and cp -r of the same input, and what each step of one file costs on its own
#    (bench/file_costs_bench: opening, reading, the passes, the partial file, the sync, the
#    rename). The batch runs once more on /dev/shm where there is one, apart from what the disk
#    costs. Then 20,000 such files (VELKOR_BENCH_MANY) beside cp -r,
#    on one core and on all, the threads of -j 0 beside as many processes of -j 1;
# 3. libvelkor from C (bench/library_bench) and from Python (bench/python_bench.py), every rule
#    on, on 2,000 generated files of 2 to 20 KiB: from memory to memory and, in C, from file to
#    file, in files per second beside the command line's file path on the same files (one job);
#    and the time of one call on a file of about 1 KB, with what the call adds to the passes;
#    and the npm package, the library as WebAssembly, in Node (bench/package_bench.mjs).
# 4. the check (--verify) and the render check (--verify=render) beside the plain conversion,
#    on the real files of Debian's openttd-openmsx, per minute of their music.
# 5. the page in headless chromium (bench/page_bench.mjs) on the real files and on 200 generated
#    files of 2 to 20 KiB, beside the command line on the same files.
#
# Figures are the best of VELKOR_BENCH_REPEAT runs (default 3). VELKOR_BENCH_CORES sets how
# many processors the parallel batch may use (default: all this process may run on); the
# runs are pinned with taskset where it is there. Nothing here fails on a figure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/build.sh
build="${VELKOR_BUILD_ROOT:-.}/build"
"$build/bench/velkor_bench" "$@"

repeat="${VELKOR_BENCH_REPEAT:-3}"
cores="${VELKOR_BENCH_CORES:-$(nproc)}"
velkor="$build/cli/velkor"
engine="$build/bench/velkor_bench"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velkor-cli-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The work directory and the results share a file system, as in place they do.
export TMPDIR="$scratch"

on_cores() {
  local list=$1
  shift
  if command -v taskset >/dev/null; then
    taskset -c "$list" "$@"
  else
    "$@"
  fi
}

# Seconds of wall-clock time that the command takes.
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}

# The best (least) of $repeat timings of the command; $before runs before each one.
best_of() {
  local best="" t
  for ((run = 0; run < repeat; ++run)); do
    eval "$before"
    t=$(seconds_of "$@")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
  done
  echo "$best"
}

# The engine alone on one file: both passes as velkor_bench times them in a fresh process, in
# the mode $engine_mode (on: every rule on, the default; off: none; memory: every rule on, from
# memory to memory).
engine_seconds() {
  local folder=$1
  shift
  local total=0 file
  for file in "$@"; do
    total=$("$engine" --convert "${engine_mode:-on}" "$file" "$folder" |
      awk -v t="$total" '{ printf "%.6f", t + $1 + $2 }')
  done
  echo "$total"
}

best_engine_of() {
  local best="" t
  for ((run = 0; run < repeat; ++run)); do
    t=$(engine_seconds "$@")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
    fi
  done
  echo "$best"
}

# The processor time of the whole machine so far, as /proc/stat counts it: all of it, and the
# part that a virtual machine's host took for others (steal).
processor_ticks() { awk '/^cpu / { t = 0; for (i = 2; i <= NF; ++i) t += $i; print t, $9 }' /proc/stat; }

mib_per_s() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "The command line end to end (best of $repeat, on one core)"
mkdir -p "$scratch/engine"
"$build/bench/velkor_generate" "$scratch/big.mid" 64
big_bytes=$(stat -c %s "$scratch/big.mid")
# No settings file: the rules are those the options name and nothing else.
none="$scratch/none.ini"
before="rm -f '$scratch/big-out.mid' '$scratch/big-copy.mid'"
t_cat=$(best_of on_cores 0 cat "$scratch/big.mid")
t_cp=$(best_of on_cores 0 cp "$scratch/big.mid" "$scratch/big-copy.mid")
t_engine=$(best_engine_of "$scratch/engine" "$scratch/big.mid")
t_engine_off=$(engine_mode=off best_engine_of "$scratch/engine" "$scratch/big.mid")
t_memory=$(engine_mode=memory best_engine_of "$scratch/engine" "$scratch/big.mid")
t_cli=$(best_of on_cores 0 "$velkor" --ini "$none" --all -q -y -o "$scratch/big-out.mid" "$scratch/big.mid")
t_cli_off=$(best_of on_cores 0 "$velkor" --ini "$none" -q -y -o "$scratch/big-out.mid" "$scratch/big.mid")
printf '%-34s %9s %9s %10s %10s\n' "64 MiB file, one core" "seconds" "MiB/s" "x cp" "x cat"
against() {
  printf '%-34s %9.3f %9s %10s %10s\n' "$1" "$2" "$(mib_per_s "$big_bytes" "$2")" \
    "$(ratio "$2" "$t_cp")" "$(ratio "$2" "$t_cat")"
}
against "cat (reading the file)" "$t_cat"
against "cp" "$t_cp"
against "engine, every rule on" "$t_engine"
against "engine, every rule off" "$t_engine_off"
against "engine in memory, every rule on" "$t_memory"
against "velkor --all -o FILE" "$t_cli"
against "velkor -o FILE (no rule)" "$t_cli_off"
echo "velkor --all takes $(ratio "$t_cli" "$t_engine") x the engine alone"
echo "targets: every rule on at least 381 MiB/s (400 MB/s), the command line and in memory; no rule at least 954 MiB/s (1 GB/s)"
rm -f "$scratch/big.mid" "$scratch/big-out.mid" "$scratch/big-copy.mid"

echo
mkdir -p "$scratch/batch"
"$build/bench/velkor_generate" --batch "$scratch/batch" 2000 2 200
batch_bytes=$(du -sb "$scratch/batch" | cut -f1)
last_core=$((cores - 1))
t_batch_engine=$(best_engine_of "$scratch/engine" "$scratch"/batch/*.mid)
before="rm -rf '$scratch/out'"
t_j1=$(best_of on_cores 0 "$velkor" --all -q -y -r -j 1 -o "$scratch/out" "$scratch/batch")
t_j0=$(best_of on_cores "0-$last_core" "$velkor" --all -q -y -r -j 0 -o "$scratch/out" "$scratch/batch")
t_batch_cp=$(best_of on_cores 0 cp -r "$scratch/batch" "$scratch/out")
printf '%-34s %9s %9s %12s\n' "2,000 files of 2-200 KiB" "seconds" "MiB/s" "ratio"
printf '%-34s %9.3f %9s\n' "engine alone, one at a time" "$t_batch_engine" \
  "$(mib_per_s "$batch_bytes" "$t_batch_engine")"
printf '%-34s %9.3f %9s %12s\n' "velkor -r -j 1 (one core)" "$t_j1" "$(mib_per_s "$batch_bytes" "$t_j1")" \
  "$(ratio "$t_j1" "$t_batch_engine") x engine"
printf '%-34s %9.3f %9s %12s\n' "velkor -r -j 0 ($cores cores)" "$t_j0" "$(mib_per_s "$batch_bytes" "$t_j0")" \
  "$(ratio "$t_j1" "$t_j0") x -j 1"
printf '%-34s %9.3f %9s %12s\n' "cp -r (one core)" "$t_batch_cp" "$(mib_per_s "$batch_bytes" "$t_batch_cp")" \
  "$(ratio "$t_j1" "$t_batch_cp") x cp"

# What each step of converting one of those files costs on its own (bench/file_costs_bench),
# beside what a file takes in velkor -r -j 1 ($3 seconds for the batch).
file_costs() {
  local where=$1 label=$2 figures
  echo "one file's steps, $label, microseconds:"
  if figures=$(TMPDIR=$where on_cores 0 "$build/bench/file_costs_bench" "$where/batch" "$where/costs" "$repeat"); then
    awk -v whole="$3" '{ printf "  %-24s %9.1f\n", $1, $2; total += $2 }
      END { printf "  %-24s %9.1f\n  %-24s %9.1f\n", "all steps", total, "a file of velkor -j 1", whole * 1e6 / 2000 }' \
      <<<"$figures"
  else
    echo "  (not measured: file_costs_bench failed)"
  fi
  rm -rf "$where/costs"
}
file_costs "$scratch" "on the disk" "$t_j1"

# The same batch on a memory file system, where no disk waits: how the program itself scales.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  memory=$(mktemp -d /dev/shm/velkor-cli-bench-XXXXXX)
  trap 'rm -rf "$scratch" "$memory"' EXIT
  cp -r "$scratch/batch" "$memory/batch"
  before="rm -rf '$memory/out'"
  t_m1=$(TMPDIR=$memory best_of on_cores 0 "$velkor" --all -q -y -r -j 1 -o "$memory/out" "$memory/batch")
  read -r total_before steal_before < <(processor_ticks 2>/dev/null || echo "0 0")
  t_m0=$(TMPDIR=$memory best_of on_cores "0-$last_core" "$velkor" --all -q -y -r -j 0 -o "$memory/out" "$memory/batch")
  read -r total_after steal_after < <(processor_ticks 2>/dev/null || echo "0 0")
  printf '%-34s %9.3f %9s\n' "the same in /dev/shm, -j 1" "$t_m1" "$(mib_per_s "$batch_bytes" "$t_m1")"
  printf '%-34s %9.3f %9s %12s\n' "the same in /dev/shm, -j 0" "$t_m0" "$(mib_per_s "$batch_bytes" "$t_m0")" \
    "$(ratio "$t_m1" "$t_m0") x -j 1"
  file_costs "$memory" "in /dev/shm" "$t_m1"
  # On a virtual machine the host may take processor time away exactly when every core is busy.
  if ((total_after > total_before)); then
    awk -v s=$((steal_after - steal_before)) -v t=$((total_after - total_before)) \
      'BEGIN { printf "(while -j 0 ran, the host took %.0f %% of the processors'"'"' time: steal)\n", 100 * s / t }'
  fi
fi
echo "target: -j 0 at least $(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.7 * c }') x faster than -j 1 (0.7 x $cores cores)"

# Many small files, as a collection is: -j 1 on one core and -j 0 on every core beside cp -r,
# and the threads of -j 0 beside as many processes of -j 1 sharing the files out (xargs -P),
# which is what a run costs when each job is a process of its own. On the disk the work
# directory is, and once more on /dev/shm when it has room for three copies.
many="${VELKOR_BENCH_MANY:-20000}"
many_batch() {
  local where=$1 label=$2
  mkdir -p "$where/many"
  "$build/bench/velkor_generate" --batch "$where/many" "$many" 2 200
  local bytes processes chunk
  bytes=$(du -sb "$where/many" | cut -f1)
  chunk=$(((many + 4 * cores - 1) / (4 * cores)))
  before="rm -rf '$where/many-out'"
  local t_cp t_one t_threads t_processes
  t_cp=$(best_of on_cores 0 cp -r "$where/many" "$where/many-out")
  t_one=$(TMPDIR=$where best_of on_cores 0 "$velkor" --all -q -y -r -j 1 -o "$where/many-out" "$where/many")
  t_threads=$(TMPDIR=$where best_of on_cores "0-$last_core" "$velkor" --all -q -y -r -j 0 \
    -o "$where/many-out" "$where/many")
  before="rm -rf '$where/many-out'; mkdir '$where/many-out'"
  # shellcheck disable=SC2016
  t_processes=$(TMPDIR=$where best_of on_cores "0-$last_core" bash -c \
    'cd "$1" && printf "%s\0" *.mid | xargs -0 -P "$2" -n "$3" "$4" --all -q -y -j 1 -o "$5"' \
    processes "$where/many" "$cores" "$chunk" "$velkor" "$where/many-out")
  printf '%-34s %9s %9s %12s\n' "$(printf "%'d" "$many") files of 2-200 KiB, $label" "seconds" \
    "MiB/s" "ratio"
  printf '%-34s %9.3f %9s\n' "cp -r (one core)" "$t_cp" "$(mib_per_s "$bytes" "$t_cp")"
  printf '%-34s %9.3f %9s %12s\n' "velkor -r -j 1 (one core)" "$t_one" "$(mib_per_s "$bytes" "$t_one")" \
    "$(ratio "$t_one" "$t_cp") x cp -r"
  printf '%-34s %9.3f %9s %12s\n' "velkor -r -j 0 ($cores cores, threads)" "$t_threads" \
    "$(mib_per_s "$bytes" "$t_threads")" "$(ratio "$t_threads" "$t_cp") x cp -r"
  printf '%-34s %9.3f %9s %12s\n' "$cores processes of velkor -j 1" "$t_processes" \
    "$(mib_per_s "$bytes" "$t_processes")" "$(ratio "$t_processes" "$t_threads") x threads"
  rm -rf "$where/many" "$where/many-out"
}
echo
many_batch "$scratch" "disk"
if [[ -d /dev/shm && -w /dev/shm ]] &&
  (($(df --output=avail -k /dev/shm | tail -1) > many * 101 * 3 + 1048576)); then
  memory_many=$(mktemp -d /dev/shm/velkor-many-bench-XXXXXX)
  trap 'rm -rf "$scratch" "${memory:-}" "$memory_many"' EXIT
  echo
  many_batch "$memory_many" "/dev/shm"
fi
echo "targets: -j 1 at most 3 x cp -r; -j 0 faster than cp -r; threads at least as fast as processes"

echo
echo "libvelkor: many small files (every rule on, best of $repeat)"
mkdir -p "$scratch/small" "$scratch/one"
"$build/bench/velkor_generate" --batch "$scratch/small" 2000 2 20
"$build/bench/velkor_generate" --batch "$scratch/one" 1 2 2
small_kb="$scratch/one/song0000.mid"
field() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
files_per_s() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
c_figures=$("$build/bench/library_bench" "$scratch/small" "$small_kb" "$repeat")
rm -rf "$scratch/small/out"
python_figures=""
if [[ -d "$build/python/velkor" ]]; then
  python_figures=$(PYTHONPATH="$build/python" /usr/bin/python3 bench/python_bench.py \
    "$scratch/small" "$small_kb" "$repeat")
fi
# The npm package, the library as WebAssembly, in Node: built when emscripten is here, and run
# as the C and the Python calls are (one thread converts).
package_figures=""
if command -v emcmake >/dev/null && bash scripts/build-web.sh >/dev/null 2>&1; then
  package_figures=$(node bench/package_bench.mjs "$scratch/small" "$small_kb" "$repeat") ||
    package_figures=""
fi
before="rm -rf '$scratch/small-out'"
t_small_cli=$(best_of on_cores 0 "$velkor" --all -q -y -r -j 1 -o "$scratch/small-out" "$scratch/small")
t_c=$(field memory_seconds "$c_figures")
t_c_files=$(field file_seconds "$c_figures")
printf '%-34s %9s %9s %16s\n' "2,000 files of 2-20 KiB" "seconds" "files/s" "ratio"
printf '%-34s %9.3f %9s\n' "velkor -r -j 1 (the file path)" "$t_small_cli" "$(files_per_s 2000 "$t_small_cli")"
printf '%-34s %9.3f %9s %16s\n' "C API, memory to memory" "$t_c" "$(files_per_s 2000 "$t_c")" \
  "$(ratio "$t_small_cli" "$t_c") x the file path"
printf '%-34s %9.3f %9s %16s\n' "C API, velkor_convert_file" "$t_c_files" "$(files_per_s 2000 "$t_c_files")" \
  "$(ratio "$t_small_cli" "$t_c_files") x the file path"
if [[ -n $python_figures ]]; then
  t_py=$(field memory_seconds "$python_figures")
  printf '%-34s %9.3f %9s %16s\n' "Python velkor.shrink" "$t_py" "$(files_per_s 2000 "$t_py")" \
    "$(ratio "$t_small_cli" "$t_py") x the file path"
fi
if [[ -n $package_figures ]]; then
  t_wasm=$(field memory_seconds "$package_figures")
  printf '%-34s %9.3f %9s %16s\n' "npm package (WebAssembly) shrink" "$t_wasm" "$(files_per_s 2000 "$t_wasm")" \
    "$(ratio "$t_c" "$t_wasm") x the C API"
else
  echo "npm package (WebAssembly): not measured (no emscripten: scripts/install-deps.sh installs it)"
fi
printf 'one call on a file of %s bytes: C %s us (the passes alone %s us, the call adds %s us)' \
  "$(field small_file_bytes "$c_figures")" "$(field per_call_us "$c_figures")" \
  "$(field passes_alone_us "$c_figures")" "$(field overhead_us "$c_figures")"
[[ -n $python_figures ]] && printf ', Python %s us' "$(field per_call_us "$python_figures")"
[[ -n $package_figures ]] && printf ', WebAssembly %s us' "$(field per_call_us "$package_figures")"
echo
echo "targets: what a call adds under 20 us; memory to memory at least 5 x the file path;"
echo "the WebAssembly package at least 0.5 x the C API's speed"

# What the checks cost, on real music: a dry run converts in the scratch directory and places
# nothing, so the three runs differ by their checks alone.
real=/usr/share/games/openttd/baseset/openmsx
if compgen -G "$real/*.mid" >/dev/null; then
  echo
  minutes=$(/usr/bin/python3 -c 'import glob, sys, mido
print(sum(mido.MidiFile(f).length for f in glob.glob(sys.argv[1] + "/*.mid")) / 60)' "$real" 2>/dev/null ||
    echo 0)
  count=$(compgen -G "$real/*.mid" | wc -l)
  before=":"
  rules=--on=delmulti,delnoteoff,useuex,mac
  t_plain=$(best_of on_cores 0 "$velkor" $rules -q --dry-run "$real"/*.mid)
  t_verify=$(best_of on_cores 0 "$velkor" $rules -q --dry-run --verify "$real"/*.mid)
  printf '%-34s %9s %12s %12s\n' "$count real files, $(printf '%.1f' "$minutes") min of music" \
    "seconds" "s/min music" "ratio"
  per_minute() { awk -v t="$1" -v m="$minutes" 'BEGIN { if (m > 0) printf "%.4f", t / m; else print "-" }'; }
  printf '%-34s %9.3f %12s\n' "conversion (--dry-run)" "$t_plain" "$(per_minute "$t_plain")"
  printf '%-34s %9.3f %12s %12s\n' "with --verify" "$t_verify" "$(per_minute "$t_verify")" \
    "$(ratio "$t_verify" "$t_plain") x plain"
  if "$velkor" --verify=render --dry-run -q "$real/$(ls "$real" | grep -m1 '\.mid$')" >/dev/null 2>&1; then
    t_render=$(best_of on_cores 0 "$velkor" $rules -q --dry-run --verify=render "$real"/*.mid)
    printf '%-34s %9.3f %12s %12s\n' "with --verify=render" "$t_render" "$(per_minute "$t_render")" \
      "$(ratio "$t_render" "$t_plain") x plain"
  else
    echo "with --verify=render: not measured (no FluidSynth in this build, or no SoundFont)"
  fi
fi

# The page in headless chromium, from the files chosen to the last row of its table, beside the
# command line on the same files with the same rules (every sound-keeping rule, the check on).
echo
echo "The page in headless chromium (--best --verify, best of $repeat)"
if bash scripts/build-page.sh >"$scratch/build-page.log" 2>&1; then
  grep 'what loads first' "$scratch/build-page.log" | sed 's/^ */page size: /'
  mkdir -p "$scratch/page-small"
  "$build/bench/velkor_generate" --batch "$scratch/page-small" 200 2 20
  page_batches=("generated=$scratch/page-small")
  if compgen -G "$real/*.mid" >/dev/null; then
    page_batches=("real=$real" "${page_batches[@]}")
  fi
  # Not pinned to a core: the page is the browser's processes, its own thread and its worker.
  node bench/page_bench.mjs "${VELKOR_BUILD_ROOT:-.}/build-page" "$velkor" "$repeat" "${page_batches[@]}" ||
    echo "the page: not measured (the browser did not run)"
  echo "target: 200 small files in under 1 s"
else
  echo "the page: not measured, as it did not build:"
  tail -n 5 "$scratch/build-page.log"
fi
