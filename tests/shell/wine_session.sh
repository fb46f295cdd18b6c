# shellcheck shell=bash
# A Wine session of a test's own, sourced by the scripts that run Windows programs:
#     source wine_session.sh; begin_wine_session NAME
# finds wine and wineserver, makes a fresh prefix in a temporary directory ($run_directory)
# and removes it, with any X server started here, when the script ends or is stopped.
# start_xvfb starts an X server of the session's own and sets $display to it. check runs one
# check of a test and counts the failures in $failures.

begin_wine_session() {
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

  run_directory=$(mktemp -d "${TMPDIR:-/tmp}/velkor-$1.XXXXXX")
  xvfb_pid=
  export WINEPREFIX=$run_directory/prefix WINEARCH=win64 WINEDEBUG=-all
  # No .NET or Gecko installer dialogs while the prefix is made.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  trap end_wine_session EXIT
  # A run that is stopped (a test time-out, Ctrl+C) still removes its prefix and display.
  trap 'exit 143' TERM HUP
  trap 'exit 130' INT
}

# shellcheck disable=SC2317  # called by the trap
end_wine_session() {
  "$wineserver" -k >/dev/null 2>&1 || true
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$run_directory"
}

start_xvfb() {
  local display_fd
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
  # shellcheck disable=SC2034  # for the script that sources this one
  display=:$(head -n1 "$run_directory/display")
}

# wait_for SECONDS COMMAND...: true as soon as the command is, false when it is not within
# SECONDS: for what a program goes on doing after its own process has ended.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, reports and counts a failure
  local description=$1
  shift
  if "$@"; then
    echo "ok   - $description"
  else
    echo "FAIL - $description" >&2
    failures=$((failures + 1))
  fi
}
