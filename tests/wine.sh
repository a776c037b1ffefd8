#!/bin/sh
# Runs a Windows program under wine in a prefix that belongs to the build tree, never the user's:
# BUILD_DIR/wine32, or with WINEARCH=win64 BUILD_DIR/wine64, where it runs through WoW64.
# Usage: wine.sh BUILD_DIR PROGRAM [ARGUMENT...]  runs it, on the server of the run that owns
#                                       the prefix if one does; makes the prefix first if need be
#        wine.sh BUILD_DIR --start      starts a run: makes the prefix if need be, and starts the
#                                       wineserver and Windows' services that serve its programs
#        wine.sh BUILD_DIR --stop       ends the run; fails if its wineserver is gone already
#        wine.sh BUILD_DIR --processes  lists the processes of the prefix
# A run belongs to the process that starts it and stops it, ctest as a rule.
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

# A Windows path holds none of these: in a prefix whose path has one, wine finds not even its
# own DLLs.
for character in '<' '>' ':' '"' "\\" '|' '?' '*'; do
    case $build_dir in *"$character"*)
        echo "wine.sh: $build_dir holds a $character, which no Windows path can: wine cannot run a program there" >&2
        exit 1
        ;;
    esac
done

command -v wine >/dev/null 2>&1 || {
    echo "wine.sh: wine is not installed (Debian: wine and wine32:i386, and wine64 for win64)" >&2
    exit 1
}

# --- Processes ---------------------------------------------------------------
# start_of PID: when that process started, in clock ticks since boot, which tells it from a
# later process with the same pid; nothing once it has ended.
start_of() {
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
    # The fields after the command's name, which is in parentheses and may hold anything.
    # shellcheck disable=SC2086 # one word a field
    set -- ${stat##*) }
    [ "$1" = Z ] || echo "${20}"
}
# alive PID START: that process still runs.
alive() { [ -n "$2" ] && [ "$(start_of "$1")" = "$2" ]; }

# The processes of the prefix, one pid a line: wine's programs, its servers and Windows' own,
# whose WINEPREFIX is this one. No other process is ever touched.
prefix_pids() {
    grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null | while IFS= read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wine*) echo "$pid" ;; esac
    done
}
# end_prefix: ends every process of the prefix, also those that a dead server left behind
# (Windows' services, which live on without one) and a server that another TMPDIR hides from
# wineserver -k.
end_prefix() {
    timeout 10 wineserver -k >/dev/null 2>&1 9>&- || true
    tries=0
    while pids=$(prefix_pids) && [ -n "$pids" ]; do
        [ "$tries" -lt 50 ] || { echo "wine.sh: cannot end the processes $pids of $WINEPREFIX" >&2; return 1; }
        # shellcheck disable=SC2086 # one word a process
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
        tries=$((tries + 1))
    done
}

# --- The run -----------------------------------------------------------------
# A run is one wineserver, with one set of Windows' services, for all its programs: a server
# ends a few seconds after its last program, and a program that meets it as it goes fails.
# $run records the run that owns the prefix: the process that started it, and its wineserver,
# each as pid and start time. Every step reads it. A run whose starter has gone belongs to no one.
run=$WINEPREFIX.run
me=$PPID
me_start=$(start_of "$me")
read_run() {
    owner='' owner_start='' server='' server_start=''
    if [ -f "$run" ]; then read -r owner owner_start server server_start <"$run" || true; fi
}
# write_run [SERVER SERVER_START]: records the run as this script's starter's.
write_run() {
    owner=$me owner_start=$me_start server=${1-} server_start=${2-}
    echo "$owner $owner_start $server $server_start" >"$run.new"
    mv -f "$run.new" "$run"
}
mine() { [ "$owner.$owner_start" = "$me.$me_start" ]; }
# who PID: names that process, for a message.
who() { echo "$(ps -o comm= -p "$1") (pid $1)"; }
# A run that is still going is left alone, and says whose it is.
refuse_if_taken() {
    read_run
    if alive "$owner" "$owner_start" && ! mine; then
        echo "wine.sh: $WINEPREFIX belongs to another run, that of $(who "$owner")," \
            "which is still going: wait for it to end, or stop it (kill $owner)" >&2
        exit 1
    fi
}
# watch PID START: waits while that process runs, but no longer than the run's starter and its
# wineserver. Sets gone to what went first ("starter" or "server"), or to nothing.
watch() {
    gone=
    while alive "$1" "$2"; do
        if ! alive "$owner" "$owner_start"; then gone=starter; return; fi
        if [ -n "$server" ] && ! alive "$server" "$server_start"; then gone=server; return; fi
        sleep 0.05
    done
}

# --- Steps -------------------------------------------------------------------
# Making the prefix, starting its run and stopping it take a lock on the prefix, so that each
# waits for any other, one that an interrupted run left going included. Nothing started here
# may hold the lock (descriptor 9) once this script is gone.
lock() {
    exec 9>"$WINEPREFIX.lock"
    flock -w 120 9 || { echo "wine.sh: $WINEPREFIX is still locked after 120 s" >&2; exit 1; }
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
trap 'exit 1' INT TERM HUP
# bounded SECONDS COMMAND...: runs COMMAND with its output in $log, and ends it after SECONDS, or
# as soon as the run's starter or its wineserver has gone: a run that was stopped leaves no step
# of its own going on beside the next run's, and a dead server hangs no step. Fails if COMMAND
# fails or was ended.
bounded() {
    limit=$1
    shift
    timeout -k 5 "$limit" "$@" </dev/null >>"$log" 2>&1 9>&- &
    task=$!
    watch "$task" "$(start_of "$task")"
    case $gone in
    starter)
        # Nothing reads the output any more: a write to it would end this script at once.
        exec >/dev/null 2>&1
        failed
        ;;
    server)
        echo "wine.sh: the wineserver of the run (pid $server) is gone: $* was ended" >&2
        failed
        ;;
    esac
    status=0
    wait "$task" || status=$?
    [ "$status" -ne 124 ] || echo "wine.sh: $* took more than $limit s" >&2
    [ "$status" -eq 0 ] || { cat "$log"; return "$status"; }
}
# A step that is stopped (Ctrl-C, or a signal to this script) or that fails leaves no process of
# the prefix behind, nor a record of its run.
failed() {
    trap '' INT TERM HUP
    [ -z "${task-}" ] || kill -KILL "$task" 2>/dev/null || true
    end_prefix || true
    read_run
    if mine; then rm -f "$run"; fi
    exit 1
}

# Written once the prefix is whole: a prefix that an interrupted run left half made is made anew.
made=$WINEPREFIX/.made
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

# A run's wineserver outlives its last program by this many seconds, if --stop never comes.
linger=120

case ${1-} in
--start)
    trap failed INT TERM HUP
    # At once, rather than after waiting for the other run's lock; then again with the lock held,
    # for a start that took the prefix while this one waited.
    refuse_if_taken
    lock
    refuse_if_taken
    write_run
    # Any server still running is ended, a stopped run's or the one that ctest's listing of the
    # unit tests started: a second one cannot start beside it.
    end_prefix
    make_prefix
    # Windows' services are started by wine as the first program runs (wineboot --init would
    # start a second set).
    bounded 30 wineserver -p$linger || failed
    for pid in $(prefix_pids); do
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wineserver*) write_run "$pid" "$(start_of "$pid")" ;; esac
    done
    [ -n "$server" ] || { echo "wine.sh: no wineserver runs for $WINEPREFIX after starting one" >&2; failed; }
    bounded 60 wine wineboot || failed
    cat "$log"
    echo "$WINEPREFIX: the wineserver (pid $server) and Windows' services run, for the run of $(who "$me")"
    ;;
--stop)
    trap failed INT TERM HUP
    lock
    refuse_if_taken
    server_was_gone=no
    if mine && ! alive "$server" "$server_start"; then server_was_gone=yes; fi
    end_prefix
    rm -f "$run"
    if [ "$server_was_gone" = yes ]; then
        echo "wine.sh: the wineserver of the run (pid $server) was gone before the end" >&2
        exit 1
    fi
    ;;
--processes)
    pids=$(prefix_pids)
    [ -z "$pids" ] || ps -o pid=,args= -p "$(echo "$pids" | paste -s -d , -)" || true
    ;;
*)
    read_run
    if alive "$owner" "$owner_start"; then
        # The program runs on the run's own wineserver or not at all: after that server, wine
        # would start one of its own, and the run could pass on it.
        alive "$server" "$server_start" || {
            echo "wine.sh: the wineserver ${server:+(pid $server) }of the run of $(who "$owner")" \
                "${server:+is gone}${server:-has not started yet}" >&2
            exit 1
        }
        # Once the run's starter has gone, so does the program. Once its server has gone, nothing
        # of the prefix can go on: wine would wait for the server for good, or start another.
        program=$$
        program_start=$(start_of $$)
        (
            watch "$program" "$program_start"
            case $gone in
            starter) kill -KILL "$program" 2>/dev/null || true ;;
            server)
                echo "wine.sh: the wineserver of the run (pid $server) is gone: $1 was ended" >&2
                end_prefix
                ;;
            esac
        ) >/dev/null 9>&- &
    elif [ ! -f "$made" ]; then
        # Outside a run: the prefix is made for this program alone.
        owner=$me owner_start=$me_start server='' server_start=''
        trap failed INT TERM HUP
        lock
        make_prefix
        trap 'exit 1' INT TERM HUP
        exec 9>&-
    fi
    rm -f "$log"
    exec wine "$@"
    ;;
esac
