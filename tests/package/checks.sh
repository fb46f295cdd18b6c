# What the package's test scripts share: a scratch directory removed at the end, and checks
# that print "ok" or "FAIL" and are counted. Sourced, not run.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

pass() { echo "ok   - $1"; }

fail() {
  echo "FAIL - $1"
  failures=$((failures + 1))
  return 1
}

# check NAME COMMAND...: the check passes when the command succeeds (its output is dropped).
check() {
  local name=$1
  shift
  if "$@" >/dev/null; then pass "$name"; else fail "$name"; fi
}

# Ends the script: status 1 when any check failed.
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  exit 0
}
