#!/usr/bin/env bash
# The window's program without a display: help is answered, and a start says what is missing and fails, instead of
# Qt's abort (status 134) with its hint to reinstall.
#
#   tst_nodisplay.sh KESTREL_CONFIGURE
set -uo pipefail
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$out" 2>"$err"; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for option in --help --help-all --version; do
    run "$option"
    status=$?
    [[ $status -eq 0 ]] || fail "$option exited $status: $(cat "$err")"
    grep -q "kestrel-configure" "$out" || fail "$option printed: $(cat "$out")"
done
run --help-all
grep -q -- "-platform" "$out" || fail "--help-all does not mention Qt's own options: $(cat "$out")"

run
status=$?
[[ $status -eq 1 ]] || fail "a start without a display exited $status (expected 1): $(cat "$err")"
grep -q "no display" "$err" || fail "a start without a display said: $(cat "$err")"
grep -qi "reinstall" "$err" && fail "a start without a display still prints Qt's hint to reinstall"

[[ $failures -eq 0 ]] && echo "PASS: tst_nodisplay"
exit $((failures > 0))
