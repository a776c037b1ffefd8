#!/bin/sh
# Runs the built program in one situation and checks its exact output, errors and exit status.
# Usage: program_test.sh PLATFORM FACTS CASE COMMAND...
#   PLATFORM  posix or windows (the target's line end)
#   FACTS     what the build says of the program (tests/CMakeLists.txt writes it from src/main.cpp
#             and src/classe.hpp): its texts, the lines and verdict it writes, its messages
#   COMMAND   runs the program, possibly through an emulator such as wine
# Exits 77 (skipped) when a tool the case needs cannot run here.
set -eu

platform=$1
facts=$2
case_name=$3
shift 3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Also on SIGPIPE: once ctest has gone, writing to what it read would end this script unseen.
trap 'exit 1' INT TERM HUP QUIT PIPE

# line TEXT: the text and the target's line end.
line() {
    printf '%s' "$1"
    if [ "$platform" = windows ]; then printf '\r\n'; else printf '\n'; fi
}
fact() { sed -n "s/^$1 //p" "$facts"; }
first_line=$(fact first_line)
second_line=$(fact second_line)
verdict=$(fact verdict)
verdict_line_end=$(fact verdict_line_end)
write_error=$(fact write_error)
if [ -z "$first_line" ] || [ -z "$second_line" ] || [ -z "$verdict" ] || [ -z "$write_error" ]; then
    echo "FAIL: $facts does not hold the program's texts"
    exit 1
fi
# The first N complete report lines (0, 1 or 2).
report_lines() {
    [ "$1" -ge 1 ] && line "$first_line"
    [ "$1" -ge 2 ] && line "$second_line"
    return 0
}
# The verdict, and its line end where it has one.
verdict() { if [ "$verdict_line_end" = yes ]; then line "$verdict"; else printf '%s' "$verdict"; fi; }
whole_output() { report_lines 2; verdict; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run COMMAND...: runs it, keeping its output in $work/out, its errors in
# $work/err and its exit status in $status.
run() {
    set +e
    "$@" >"$work/out" 2>"$work/err"
    status=$?
    set -e
    said_by_wine_sh
}
# said_by_wine_sh: shows what tests/wine.sh said, as it is, when it failed itself (125): the
# comparisons show it only as a dump.
said_by_wine_sh() { [ "$status" -ne 125 ] || grep '^wine\.sh: ' "$work/err" || true; }

# run_with NAME=VALUE COMMAND...: the same, with NAME set to VALUE for this run alone. (env
# would take a program whose path holds an = for one more setting.)
run_with() {
    setting=${1%%=*}
    export "${1?}"
    shift
    run "$@"
    unset "$setting"
}

# run_into_pipe COMMAND...: the same, with standard output a pipe.
run_into_pipe() {
    { set +e; "$@" 2>"$work/err"; echo $? >"$work/status"; } | cat >"$work/out"
    status=$(cat "$work/status")
    said_by_wine_sh
}

# same_bytes WHAT EXPECTED-FILE ACTUAL-FILE: fails unless both hold the same bytes, and then
# shows where they differ.
same_bytes() {
    cmp -s "$2" "$3" && return 0
    fail "$1 differs (< expected, from the program's texts in $facts; > actual):"
    od -c "$2" >"$work/expected.od"
    od -c "$3" >"$work/actual.od"
    diff "$work/expected.od" "$work/actual.od" || true
}

# expect WHAT STATUS STDOUT-FILE STDERR-FILE: compares the last run with them.
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
    same_bytes "$1: standard output" "$3" "$work/out"
    same_bytes "$1: standard error" "$4" "$work/err"
}

whole_output >"$work/whole"
: >"$work/nothing"
line "$write_error" >"$work/write_error"
line "$(fact no_memory)" >"$work/no_memory"

skip() {
    echo "skipped: $1"
    exit 77
}

# strace runs COMMAND and can fail a chosen system call; it needs ptrace.
need_strace() {
    command -v strace >/dev/null 2>&1 || skip "strace is not installed (Debian: strace)"
    strace -qq -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 true 2>/dev/null ||
        skip "strace cannot trace a process here (ptrace not permitted?)"
}

# tried_both WHAT ERRNO: in strace's log of the last run, the first write that failed with ERRNO
# began the first report line, and the last began the message, as only the program writes them:
# a status alone could be anyone's. Under wine, msvcrt's failing write of each is of one byte.
tried_both() {
    sed -n "s/^[0-9 ]*write([0-9]*, \"\([^\"]*\)\"[.]*, [0-9]*) *= -1 $2 .*/\1/p" "$work/trace" >"$work/failed"
    if ! begins "$first_line" "$(sed -n '1p' "$work/failed")" || ! begins "$write_error" "$(sed -n '$p' "$work/failed")"; then
        fail "$1: the program did not try to write its output and then its message, each failing with $2: $(paste -s -d '|' "$work/failed")"
    fi
}
# begins TEXT START: TEXT begins with START, which is not empty.
begins() {
    case $1 in "$2"*) [ -n "$2" ] ;; *) return 1 ;; esac
}

# What the program did with standard output, in strace's log $1, in order and on one line:
# the size of each write, and "close" where it closed it.
stdout_calls() {
    sed -n -e 's/^write(1, .*, \([0-9]*\)) *= .*/\1/p' -e 's/^close(1) *= .*/close/p' "$1" | paste -s -d ' ' -
}

# native_pid TRACE: the pid that wine's relay trace TRACE gives each process that loads a native
# exe: the program's, as wine's own programs are builtin.
native_pid() {
    sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:.* Loaded L".*\.exe" at [0-9A-F]*: native$/\1/p' "$1"
}

# What the program did with its output stream, in wine's relay trace $1 (WINEDEBUG=+pid,+relay,
# +loaddll), in order and on one line: the bytes it wrote, "flush" where a flush ended them,
# and "close(N)" where it closed descriptor N. The program is the one process that loads a
# native exe. After a close, any call that writes shows by its name; the idle flushes of the
# streams at exit show not at all.
stream_calls() {
    pid=$(native_pid "$1")
    [ "$(echo "$pid" | wc -w)" -eq 1 ] || { echo "no one program in the trace: ${pid:-none}"; return; }
    awk -v pid="$pid" '
        function hex(digits, value, i) {
            value = 0
            digits = tolower(digits)
            for (i = 1; i <= length(digits); i++) value = value * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
            return value
        }
        function say(what) { said = said (said == "" ? "" : " ") what }
        function wrote(to, bytes) {
            if (stream == "") stream = to
            if (to != stream) say("write(" to ")")
            else pending += bytes
        }
        function unflushed() { if (pending > 0) say(pending); pending = 0 }
        index($0, pid ":") != 1 { next }
        /:Call KERNEL32\.WriteFile\(/ { if (closed) say("WriteFile") }
        !/:Call msvcrt\./ { next }
        {
            call = $0
            sub(/^[0-9a-f]*:[0-9a-f]*:Call msvcrt\./, "", call)
            name = call
            sub(/\(.*/, "", name)
            sub(/^[^(]*\(/, "", call)
            sub(/\) ret=[0-9a-f]*$/, "", call)
            split(call, argument, ",")
        }
        name == "fwrite" { wrote(argument[4], hex(argument[2]) * hex(argument[3])); next }
        name == "putc" || name == "fputc" { wrote(argument[2], 1); next }
        name == "fflush" {
            if (pending > 0 && (argument[1] == stream || hex(argument[1]) == 0)) { say(pending " flush"); pending = 0 }
            next
        }
        name == "_close" { unflushed(); say("close(" hex(argument[1]) ")"); closed = 1; next }
        name ~ /^(_write|fputs|puts|putchar|_putch|printf|fprintf|vfprintf|fputwc|fputws|fclose|_flushall)$/ { say(name) }
        END { unflushed(); print said }
    ' "$1"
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
    # Under wine too: the program gets the host's /dev/full as its standard output.
    run sh -c 'exec "$@" >/dev/full' sh "$@"
    expect "standard output on /dev/full" 1 "$work/nothing" "$work/write_error"
    ;;
stdout_closed)
    # Under wine the program gets instead a handle that cannot be written: wine has reused
    # descriptor 1 for a file of its own.
    run sh -c 'exec "$@" >&-' sh "$@"
    expect "standard output closed" 1 "$work/nothing" "$work/write_error"
    ;;
file_size_limit)
    # A file-size limit that the output is over: where SIGXFSZ is ignored, the write fails, and the
    # program says so; where it has its default action, the signal ends the program, unheard, as
    # it ends any program (128 + SIGXFSZ's 25 in a shell), and nothing is written.
    # The limit is the program's alone, in a subshell: its standard error is a pipe, which no
    # file-size limit touches, and the shell's own word on the signal goes elsewhere.
    : >"$work/out"
    for action in ignored default; do
        {
            status=0
            (ulimit -f 0 && if [ $action = ignored ]; then trap '' XFSZ; fi && exec "$@" >"$work/limited" 2>&3) ||
                status=$?
            echo "$status" >"$work/status"
        } 3>&1 2>/dev/null | cat >"$work/err"
        status=$(cat "$work/status")
        if [ $action = ignored ]; then
            expect "file-size limit 0, SIGXFSZ ignored" 1 "$work/nothing" "$work/write_error"
        else
            expect "file-size limit 0, SIGXFSZ's default action" 153 "$work/nothing" "$work/nothing"
        fi
        same_bytes "file-size limit 0, SIGXFSZ $action: the file" "$work/nothing" "$work/limited"
    done
    ;;
both_closed)
    # Nowhere to say what went wrong: the exit status alone tells, and it must not be a crash.
    need_strace
    run strace -f -qq -o "$work/trace" -e trace=write sh -c 'exec "$@" >&- 2>&-' sh "$@"
    expect "standard output and standard error closed" 1 "$work/nothing" "$work/nothing"
    tried_both "standard output and standard error closed" EBADF
    ;;
both_full)
    # The same with both streams unwritable, which wine can give where it cannot close them.
    need_strace
    run strace -f -qq -o "$work/trace" -e trace=write sh -c 'exec "$@" >/dev/full 2>/dev/full' sh "$@"
    expect "standard output and standard error on /dev/full" 1 "$work/nothing" "$work/nothing"
    tried_both "standard output and standard error on /dev/full" ENOSPC
    ;;
write_failures)
    # A disk that fills up, an I/O error, or a reader that goes away while SIGPIPE is ignored,
    # at each write of a normal run in turn: the lines written before it stay complete.
    need_strace
    strace -qq -o "$work/trace" -e trace=write "$@" >/dev/null
    writes=$(grep -c '^write(1,' "$work/trace" || true)
    [ "$writes" -eq 3 ] || fail "a normal run writes standard output $writes times, not once for each report line and the verdict"
    for errno in EIO ENOSPC EPIPE; do
        write=1
        while [ "$write" -le "$writes" ]; do
            report_lines $((write - 1)) >"$work/expected_out"
            run strace -qq -o /dev/null -e trace=write -e inject=write:error=$errno:when=$write "$@"
            expect "write $write of $writes failing with $errno" 1 "$work/expected_out" "$work/write_error"
            write=$((write + 1))
        done
    done
    ;;
close_failures)
    # A file system that takes every write and reports the failure only when the file is
    # closed (NFS, a disk quota, FUSE): all the output is there, yet the run failed.
    if [ "$platform" = windows ]; then
        # COMMAND runs the program with a standard output that Windows refuses to close.
        run "$@"
        expect "closing standard output failing" 1 "$work/whole" "$work/write_error"
    else
        need_strace
        # strace fails the Nth close; count the closes up to that of standard output.
        strace -qq -o "$work/trace" -e trace=close "$@" >/dev/null
        nth=$(grep -n '^close(1)' "$work/trace" | cut -d: -f1)
        [ -n "$nth" ] || fail "a normal run does not close standard output"
        # EINTR too: the program has no signal handler, so a close can fail with it only as
        # a real failure.
        for errno in EIO ENOSPC EINTR; do
            [ -n "$nth" ] || break
            run strace -qq -o /dev/null -e trace=close -e inject=close:error=$errno:when="$nth" "$@"
            expect "closing standard output failing with $errno" 1 "$work/whole" "$work/write_error"
        done
    fi
    ;;
writes)
    # Each report line written as soon as it is complete, then the verdict, then standard
    # output closed, whether it is a file or a pipe. The program writes a line end as one byte,
    # which Windows' C runtime turns into two.
    verdict_bytes=${#verdict}
    [ "$verdict_line_end" = no ] || verdict_bytes=$((verdict_bytes + 1))
    sizes="$((${#first_line} + 1)) $((${#second_line} + 1)) $verdict_bytes"
    if [ "$platform" = windows ]; then
        # wine's relay trace, on standard error, shows the calls into the C runtime: each
        # line's writes and the flush that ends them, and the close of descriptor 1.
        traced() { WINE_RELAY_TRACE=1 "$@"; }
        trace=$work/err
        calls() { stream_calls "$1"; }
        # The trace with the program's first flush taken out, as if its first two lines went
        # out together.
        planted() { sed "0,/^$(native_pid "$1"):[0-9a-f]*:Call msvcrt\.fflush(/{//d}" "$1"; }
        expected="$(echo "$sizes" | sed 's/ / flush /g') flush close(1)"
    else
        need_strace
        traced() { strace -qq -o "$work/trace" -e trace=write,close "$@"; }
        trace=$work/trace
        calls() { stdout_calls "$1"; }
        # The trace with the program's first write taken out.
        planted() { sed '0,/^write(1, /{//d}' "$1"; }
        expected="$sizes close"
    fi
    expect_calls() {
        [ "$status" -eq 0 ] || fail "$1: exit status $status, expected 0"
        same_bytes "$1: standard output" "$work/whole" "$work/out"
        [ "$platform" = windows ] || same_bytes "$1: standard error" "$work/nothing" "$work/err"
        as_expected "$trace" || fail "$1: standard output got: $(calls "$trace"); expected: $expected"
        # The check's own proof, on this trace with a fault planted.
        planted "$trace" >"$work/planted"
        ! as_expected "$work/planted" ||
            fail "$1: the check of the calls passes a trace without the program's first write or flush"
    }
    as_expected() { [ "$(calls "$1")" = "$expected" ]; }
    run traced "$@"
    expect_calls "standard output a file"
    run_into_pipe traced "$@"
    expect_calls "standard output a pipe"
    ;;
memcheck)
    # COMMAND is an ordinarily linked build of the program, whose allocations valgrind sees:
    # no invalid access, and no definite or indirect leak.
    command -v valgrind >/dev/null 2>&1 || skip "valgrind is not installed (Debian: valgrind)"
    run valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect "$@"
    [ "$status" -eq 0 ] || cat "$work/err"
    expect "under valgrind" 0 "$work/whole" "$work/nothing"
    ;;
allocation_failures)
    # COMMAND is the test build, which can count its allocations and fail any one of them. It
    # says how many it made, its standard library, and how long a text fits inside a string.
    run_with CERCATORE_COUNT_ALLOCATIONS=1 "$@"
    tr -d '\r' <"$work/err" >"$work/report"
    read -r made library inline <"$work/report" || true
    case ${made:-x}.${inline:-x} in
    *[!0-9.]*) fail "the test build does not say what it allocates: $(cat "$work/report")"; made=0 inline=0 ;;
    esac
    echo "$made allocations, with $library, whose strings hold up to $inline characters inside"
    # The build must have the library that the build tree names (the libcxx preset's: libc++).
    if [ -n "${CERCATORE_STANDARD_LIBRARY-}" ] && [ "$library" != "$CERCATORE_STANDARD_LIBRARY" ]; then
        fail "the program is built with $library, not with $CERCATORE_STANDARD_LIBRARY"
    fi
    # A text too long to fit inside a string is allocated where it is made, and once more
    # for the copy that the program hands the searcher, which the searcher takes over. A
    # constructor that copied it again would allocate more.
    long=0
    for text in "$(fact prima)" "$(fact seconda)"; do
        if [ ${#text} -gt "$inline" ]; then long=$((long + 1)); fi
    done
    [ "$made" -eq $((2 * long)) ] ||
        fail "$made allocations; expected $((2 * long)), two for each of the $long texts longer than $inline"
    # Each one failing in turn: standard output holds whole report lines only, as many as
    # were written before it. The texts are made before the report ends, the copies after.
    for_texts=0
    after_report=0
    allocation=1
    while [ "$allocation" -le "$made" ]; do
        run_with CERCATORE_FAIL_ALLOCATION="$allocation" "$@"
        lines=0
        while [ $lines -lt 2 ] && [ "$(wc -c <"$work/out")" -gt "$(report_lines $lines | wc -c)" ]; do
            lines=$((lines + 1))
        done
        report_lines $lines >"$work/expected_out"
        expect "allocation $allocation of $made failing" 1 "$work/expected_out" "$work/no_memory"
        if [ $lines -eq 2 ]; then after_report=$((after_report + 1)); else for_texts=$((for_texts + 1)); fi
        allocation=$((allocation + 1))
    done
    [ "$for_texts.$after_report" = "$long.$long" ] ||
        fail "$for_texts allocations for the texts and $after_report after the report; expected $long each"
    # One past the last is never made: the run is normal.
    run_with CERCATORE_FAIL_ALLOCATION=$((made + 1)) "$@"
    expect "allocation $((made + 1)), one past the last, failing" 0 "$work/whole" "$work/nothing"
    ;;
*)
    echo "unknown case: $case_name" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
