#!/bin/sh
# Checks the program's checks, tests/program_test.sh, on a stand-in for the program
# (tests/stand_in.cpp): with no fault planted, every case passes on it, as on the program; with
# each fault planted, the case that is for it fails, naming what went wrong; and each case given
# has such a fault.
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
proven=' '
planted() {
    proven="$proven$2 "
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
planted reads_arguments arguments '^FAIL: run with arguments: exit status 2, expected 0'
planted needs_stdin stdin_closed '^FAIL: standard input closed: exit status 1, expected 0'
planted wrong_status stdout_full '^FAIL: standard output on /dev/full: exit status 2, expected 1'
planted wrong_status stdout_closed '^FAIL: standard output closed: exit status 2, expected 1'
planted ignores_sigxfsz file_size_limit "^FAIL: file-size limit 0, SIGXFSZ's default action: exit status 1, expected 153"
planted silent_failure both_closed '^FAIL: standard output and standard error closed: the program did not try to write its output and then its message'
planted silent_failure both_full '^FAIL: standard output and standard error on /dev/full: the program did not try to write its output and then its message'
planted one_write writes '^FAIL: standard output a file: standard output got: [0-9]* close; expected: [0-9]* [0-9]* [0-9]* close'
planted ignores_last_write write_failures '^FAIL: write \([0-9]*\) of \1 failing with [A-Z]*: exit status 0, expected 1'
planted ignores_close close_failures '^FAIL: closing standard output failing with [A-Z]*: exit status 0, expected 1'
planted leaks memcheck '^FAIL: under valgrind: exit status 99, expected 0'
planted extra_allocation allocation_failures '^FAIL: [0-9]* allocations; expected [0-9]*, two for each of the'
# Where the texts fit inside a string, as with libc++, the program allocates nothing to fail.
made=$(CERCATORE_COUNT_ALLOCATIONS=1 "$stand_in" none "$facts" 2>&1 >/dev/null | cut -d ' ' -f 1)
if [ "${made:-0}" -gt 0 ]; then
    planted unseen_no_memory allocation_failures '^FAIL: allocation 1 of [0-9]* failing: exit status 0, expected 1'
else
    echo "not checked: a failed allocation unseen, as the texts need no allocation with this standard library"
fi
# A case of the build with no fault planted for it would go unproven.
for case_name; do
    case $proven in *" $case_name "*) ;; *) fail "no fault is planted for the case $case_name, so nothing proves its check" ;; esac
done

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
