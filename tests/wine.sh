#!/bin/sh
# Runs Windows programs under wine in a prefix that belongs to the build tree, never the user's:
# BUILD_DIR/wine32, or with WINEARCH=win64 BUILD_DIR/wine64, where they run through WoW64.
# A run holds the prefix for one owner, ctest as a rule: one wineserver and one set of Windows'
# services serve all its programs, and its guard, a process of its own, ends them with it.
# Usage: wine.sh BUILD_DIR --start      starts a run for the calling process (ctest): makes the
#                                       prefix if need be, starts its wineserver and boots Windows
#        wine.sh BUILD_DIR PROGRAM [ARGUMENT...]
#                                       runs PROGRAM in the run of a process it descends from, or
#                                       else in a run of its own
#        wine.sh BUILD_DIR --stop       ends the calling process's run; fails if the run broke
#        wine.sh BUILD_DIR --run        shows the run that holds the prefix
#        wine.sh BUILD_DIR --processes  lists the processes of the prefix
# Its own failures exit with 125, a status that no program of the tests exits with, and say why.
# WINE_RELAY_TRACE=1 has wine trace every call the program makes into Windows' DLLs, and the DLLs
# it loads, on standard error. WINE_SH_RUN=required, as the tests have it, makes a program refuse
# to run outside the run of its ctest. WINE_SH_PAUSE sets breakpoints: see pause_at.
set -eu

# wine takes only an absolute prefix. A CDPATH would have cd print the folder, or go elsewhere.
build_dir=$(CDPATH='' cd -- "$1" && pwd)
shift

WINEARCH=${WINEARCH:-win32}
case $WINEARCH in
win32 | win64) WINEPREFIX=$build_dir/wine${WINEARCH#win} ;;
*) echo "wine.sh: WINEARCH must be win32 or win64, not $WINEARCH" >&2; exit 125 ;;
esac
# Quiet; no menu entries or file types written into the user's home (winemenubuilder); no
# offer to install .NET or Gecko.
if [ "${WINE_RELAY_TRACE-}" = 1 ]; then WINEDEBUG=+pid,+relay,+loaddll; else WINEDEBUG=-all; fi
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
# Debian's wine keeps a server's socket and lock under TMPDIR: one folder for all the prefix's
# programs, whatever TMPDIR they are given, so that none of them can have a server of its own
# beside the run's.
TMPDIR=$WINEPREFIX.tmp
export WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES TMPDIR

# A Windows path holds none of these: in a prefix whose path has one, wine finds not even its
# own DLLs.
for character in '<' '>' ':' '"' "\\" '|' '?' '*'; do
    case $build_dir in *"$character"*)
        echo "wine.sh: $build_dir holds a $character, which no Windows path can: wine cannot run a program there" >&2
        exit 125
        ;;
    esac
done

command -v wine >/dev/null 2>&1 || {
    echo "wine.sh: wine is not installed (Debian: wine and wine32:i386, and wine64 for win64)" >&2
    exit 125
}

# --- Limits, in seconds ------------------------------------------------------
# tests/CMakeLists.txt reads the *_wait and *_limit values: a test that starts a run outlasts them.
ending_run_wait=30  # for a run whose owner has gone to end, and let go of the prefix
make_limit=180      # for wine to make a new prefix, and for its wineserver to save it
boot_limit=90       # to start the run's wineserver, and boot Windows on it
program_limit=45    # for a program outside any run's, such as ctest's listing of the unit tests
end_limit=10        # to end every process of the prefix
server_linger=120   # how long a run's wineserver outlives its last program, once its guard is gone
guard_interval=0.2  # how often the guard looks at its run

# --- Processes ---------------------------------------------------------------
# A process is named by PID:START, its start time in clock ticks since boot, which tells it from a
# later process with the same pid. What looks at processes reads /proc and starts no command where
# it can help it: the guard looks at its run often, on machines that may be busy.
# now: whole seconds since the machine booted; past SECONDS: they have gone by.
now() {
    read -r uptime _ </proc/uptime
    echo "${uptime%.*}"
}
past() {
    read -r uptime _ </proc/uptime
    [ "${uptime%.*}" -ge "$1" ]
}
# stat_of PID: sets stat to that process's line in /proc; fails once it has ended, and for no pid
# at all, which would read /proc/stat, the whole machine's. The fields after the command's name,
# which is in parentheses and may hold anything, are its state, its parent, and 18 more, the last
# of them its start time.
stat_of() {
    case $1 in '' | *[!0-9]*) return 1 ;; esac
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null
}
# id_of PID: the process as PID:START; nothing once it has ended, or is a zombie.
id_of() {
    stat_of "$1" || return 0
    # shellcheck disable=SC2086 # one word a field
    set -- "$1" ${stat##*) }
    [ "$2" = Z ] || echo "$1:${21}"
}
# alive ID: that process still runs.
alive() {
    stat_of "${1%%:*}" || return 1
    # shellcheck disable=SC2086 # one word a field
    set -- "$1" ${stat##*) }
    [ "$2" != Z ] && [ "${1#*:}" = "${21}" ]
}
# stopped ID: that process is stopped, as SIGSTOP or a debugger stops it.
stopped() {
    alive "$1" || return 1
    # shellcheck disable=SC2086 # one word a field
    set -- ${stat##*) }
    [ "$1" = T ]
}
# descends_from ID: this script is that process, or one of its descendants.
descends_from() {
    pid=$$
    while [ "$pid" -gt 0 ] && stat_of "$pid"; do
        # shellcheck disable=SC2086 # one word a field
        set -- "$1" ${stat##*) }
        [ "$pid:${21}" != "$1" ] || return 0
        pid=$3
    done
    return 1
}

# prefix_pids: the processes of the prefix, one pid a line: wine's programs, its servers and
# Windows' own, whose WINEPREFIX is this one. No other process is ever touched.
prefix_pids() {
    grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null | sed 's|/environ$|/exe|' |
        xargs -r ls -l 2>/dev/null | sed -n 's|.* /proc/\([0-9]*\)/exe -> .*/wine[^/]*$|\1|p'
}
# end_prefix [ID]: ends every process of the prefix, and ID, the guard's own step, which may not
# have become wine yet. That is known by its start time too: sh reaps a child that has ended as it
# runs the next command, and its pid may then be another process's. Fails, saying which, when they
# are not gone within end_limit s.
end_prefix() {
    deadline=$(($(now) + end_limit))
    while :; do
        # The step first: a process that it starts before it ends is then among those of the prefix.
        if [ -n "${1-}" ] && alive "$1"; then step_pid=${1%%:*}; else step_pid=; fi
        pids=$(prefix_pids)
        [ -n "$step_pid$pids" ] || return 0
        # shellcheck disable=SC2086 # one word a process
        kill -KILL $step_pid $pids 2>/dev/null || true
        if past "$deadline"; then
            # shellcheck disable=SC2086 # one word a process
            echo "wine.sh: cannot end the processes" $step_pid $pids "of $WINEPREFIX" >&2
            return 1
        fi
        sleep 0.1
    done
}

# --- The run -----------------------------------------------------------------
# The guard holds the lock as long as the run lasts; it alone writes the record, and says in
# the ended file why it ended a run that broke or could not start.
lock_file=$WINEPREFIX.lock
run_file=$WINEPREFIX.run
ended_file=$WINEPREFIX.ended
log_file=$WINEPREFIX.log

# field NAME: what the run's record holds for NAME: owner (its id and name), guard, server and
# services (ids), and state (starting, serving or broken).
field() { sed -n "s/^$1 //p" "$run_file" 2>/dev/null || true; }
# set_field NAME VALUE...: records VALUE for NAME, in place of what was there.
set_field() {
    name=$1
    shift
    { grep -v "^$name " "$run_file" 2>/dev/null || true; echo "$name $*"; } >"$run_file.new"
    mv -f "$run_file.new" "$run_file"
}
# owner_id, and named ID NAME: as the messages name the owner, "ctest (pid 123)".
owner_id() { field owner | sed 's/ .*//'; }
owner_named() { field owner | sed 's/^\([0-9]*\):[0-9]* \(.*\)/\2 (pid \1)/'; }
say() { echo "wine.sh: $*" >&2; }
refuse() { say "$@"; exit 125; }

# holder: the owner of the run that holds the prefix, or nothing when none does. A run whose owner
# has gone is ending: its guard ends the prefix's processes. This waits for that, and fails when it
# takes more than ending_run_wait s.
holder() {
    deadline=$(($(now) + ending_run_wait))
    until flock -n "$lock_file" true; do
        owner=$(owner_id)
        if alive "$owner"; then echo "$owner"; return 0; fi
        ! past "$deadline" || { say "$WINEPREFIX is still held by a run that is ending, after $ending_run_wait s"; return 1; }
        sleep "$guard_interval"
    done
}
refuse_taken() {
    refuse "$WINEPREFIX belongs to another run, that of $(owner_named), which is still going:" \
        "wait for it to end, or stop it (kill ${1%%:*})"
}
# take_prefix: takes the prefix's lock on descriptor 9, for a new run, or refuses.
take_prefix() {
    exec 9>>"$lock_file"
    until flock -n 9; do
        owner=$(holder) || exit 125
        [ -z "$owner" ] || refuse_taken "$owner"
    done
    rm -f "$run_file" "$ended_file" "$WINEPREFIX".paused-*
    mkdir -p "$TMPDIR"
}
# start_run OWNER NAME SERVING_LIMIT [PARENT]: with the prefix taken, starts the run's guard (see
# there), and waits until the run serves programs. Fails, saying why, if it cannot.
start_run() {
    # It ends the run on SIGINT too, as Ctrl-C sends it, which sh would have it ignore.
    env --default-signal=INT sh "$0" "$build_dir" --guard "$@" </dev/null >>"$log_file" 2>&1 &
    guard=$(id_of $!)
    exec 9>&-
    until [ "$(field state)" = serving ]; do
        alive "$guard" || { say "$(cat "$ended_file" 2>/dev/null || echo "the run's guard has ended (see $log_file)")"; return 1; }
        sleep "$guard_interval"
    done
}
# stop_run: has the run's guard end it, and waits until it has let go of the prefix.
stop_run() {
    guard=${guard:-$(field guard)}
    ! alive "$guard" || kill -TERM "${guard%%:*}"
    deadline=$(($(now) + ending_run_wait))
    until flock -n "$lock_file" true; do
        ! past "$deadline" || { say "the run's guard did not end its run within $ending_run_wait s"; return 1; }
        sleep "$guard_interval"
    done
}
# breakage STATE SERVER SERVICES: says why a run in STATE, with that wineserver and services.exe,
# cannot serve a program; fails when it can.
breakage() {
    case $1 in
    serving) ;;
    broken) cat "$ended_file"; return 0 ;;
    '') echo "the run has ended"; return 0 ;;
    *) echo "the run has not started yet"; return 0 ;;
    esac
    if ! alive "$2"; then echo "its wineserver (pid ${2%%:*}) is gone"
    elif ! alive "$3"; then echo "Windows' services (services.exe, pid ${3%%:*}) are gone"
    else return 1
    fi
}
# broken: says why the run that holds the prefix cannot serve a program, as its record has it;
# fails when it can.
broken() { breakage "$(field state)" "$(field server)" "$(field services)"; }

# pause_at NAME [PID]: a breakpoint, with which tests/wine_stops.sh meets a moment whatever the
# speed. With NAME among the words of WINE_SH_PAUSE, the first process to reach it writes its pid
# and PID to PREFIX.paused-NAME, and stops PID and itself, as a debugger would; SIGCONT goes on.
pause_at() {
    case " ${WINE_SH_PAUSE-} " in *" $1 "*) ;; *) return 0 ;; esac
    (set -C && echo "${2:+$2 }$$" >"$WINEPREFIX.paused-$1") 2>/dev/null || return 0
    # shellcheck disable=SC2086 # one word a process
    kill -STOP ${2-} $$
}

# --- The guard ---------------------------------------------------------------
# Runs as wine.sh BUILD_DIR --guard OWNER NAME SERVING_LIMIT [PARENT], holding the lock, its own
# errors going into the log with its steps' output. It starts the run, then watches it: once the run's wineserver or
# services are gone, or it serves past SERVING_LIMIT s (0: no limit), the run has broken, and the
# guard ends every process of the prefix and keeps it empty. Once the owner, or PARENT, has gone,
# or --stop asks (SIGTERM), or Ctrl-C (SIGINT), it ends them all, and the run.
over() { [ "$stop" = yes ] || ! alive "$owner" || { [ -n "$parent" ] && ! alive "$parent"; }; }
ended() { echo "$*" >"$ended_file"; }
# step NAME DEADLINE COMMAND...: runs COMMAND, and waits for it while watching the run. Fails,
# having said why, if COMMAND fails or runs past DEADLINE, or the run is over.
step() {
    name=$1 deadline=$2
    shift 2
    "$@" </dev/null >>"$log_file" 2>&1 9>&- &
    task=$!
    pause_at "$name" "$task"
    task_id=$(id_of "$task")
    while alive "$task_id"; do
        if over; then :
        elif [ -n "$server" ] && ! alive "$server"; then ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"
        elif past "$deadline"; then ended "$* ran past its limit, as the run was starting (see $log_file)"
        else
            sleep "$guard_interval"
            continue
        fi
        end_prefix "$task_id" || true
        wait "$task" || true
        return 1
    done
    status=0
    wait "$task" || status=$?
    # A step that failed for its server's end says so, whichever of the two came first.
    if [ -n "$server" ] && ! alive "$server"; then
        ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"
    elif [ "$status" -ne 0 ]; then
        ended "$* failed with status $status, as the run was starting: $(tail -n 5 "$log_file")"
    else
        return 0
    fi
    end_prefix || true
    return 1
}
# id_running PATTERN: the one process of the prefix whose command matches PATTERN.
id_running() {
    pids=$(prefix_pids | while read -r pid; do
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -Eq "$1"; then echo "$pid"; fi
    done)
    [ "$(echo "$pids" | wc -w)" -eq 1 ] && id_of "$pids"
}
start_steps() {
    end_prefix
    # wine makes the prefix as it starts a first program, in up to a minute; its server saves the
    # prefix's registry as it ends, a few seconds after that program's services. A prefix that a
    # stopped run left half made has no .made, and is made anew.
    if [ ! -f "$WINEPREFIX/.made" ]; then
        rm -rf "$WINEPREFIX"
        deadline=$(($(now) + make_limit))
        step make "$deadline" wine wineboot && step save "$deadline" wineserver -w || return 1
        touch "$WINEPREFIX/.made"
    fi
    # Windows' services start with the first program on the new server: the boot.
    deadline=$(($(now) + boot_limit))
    step server "$deadline" wineserver -p"$server_linger" || return 1
    server=$(id_running '^[^ ]*wineserver') || { ended "no one wineserver runs after starting one"; return 1; }
    set_field server "$server"
    step boot "$deadline" wine wineboot || return 1
    alive "$server" || { ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"; return 1; }
    services=$(id_running 'services\.exe') || { ended "no one services.exe runs after the boot"; return 1; }
    set_field services "$services"
}
guard() {
    # A signal to the whole group also ends the guard's own commands: it must go on all the same.
    set +e
    owner=$1 parent=${4-} stop=no server='' services=''
    trap 'stop=yes' INT TERM HUP
    : >"$log_file"
    set_field owner "$1 $2"
    set_field guard "$(id_of $$)"
    set_field state starting
    if start_steps; then
        state=serving
        set_field state serving
        deadline=$(($(now) + $3))
        until over; do
            if [ "$state" = serving ]; then
                if why=$(breakage serving "$server" "$services"); then
                    ended "$why"
                elif [ "$3" -gt 0 ] && past "$deadline"; then
                    ended "its program ran past its limit of $3 s"
                fi
                [ ! -f "$ended_file" ] || { state=broken; set_field state broken; }
            fi
            [ "$state" = serving ] || end_prefix || true
            sleep "$guard_interval"
        done
    fi
    end_prefix || true
    rm -f "$run_file"
}

# --- Steps -------------------------------------------------------------------
case ${1-} in
--guard)
    shift
    guard "$@"
    ;;
--start)
    take_prefix
    trap 'stop_run >/dev/null 2>&1 || true; exit 125' INT TERM HUP PIPE
    start_run "$(id_of $PPID)" "$(cat /proc/$PPID/comm)" 0 || exit 125
    echo "$WINEPREFIX: the run of $(owner_named) serves programs on its wineserver" \
        "(pid $(field server | sed 's/:.*//')) and Windows' services (pid $(field services | sed 's/:.*//'))"
    ;;
--stop)
    owner=$(holder) || exit 125
    [ -n "$owner" ] || exit 0
    descends_from "$owner" || refuse_taken "$owner"
    pause_at stop
    why=$(broken) || why=
    server=$(field server)
    if stopped "$server"; then why="its wineserver (pid ${server%%:*}) is stopped"; fi
    stop_run || exit 125
    [ -z "$why" ] || refuse "the run broke: $why"
    ;;
--run)
    for name in owner guard server services; do
        value=$(field "$name")
        [ -n "$value" ] || continue
        if alive "${value%% *}"; then state=running; else state=gone; fi
        echo "$name ${value%%:*} $state"
    done
    echo "state $(field state)"
    [ ! -f "$ended_file" ] || echo "ended $(cat "$ended_file")"
    ;;
--processes)
    pids=$(prefix_pids)
    [ -z "$pids" ] || ps -o pid=,stat=,args= -p "$(echo "$pids" | paste -s -d , -)" || true
    ;;
*)
    owner=$(holder) || exit 125
    if [ -n "$owner" ] && descends_from "$owner"; then
        # The program runs on the run's own wineserver or not at all: after that server, wine would
        # start one of its own, and the program could pass on it.
        if why=$(broken); then refuse "the run of $(owner_named) cannot run $1: $why"; fi
        pause_at program
        status=0
        wine "$@" || status=$?
        if why=$(broken); then
            # Whatever it started is ended: by the guard while the run holds the prefix, or here.
            if flock -n "$lock_file" true; then end_prefix || true; fi
            refuse "$1 did not run to its end on the run of $(owner_named): $why"
        fi
        exit "$status"
    elif [ -n "$owner" ]; then
        refuse_taken "$owner"
    elif [ "${WINE_SH_RUN-}" = required ]; then
        refuse "no run holds $WINEPREFIX for $1: its ctest has ended, or did not start one (the test wine.start)"
    fi
    # A run of its own, for this program alone.
    take_prefix
    trap 'stop_run >/dev/null 2>&1 || true; exit 125' INT TERM HUP PIPE
    # It ends with this script, or with its parent (ctest, for the listing).
    start_run "$(id_of $$)" "wine.sh running ${1##*[/\\]}" "$program_limit" "$(id_of $PPID)" || exit 125
    pause_at program
    status=0
    wine "$@" || status=$?
    why=$(broken) || why=
    stop_run || exit 125
    [ -z "$why" ] || refuse "$1 did not run to its end: $why"
    exit "$status"
    ;;
esac
