#!/usr/bin/env bash
# Installs what is needed, builds, and makes the bundled sample smaller with every rule that
# keeps the sound (--best).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

build_dir="${VELKOR_BUILD_ROOT:-.}/build"
out_dir=$(mktemp -d "${TMPDIR:-/tmp}/velkor-sample-XXXXXX")
"$build_dir/cli/velkor" -o "$out_dir/sample-small.mid" --best samples/sample.mid

before=$(stat -c %s samples/sample.mid)
after=$(stat -c %s "$out_dir/sample-small.mid")
echo "samples/sample.mid: $before bytes"
tenths=$(((1000 * (before - after) + before / 2) / before))
echo "$out_dir/sample-small.mid: $after bytes ($((tenths / 10)).$((tenths % 10))% smaller)"
