#!/bin/sh
# Runs a Windows program under wine in a prefix that belongs to the build tree, never the user's:
# BUILD_DIR/wine32, or with WINEARCH=win64 BUILD_DIR/wine64, where it runs through WoW64.
# Usage: wine.sh BUILD_DIR PROGRAM [ARGUMENT...]   makes the prefix first if need be
#        wine.sh BUILD_DIR --start   makes the prefix if need be, and starts a wineserver for it
#                                    and Windows' services, which serve every program until --stop
#        wine.sh BUILD_DIR --stop    ends them; fails if the server is gone already
# WINE_RELAY_TRACE=1 has wine trace every call the program makes into Windows' DLLs, and the
# DLLs it loads, on standard error.
set -eu

# wine takes only an absolute prefix. A CDPATH would have cd print the folder, or go elsewhere.
build_dir=$(CDPATH='' cd -- "$1" && pwd)
shift

WINEARCH=${WINEARCH:-win32}
case $WINEARCH in
win32 | win64) WINEPREFIX=$build_dir/wine${WINEARCH#win} ;;
*) echo "wine.sh: WINEARCH must be win32 or win64, not $WINEARCH" >&2; exit 1 ;;
esac
# Quiet; no menu entries or file types written into the user's home (winemenubuilder); no
# offer to install .NET or Gecko.
if [ "${WINE_RELAY_TRACE-}" = 1 ]; then WINEDEBUG=+pid,+relay,+loaddll; else WINEDEBUG=-all; fi
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

command -v wine >/dev/null 2>&1 || {
    echo "wine.sh: wine is not installed (Debian: wine and wine32:i386, and wine64 for win64)" >&2
    exit 1
}

# Making the prefix, starting its server and stopping it take a lock on the prefix, so that
# each waits for any other, one left running by an interrupted run included. Nothing started
# here may hold the lock (descriptor 9) once this script is gone.
lock() {
    exec 9>"$WINEPREFIX.lock"
    flock -w 120 9 || { echo "wine.sh: $WINEPREFIX is still locked after 120 s" >&2; exit 1; }
}
# Written once the prefix is whole: a prefix that an interrupted run left half made is made anew.
made=$WINEPREFIX/.made
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The processes of this prefix, wine's own and Windows': wine's programs whose WINEPREFIX is
# this one. No other process is ever touched.
prefix_processes() {
    grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null | while IFS= read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wine*) echo "$pid" ;; esac
    done
}
# end_prefix: ends the prefix's server and every process of the prefix, also those that a dead
# server left behind (Windows' services, which live on without one) and a server that another
# TMPDIR hides from wineserver -k. Sets server_was_running.
end_prefix() {
    server_was_running=yes
    timeout 10 wineserver -k >/dev/null 2>&1 9>&- || server_was_running=no
    tries=0
    while pids=$(prefix_processes) && [ -n "$pids" ]; do
        [ "$tries" -lt 50 ] || { echo "wine.sh: cannot end the processes $pids of $WINEPREFIX" >&2; return 1; }
        # shellcheck disable=SC2086 # one word a process
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
        tries=$((tries + 1))
    done
}

# The process that started this script, ctest as a rule, and whose child this script is while
# that process lives.
starter=$PPID
parent_of() { sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "/proc/$1/stat" 2>/dev/null || true; }
state_of() { sed 's/.*) \([A-Za-z]\) .*/\1/' "/proc/$1/stat" 2>/dev/null || true; }
# bounded SECONDS COMMAND...: runs COMMAND with its output in $log, and ends it after SECONDS, or
# as soon as the starter has gone: a run that was stopped leaves no start of its own going on
# beside the next run's. Fails if COMMAND fails or was ended.
bounded() {
    limit=$1
    shift
    timeout -k 5 "$limit" "$@" </dev/null >>"$log" 2>&1 9>&- &
    task=$!
    abandoned=no
    while state=$(state_of "$task") && [ -n "$state" ] && [ "$state" != Z ]; do
        if [ "$(parent_of $$)" != "$starter" ]; then
            abandoned=yes
            kill "$task" 2>/dev/null || true
        fi
        sleep 0.2
    done
    status=0
    wait "$task" || status=$?
    if [ "$abandoned" = yes ]; then
        # Nothing reads the output any more: a write to it would end this script at once.
        exec >/dev/null 2>&1
        failed
    elif [ "$status" -eq 124 ]; then
        echo "wine.sh: $* took more than $limit s" >&2
    fi
    [ "$status" -eq 0 ] || { cat "$log"; return "$status"; }
}
# A run that is stopped (Ctrl-C, or a signal to this script) or that fails part way leaves no
# process of the prefix behind.
failed() {
    trap - INT TERM HUP
    kill "${task-}" 2>/dev/null || true
    end_prefix || true
    exit 1
}

make_prefix() {
    [ ! -f "$made" ] || return 0
    end_prefix
    rm -rf "$WINEPREFIX"
    # wine makes the prefix as it starts a first program, in up to a minute. The server saves the
    # prefix's registry as it ends, a few seconds after the services of that first start.
    bounded 120 wine wineboot || failed
    bounded 60 wineserver -w || failed
    touch "$made"
}

case ${1-} in
--start)
    trap failed INT TERM HUP
    lock
    # Any server still running is ended: a second one cannot start beside it, and a server that
    # ends a few seconds after its last program fails a program that meets it as it goes
    # ("recvmsg: Connection reset by peer"). The listing of the unit tests, which ctest runs
    # before any test, has such a server and services of its own.
    end_prefix
    make_prefix
    # One server for the whole run, with one set of Windows' services, started by wine as the
    # first program runs (wineboot --init would start a second set). The server stays until
    # --stop, or two minutes after its last program if --stop never comes.
    bounded 30 wineserver -p120 || failed
    bounded 60 wine wineboot || failed
    cat "$log"
    echo "$WINEPREFIX: its wineserver and services run"
    ;;
--stop)
    trap failed INT TERM HUP
    lock
    end_prefix
    [ "$server_was_running" = yes ] || { echo "wine.sh: the wineserver of $WINEPREFIX was gone before the end" >&2; exit 1; }
    ;;
*)
    if [ ! -f "$made" ]; then
        trap failed INT TERM HUP
        lock
        make_prefix
        trap - INT TERM HUP
        exec 9>&-
    fi
    rm -f "$log"
    exec wine "$@"
    ;;
esac
