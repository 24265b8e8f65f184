#!/usr/bin/env bash
# The command line of the real executable, with no display at all: --help and
# --version answer on stdout and exit 0 without opening a window; an unknown
# option gets a short usage on stderr and exit status 2.
#   tests/install/cli.sh BUILD/sorvel
set -uo pipefail
binary=${1:?usage: cli.sh PATH-TO-SORVEL}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# arguments | expected status | stdout must match | stderr must match ("" = empty)
check() {
  local args=$1 status=$2 stdout=$3 stderr=$4 code
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$binary" $args >"$out" 2>"$err"
  code=$?
  [[ $code == "$status" ]] || fail "sorvel $args: exit status $code, expected $status"
  if [[ -z $stdout ]]; then [[ ! -s $out ]] || fail "sorvel $args: unexpected stdout: $(cat "$out")"
  else grep -Eq "$stdout" "$out" || fail "sorvel $args: stdout lacks /$stdout/: $(cat "$out")"; fi
  if [[ -z $stderr ]]; then [[ ! -s $err ]] || fail "sorvel $args: unexpected stderr: $(cat "$err")"
  else grep -Eq "$stderr" "$err" || fail "sorvel $args: stderr lacks /$stderr/: $(cat "$err")"; fi
}

check "--version" 0 '^Sorvel [0-9]+\.[0-9]+\.[0-9]+$' ""
check "--help" 0 '^Usage: sorvel \[OPTION\.\.\.\] \[FILE\.md\.\.\.\]$' ""
check "-h" 0 '--version' ""
check "notes.md --help --bogus" 0 '^Usage: ' ""
check "--bogus" 2 "" "^sorvel: unknown option '--bogus'$"
check "notes.md -x" 2 "" "^Try 'sorvel --help' for more information\.$"
# Without an option to answer, it tries to open its window and, with no
# display, ends with an error instead of hanging.
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$binary" -- --version >"$out" 2>"$err"
code=$?
[[ $code != 0 && $code != 124 ]] || fail "sorvel -- --version without a display: exit status $code"
exit $failed
