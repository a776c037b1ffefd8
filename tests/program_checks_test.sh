#!/bin/sh
# Checks the program's checks, tests/program_test.sh, on a stand-in for the program
# (tests/stand_in.cpp): with no fault planted, every case passes on it, as on the program; with
# each fault planted, the case that is for it fails, naming what went wrong.
# Usage: program_checks_test.sh FACTS STAND_IN CASE...   (the cases of the build)
# Exits 77 (skipped) when a case cannot run here, having said which.
set -eu

facts=$1
stand_in=$2
shift 2
[ $# -gt 0 ] || { echo "FAIL: no case of the program's checks is given"; exit 1; }
program_test=$(dirname -- "$0")/program_test.sh
[ -f "$program_test" ] || { echo "FAIL: there is no $program_test, which this checks"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skipped=0

# checked CASE FAULT: runs the case on the stand-in with FAULT planted; sets status, and said.
checked() {
    status=0
    sh "$program_test" posix "$facts" "$1" "$stand_in" "$2" "$facts" >"$work/said" 2>&1 || status=$?
    [ "$status" -ne 77 ] || { echo "not checked: $1, which skips here: $(tail -n 1 "$work/said")"; skipped=1; }
}

for case_name; do
    checked "$case_name" none
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || { cat "$work/said"; fail "$case_name fails on the stand-in with no fault"; }
done
# planted FAULT CASE WORDS: with FAULT planted, CASE fails, and says WORDS (grep's pattern).
planted() {
    checked "$2" "$1"
    if [ "$status" -eq 77 ]; then return; fi
    if [ "$status" -eq 0 ]; then
        fail "$2 passes on the stand-in that plants $1"
    elif ! grep -q -- "$3" "$work/said"; then
        cat "$work/said"
        fail "$2 fails on the stand-in that plants $1, but does not say: $3"
    fi
}
planted wrong_byte output '^FAIL: plain run: standard output differs'
planted ignores_last_write write_failures '^FAIL: write \([0-9]*\) of \1 failing with [A-Z]*: exit status 0, expected 1'
planted ignores_close close_failures '^FAIL: closing standard output failing with [A-Z]*: exit status 0, expected 1'

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
