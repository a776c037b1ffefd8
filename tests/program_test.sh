#!/bin/sh
# Runs the built program in one situation and checks its exact output, errors and exit status.
# Usage: program_test.sh PLATFORM CASE COMMAND...
#   PLATFORM  posix or windows (the target's line end, and whether POSIX devices apply)
#   COMMAND   runs the program, possibly through an emulator such as wine
set -eu

platform=$1
case_name=$2
shift 2

if [ "$platform" = windows ]; then eol='\r\n'; else eol='\n'; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first N complete report lines (0, 1 or 2).
report_lines() {
    [ "$1" -ge 1 ] && printf "La prima stringa e' lunga 22 caratteri$eol"
    [ "$1" -ge 2 ] && printf "La seconda stringa e' lunga 12 caratteri$eol"
    return 0
}
whole_output() { report_lines 2; printf 'non ci sta '; }
error_line() { printf "%s$eol" "$1"; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run COMMAND...: runs it, keeping its output in $work/out, its errors in
# $work/err and its exit status in $status.
run() {
    set +e
    "$@" >"$work/out" 2>"$work/err"
    status=$?
    set -e
}

# expect WHAT STATUS STDOUT-FILE STDERR-FILE: compares the last run with them.
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
    cmp -s "$work/out" "$3" || { fail "$1: standard output differs"; od -c "$work/out"; }
    cmp -s "$work/err" "$4" || { fail "$1: standard error differs"; od -c "$work/err"; }
}

whole_output >"$work/whole"
: >"$work/nothing"
error_line "errore: impossibile scrivere sullo standard output" >"$work/write_error"
error_line "errore: memoria esaurita" >"$work/no_memory"

skip_on_windows() {
    if [ "$platform" = windows ]; then
        echo "skipped: $1"
        exit 77
    fi
}

case $case_name in
output)
    run "$@"
    expect "plain run" 0 "$work/whole" "$work/nothing"
    ;;
arguments)
    run "$@" --help -v "two words" ""
    expect "run with arguments" 0 "$work/whole" "$work/nothing"
    ;;
stdin_closed)
    run "$@" <&-
    expect "standard input closed" 0 "$work/whole" "$work/nothing"
    ;;
stdout_full)
    skip_on_windows "/dev/full is a POSIX device"
    run sh -c 'exec "$@" >/dev/full' sh "$@"
    expect "standard output on /dev/full" 1 "$work/nothing" "$work/write_error"
    ;;
stdout_closed)
    skip_on_windows "closing a descriptor with >&- is a POSIX shell's doing"
    run sh -c 'exec "$@" >&-' sh "$@"
    expect "standard output closed" 1 "$work/nothing" "$work/write_error"
    ;;
allocation_failures)
    # COMMAND is the test build that fails allocation number N. The program
    # allocates for the first text, before any output, and for the copy of it
    # that it hands the searcher, after both report lines. The searcher takes
    # that copy over, and the second text is short enough to need no allocation.
    for failure in 1:0 2:2; do
        allocation=${failure%:*}
        report_lines "${failure#*:}" >"$work/expected_out"
        run env CERCATORE_FAIL_ALLOCATION="$allocation" "$@"
        expect "allocation $allocation failing" 1 "$work/expected_out" "$work/no_memory"
    done
    # One allocation past the last one is never made: the run is normal.
    run env CERCATORE_FAIL_ALLOCATION=3 "$@"
    expect "no allocation failing" 0 "$work/whole" "$work/nothing"
    ;;
*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
