#!/usr/bin/env bash
# Configures and builds Velkor for release in ./build (or in $VELKOR_BUILD_ROOT/build).
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_dir="${VELKOR_BUILD_ROOT:-.}/build"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "${VELKOR_JOBS:-$(nproc)}"
