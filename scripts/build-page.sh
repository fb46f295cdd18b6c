#!/usr/bin/env bash
# Builds the page into build-page/ (or $VELKOR_BUILD_ROOT/build-page): the npm package's
# WebAssembly (scripts/build-web.sh, run first when it is not built yet) and the page's own npm
# packages, installed from web/page/package-lock.json when they are not or the lock changed.
# Prints the sizes. Serve the folder with any static server, or open its index.html.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ! -f web/package/wasm/velkor_wasm.mjs ]]; then
  bash scripts/build-web.sh
fi
installed=web/page/node_modules/.package-lock.json
if [[ ! -f $installed || web/page/package-lock.json -nt $installed ]]; then
  (cd web/page && npm ci --no-audit --no-fund </dev/null)
fi
node web/page/build.mjs --out "${VELKOR_BUILD_ROOT:-.}/build-page"
