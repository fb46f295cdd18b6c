#!/usr/bin/env bash
# Every place a user reads the version says the project's own: the program, the manual page,
# velkor.pc, the Python package and module, the npm package, the message catalog and the
# changelog.
#
# Usage: version_test.sh VERSION VELKOR BUILD_DIR SOURCE_DIR [PYTHON]
set -uo pipefail
version=$1
velkor=$2
build=$3
src=$4
python=${5:-}
# shellcheck source=checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

says() {  # says NAME FOUND
  [[ $2 == "$version" ]] && pass "$1 says $version" || fail "$1 says '$2', not $version"
}

says "velkor --version" "$(LANG=C "$velkor" --version | head -n 1 | sed 's/^velkor (Velkor) //')"
says "the manual page" "$(sed -n 's/^\.TH VELKOR 1 "[^"]*" "velkor \([^"]*\)".*/\1/p' "$build/velkor.1")"
says "velkor.pc" "$(sed -n 's/^Version: //p' "$build/lib/velkor.pc")"
says "po/ja.po" "$(sed -n 's/^"Project-Id-Version: velkor \(.*\)\\n"$/\1/p' "$src/po/ja.po")"
# npm takes three numbers: the project's two and a zero.
npm=$(sed -n 's/^  "version": "\(.*\)\.0",$/\1/p' "$src/web/package/package.json")
says "the npm package" "$npm"
npm_lock=$(sed -n '3s/^  "version": "\(.*\)\.0",$/\1/p' "$src/web/package/package-lock.json")
says "the npm package's lock file" "$npm_lock"
says "the changelog's last entry" "$(head -n 1 "$src/docs/changelog" | sed -n 's/^velkor (\([^)]*\)).*/\1/p')"
if [[ -n $python ]]; then
  says "the Python package" "$(cd "$src/python" && "$python" setup.py --version 2>/dev/null | tail -n 1)"
  says "the Python module" "$(PYTHONPATH="$build/python" "$python" -c 'import velkor; print(velkor.__version__)')"
fi
finish
