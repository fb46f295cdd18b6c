#!/usr/bin/env bash
# Builds the WebAssembly module with Debian's emscripten into build-web/ (or
# $VELKOR_BUILD_ROOT/build-web) and puts it into the npm package, web/package/wasm/, which is
# then complete: tested by `node --test` there, packed by `npm pack`. Prints the module's size.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_dir="${VELKOR_BUILD_ROOT:-.}/build-web"
# Debian's emscripten runs its JavaScript optimizer on the machine's Node, which finds Debian's
# acorn there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "${VELKOR_JOBS:-$(nproc)}" --target velkor_wasm
mkdir -p web/package/wasm
cp "$build_dir/web/velkor_wasm.mjs" web/package/wasm/velkor_wasm.mjs
echo "build-web: web/package/wasm/velkor_wasm.mjs, $(stat -c %s web/package/wasm/velkor_wasm.mjs) bytes"
