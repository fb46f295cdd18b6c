#!/usr/bin/env bash
# Builds for release and runs the benchmark; arguments go to velkor_bench
# (default: best of 3 runs on generated 64 MiB and 256 MiB files).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/build.sh
"${VELKOR_BUILD_ROOT:-.}/build/bench/velkor_bench" "$@"
