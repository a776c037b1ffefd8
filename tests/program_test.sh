#!/bin/sh
# Runs the built program in one situation and checks its standard output, its standard error and
# its exit status, byte for byte, against what tests/expected holds: the output on Linux, the
# messages, and the fixed texts. What a case counts, the lines, the writes and the flushes, it
# derives from the output there: each line is written whole as soon as it is complete, and what
# follows the last line end, the verdict, with one more write.
# Usage: program_test.sh PLATFORM CASE COMMAND...
#   PLATFORM  posix or windows (the target's line end)
#   COMMAND   what the case runs, as the list below names it, possibly through an emulator, wine
# Exits 77 (skipped) when a tool the case needs cannot run here.
#
# The cases. Each line names a case, what it runs (the program as it ships; its file, read and
# not run; an ordinarily linked build, whose allocations valgrind sees; the test build that fails
# allocations on demand; or the program with a standard output that cannot be closed, which
# Windows needs a runner for), where it runs (both, posix or windows), whether it needs a tracer
# (strace, valgrind, wine's relay trace), which a build with CERCATORE_TRACE_TESTS=OFF leaves out,
# and why a case that runs on one platform alone does. tests/CMakeLists.txt registers them from
# here, and tests/plants.sh wants a plant for each.
#: output              program             both    -
#: arguments           program             both    -
#: stdin_closed        program             posix   -       wine gives no program a closed standard input: it hands the program a handle of its own
#: stdout_full         program             both    -
#: stdout_closed       program             both    -
#: texts               file                both    -
#: file_size_limit     program             posix   -       a file-size limit, and its signal, are POSIX's
#: both_closed         program             posix   traced  wine gives no program a closed standard error, as it reuses descriptor 2 for a file of its own: both_full stands in
#: both_full           program             both    traced
#: writes              program             both    traced
#: write_failures      program             posix   traced  strace fails a chosen call of a Linux program alone
#: close_failures      unclosable          both    traced
#: memcheck            dynamic             posix   traced  valgrind runs Linux programs alone
#: allocation_failures failing_allocation  both    -
set -eu

platform=$1
case_name=$2
shift 2
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
expected=$(dirname -- "$0")/expected
grep -q "^#: $case_name " "$0" || { echo "unknown case: $case_name" >&2; exit 2; }
begin_work

# --- What the program must write ---------------------------------------------
output=$expected/output
for file in output write_error no_memory texts; do
    [ -s "$expected/$file" ] || { echo "FAIL: there is no $expected/$file, which holds what the program must write"; exit 1; }
done
# ends_line FILE: FILE ends with a line end.
ends_line() { [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ]; }
# What the program writes at once: each line, and after the last line end, the verdict where it
# has none. The report lines are all but the last.
writes=$(wc -l <"$output")
ends_line "$output" || writes=$((writes + 1))
report=$((writes - 1))
# first N: the first N of them, as one text; piece N: the Nth alone.
first() { head -n "$1" "$output"; }
piece() { sed -n "$1p" "$output"; }
# as_written FILE: its bytes as the program writes them here: on Windows each line end is CR LF.
as_written() {
    if [ "$platform" = windows ]; then
        ended=no
        if ends_line "$1"; then ended=yes; fi
        awk -v ended="$ended" '{ if (NR > 1) printf "\r\n"; printf "%s", $0 } END { if (NR > 0 && ended == "yes") printf "\r\n" }' "$1"
    else
        cat "$1"
    fi
}
as_written "$output" >"$work/whole"
: >"$work/nothing"
as_written "$expected/write_error" >"$work/write_error"
as_written "$expected/no_memory" >"$work/no_memory"
# expect_first N: what standard output holds once the Nth write has failed, in $work/expected_out.
expect_first() {
    first "$1" >"$work/first"
    as_written "$work/first" >"$work/expected_out"
}

# --- Running it --------------------------------------------------------------
# run COMMAND...: runs it, keeping its output in $work/out, its errors in $work/err and its exit
# status in $status.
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
# whence FILE: where the bytes of FILE, one of those above, come from.
whence() {
    line_ends=
    [ "$platform" != windows ] || line_ends=", each line end CR LF"
    case ${1##*/} in
    whole) echo "$output$line_ends" ;;
    expected_out) echo "the lines of $output written before the failure$line_ends" ;;
    write_error | no_memory) echo "$expected/${1##*/}$line_ends" ;;
    *) echo "nothing" ;;
    esac
}
# expect WHAT STATUS STDOUT-FILE STDERR-FILE: compares the last run with them.
expect() {
    [ "$status" -eq "$2" ] || fail "$1: exit status $status, expected $2"
    same_bytes "$1: standard output" "$3" "$work/out" "$(whence "$3")"
    same_bytes "$1: standard error" "$4" "$work/err" "$(whence "$4")"
}

# strace runs COMMAND and can fail a chosen system call; it needs ptrace.
need_strace() {
    command -v strace >/dev/null 2>&1 || skip "strace is not installed (Debian: strace)"
    strace -qq -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 true 2>/dev/null ||
        skip "strace cannot trace a process here (ptrace not permitted?)"
}
# hex FILE: FILE's bytes in hex, on one line.
hex() { od -An -tx1 "$1" | tr -d ' \n'; }
# tried_both WHAT ERRNO: in strace's log of the last run (-xx, which writes every byte in hex), the
# first write that failed with ERRNO began the first line, and the last began the message, as only
# the program writes them: a status alone could be anyone's. Under wine, msvcrt's failing write of
# each is of its first byte.
tried_both() {
    sed -n "s/^[0-9 ]*write([0-9]*, \"\([^\"]*\)\", [0-9]*) *= -1 $2 .*/\1/p" "$work/trace" | tr -d '\\x' >"$work/failed"
    piece 1 >"$work/first_line"
    if ! begins "$(hex "$work/first_line")" "$(sed -n '1p' "$work/failed")" ||
        ! begins "$(hex "$expected/write_error")" "$(sed -n '$p' "$work/failed")"; then
        fail "$1: the program did not try to write its output and then its message, each failing with $2:" \
            "$(grep -c . "$work/failed" || true) writes failed"
    fi
}
# begins TEXT START: TEXT begins with START, which is not empty.
begins() {
    case $1 in "$2"*) [ -n "$2" ] ;; *) return 1 ;; esac
}

# What the program did with standard output, in strace's log $1, in order and on one line: the
# size of each write, and "close" where it closed it.
stdout_calls() {
    sed -n -e 's/^write(1, .*, \([0-9]*\)) *= .*/\1/p' -e 's/^close(1) *= .*/close/p' "$1" | paste -s -d ' ' -
}
# native_pid TRACE: the pid that wine's relay trace TRACE gives each process that loads a native
# exe: the program's, as wine's own programs are builtin.
native_pid() {
    sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:.* Loaded L".*\.exe" at [0-9A-F]*: native$/\1/p' "$1"
}
# What the program did with its output stream, in wine's relay trace $1 (WINEDEBUG=+pid,+relay,
# +loaddll), in order and on one line: the bytes it wrote, "flush" where a flush ended them, and
# "close(N)" where it closed descriptor N. The program is the one process that loads a native exe.
# After a close, any call that writes shows by its name; the idle flushes of the streams at exit
# show not at all.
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

# --- The cases ---------------------------------------------------------------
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
texts)
    # The fixed texts are not in the output, but the program holds each whole: COMMAND is its file.
    while IFS= read -r text; do
        LC_ALL=C grep -qaF -- "$text" "$1" || fail "the program $1 does not hold the fixed text \"$text\" of $expected/texts"
    done <"$expected/texts"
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
        same_bytes "file-size limit 0, SIGXFSZ $action: the file" "$work/nothing" "$work/limited" nothing
    done
    ;;
both_closed)
    # Nowhere to say what went wrong: the exit status alone tells, and it must not be a crash.
    need_strace
    run strace -f -qq -xx -s 4096 -o "$work/trace" -e trace=write sh -c 'exec "$@" >&- 2>&-' sh "$@"
    expect "standard output and standard error closed" 1 "$work/nothing" "$work/nothing"
    tried_both "standard output and standard error closed" EBADF
    ;;
both_full)
    # The same with both streams unwritable, which wine can give where it cannot close them.
    need_strace
    run strace -f -qq -xx -s 4096 -o "$work/trace" -e trace=write sh -c 'exec "$@" >/dev/full 2>/dev/full' sh "$@"
    expect "standard output and standard error on /dev/full" 1 "$work/nothing" "$work/nothing"
    tried_both "standard output and standard error on /dev/full" ENOSPC
    ;;
write_failures)
    # A disk that fills up, an I/O error, or a reader that goes away while SIGPIPE is ignored,
    # at each write of a normal run in turn: the lines written before it stay complete.
    need_strace
    for errno in EIO ENOSPC EPIPE; do
        write=1
        while [ "$write" -le "$writes" ]; do
            expect_first $((write - 1))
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
    # Each line written as soon as it is complete, then the verdict, then standard output closed,
    # whether it is a file or a pipe. The program writes a line end as one byte, which Windows' C
    # runtime turns into two.
    sizes=
    write=1
    while [ "$write" -le "$writes" ]; do
        sizes="$sizes$(piece "$write" | wc -c) "
        write=$((write + 1))
    done
    if [ "$platform" = windows ]; then
        # wine's relay trace, on standard error, shows the calls into the C runtime: each
        # line's writes and the flush that ends them, and the close of descriptor 1.
        traced() { WINE_RELAY_TRACE=1 "$@"; }
        trace=$work/err
        calls() { stream_calls "$1"; }
        expected_calls="$(echo "$sizes" | sed 's/ / flush /g')close(1)"
    else
        need_strace
        traced() { strace -qq -o "$work/trace" -e trace=write,close "$@"; }
        trace=$work/trace
        calls() { stdout_calls "$1"; }
        expected_calls="${sizes}close"
    fi
    expect_calls() {
        [ "$status" -eq 0 ] || fail "$1: exit status $status, expected 0"
        same_bytes "$1: standard output" "$work/whole" "$work/out" "$output"
        [ "$platform" = windows ] || same_bytes "$1: standard error" "$work/nothing" "$work/err" nothing
        [ "$(calls "$trace")" = "$expected_calls" ] ||
            fail "$1: standard output got: $(calls "$trace"); expected: $expected_calls"
    }
    run traced "$@"
    expect_calls "standard output a file"
    run_into_pipe traced "$@"
    expect_calls "standard output a pipe"
    ;;
memcheck)
    # COMMAND is an ordinarily linked build of the program, whose allocations valgrind sees:
    # no invalid access, and no definite or indirect leak. valgrind's own words go into a log of
    # their own, so that standard error is the program's alone: valgrind warns there, for one, of
    # the debugging information of clang's builds, which it cannot all read.
    command -v valgrind >/dev/null 2>&1 || skip "valgrind is not installed (Debian: valgrind)"
    run valgrind --quiet --log-file="$work/valgrind" --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect "$@"
    if [ -s "$work/valgrind" ]; then
        echo "valgrind says:"
        cat "$work/valgrind"
    fi
    expect "under valgrind" 0 "$work/whole" "$work/nothing"
    ;;
allocation_failures)
    # COMMAND is the test build, which can count its allocations and fail any one of them. It
    # says how many it made, its standard library, and how long a text fits inside a string.
    run_with CERCATORE_COUNT_ALLOCATIONS=1 "$@"
    tr -d '\r' <"$work/err" >"$work/report"
    read -r made library inline <"$work/report" || true
    case ${made:-x}.${inline:-x} in
    *[!0-9.]*)
        fail "the test build does not say what it allocates: $(cat "$work/report")"
        exit 1
        ;;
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
    while IFS= read -r text; do
        if [ ${#text} -gt "$inline" ]; then long=$((long + 1)); fi
    done <"$expected/texts"
    [ "$made" -eq $((2 * long)) ] ||
        fail "$made allocations; expected $((2 * long)), two for each of the $long texts longer than $inline"
    [ "$long" -gt 0 ] ||
        echo "not checked: an allocation failing, as $library keeps each fixed text inside its string, and the program allocates nothing"
    # Each one failing in turn: standard output holds whole report lines only, as many as
    # were written before it. The texts are made before the report ends, the copies after.
    for_texts=0
    after_report=0
    allocation=1
    while [ "$allocation" -le "$made" ]; do
        run_with CERCATORE_FAIL_ALLOCATION="$allocation" "$@"
        lines=0
        while [ $lines -lt "$report" ] && [ "$(wc -c <"$work/out")" -gt "$(expect_first $lines && wc -c <"$work/expected_out")" ]; do
            lines=$((lines + 1))
        done
        expect_first $lines
        expect "allocation $allocation of $made failing" 1 "$work/expected_out" "$work/no_memory"
        if [ $lines -eq "$report" ]; then after_report=$((after_report + 1)); else for_texts=$((for_texts + 1)); fi
        allocation=$((allocation + 1))
    done
    [ "$for_texts.$after_report" = "$long.$long" ] ||
        fail "$for_texts allocations for the texts and $after_report after the report; expected $long each"
    # One past the last is never made: the run is normal.
    run_with CERCATORE_FAIL_ALLOCATION=$((made + 1)) "$@"
    expect "allocation $((made + 1)), one past the last, failing" 0 "$work/whole" "$work/nothing"
    ;;
esac

finish
