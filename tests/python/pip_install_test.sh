#!/usr/bin/env bash
# pip install . of python/ as a user does it, offline: into a fresh virtual environment that
# sees Debian's packages (setuptools, pybind11), with no package index at all; the installed
# module then converts a file from another directory, and its type information is in place.
#
# Usage: pip_install_test.sh PYTHON SOURCE_DIR
set -uo pipefail
python=$1
src=$(realpath "$2")
# shellcheck source=../package/checks.sh
source "$src/tests/package/checks.sh"

"$python" -m venv --system-site-packages "$work/env" || { echo "FAIL - python3 -m venv"; exit 1; }
if env -u PYTHONPATH PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/env/bin/pip" install "$src/python" >"$work/pip.log" 2>&1; then
  pass "pip install . builds and installs the module offline"
else
  cat "$work/pip.log"
  fail "pip install . builds and installs the module offline"
fi

cd "$work" || exit 1
site=$("$work/env/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
check "the module is installed into the environment" test -f "$site/velkor/__init__.py"
check "with its type stubs and py.typed" test -f "$site/velkor/_velkor.pyi" -a -f "$site/velkor/py.typed"
check "the installed module converts a file and mido reads the result" \
  env -u PYTHONPATH "$work/env/bin/python" -c "
import io, mido, velkor
assert velkor.__file__.startswith('$site'), velkor.__file__
data = open('$src/samples/sample.mid', 'rb').read()
result = velkor.shrink(data, best=True, verify=True)
assert len(result.data) < len(data)
mido.MidiFile(file=io.BytesIO(result.data))
"
finish
