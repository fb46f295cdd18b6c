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

wine=$(command -v wine64 || true)
if [[ -z $wine && -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64  # Debian's wine64 package keeps the loader off the PATH
fi
if [[ -z $wine ]]; then
  echo "$0: wine64 is not installed" >&2
  exit 2
fi
wineserver=$(dirname "$wine")/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)

run_directory=$(mktemp -d "${TMPDIR:-/tmp}/velkor-wine.XXXXXX")
xvfb_pid=
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  WINEPREFIX=$run_directory/prefix "$wineserver" -k >/dev/null 2>&1 || true
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$run_directory"
}
trap cleanup EXIT
# A run that is stopped (a test time-out, Ctrl+C) still removes its prefix and display.
trap 'exit 143' TERM HUP
trap 'exit 130' INT

export WINEPREFIX=$run_directory/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [[ -z ${DISPLAY:-} ]]; then
  exec {display_fd}>"$run_directory/display"
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec {display_fd}>&-
  for _ in $(seq 100); do
    [[ -s $run_directory/display ]] && break
    sleep 0.1
  done
  if [[ ! -s $run_directory/display ]]; then
    echo "$0: Xvfb did not start" >&2
    exit 2
  fi
  DISPLAY=:$(head -n1 "$run_directory/display")
  export DISPLAY
fi

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

status=0
"$wine" "$program" "$@" || status=$?
"$wineserver" -w || true
exit "$status"
