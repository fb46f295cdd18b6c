#!/usr/bin/env bash
# Runs a Windows program under Wine and exits with the program's exit status:
#     run-under-wine.sh PROGRAM.exe [ARGUMENTS...]
# Every run gets a Wine prefix of its own, made fresh in a temporary directory and removed
# afterwards, so that nothing left by an earlier run can change the result. Without a
# DISPLAY, an Xvfb server of its own is started for the run, since windows and dialogs need
# one. The locale is taken from the environment (LANG=ja_JP.UTF-8 gives code page 932).
# The build uses it as CMAKE_CROSSCOMPILING_EMULATOR, so CTest runs Windows tests through it.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
program=$1
shift

# shellcheck source=tests/shell/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
begin_wine_session wine
if [[ -z ${DISPLAY:-} ]]; then
  start_xvfb
  export DISPLAY=$display
fi

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

status=0
"$wine" "$program" "$@" || status=$?
"$wineserver" -w || true
exit "$status"
