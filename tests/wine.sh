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
# Its own failures exit with 125, a status that no program of the tests exits with, and say why; so
# does any end of its own that it did not foresee.
# WINE_RELAY_TRACE=1 has wine trace every call the program makes into Windows' DLLs, and the DLLs
# it loads, on standard error. WINE_SH_RUN=required, as the tests have it, makes a program refuse
# to run outside the run of its ctest. WINE_SH_PAUSE sets breakpoints: see pause_at.
set -eu
# Whatever ends this script with a status but a program's, or the guard's, is its own failure.
passing=no
trap '[ "$?" -eq 0 ] || [ "$passing" = yes ] || exit 125' EXIT

# wine takes only an absolute prefix. A CDPATH would have cd print the folder, or go elsewhere. The
# path is the physical one, however it is reached: the prefix's processes are known by it.
build_dir=$(CDPATH='' cd -- "$1" && pwd -P)
shift

WINEARCH=${WINEARCH:-win32}
case $WINEARCH in
win32 | win64) WINEPREFIX=$build_dir/wine${WINEARCH#win} ;;
*) echo "wine.sh: WINEARCH must be win32 or win64, not $WINEARCH" >&2; exit 125 ;;
esac
# A prefix that is a link to another, as one build folder may share another's, is held by its own
# physical path: its lock, its record and its processes are those of the prefix it links to.
if [ -L "$WINEPREFIX" ]; then
    WINEPREFIX=$(CDPATH='' cd -- "$WINEPREFIX" 2>/dev/null && pwd -P) ||
        { echo "wine.sh: $build_dir/wine${WINEARCH#win} is a link to no folder" >&2; exit 125; }
fi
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
# tests/CMakeLists.txt reads the *_wait and *_limit values, and guard_interval: a test that starts a
# run outlasts them all. tests/wine_stops.sh holds the guard to its pace.
ending_run_wait=30  # for a run whose owner has gone to end, and let go of the prefix
make_limit=180      # for wine to make a new prefix, and for its wineserver to save it
boot_limit=90       # to start the run's wineserver, and boot Windows on it
program_limit=45    # for a program outside any run's, such as ctest's listing of the unit tests
end_limit=10        # to end every process of the prefix
server_linger=120   # how long a run's wineserver outlives its last program, once its guard is gone
guard_interval=0.2  # how often the guard looks at its run, in seconds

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
# await DEADLINE COMMAND...: waits while COMMAND succeeds, looking again every guard_interval s.
# COMMAND holds in the one state that the wait waits through, and fails in every other: the wait
# returns once it fails, and fails itself once DEADLINE (whole seconds since boot, as now gives)
# has passed, where COMMAND still holds. Every wait of this script for the run, a step or the guard
# to change is this one, so that none waits on through a state that it is not for, nor past a
# limit. (end_prefix, which ends processes as it goes, and the guard's looks are loops of their own.)
await() {
    await_until=$1
    shift
    while "$@"; do
        ! past "$await_until" || return 1
        sleep "$guard_interval"
    done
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

# prefix_pids: sets pids to the processes of the prefix, a pid a word: wine's programs, its servers
# and Windows' own, whose WINEPREFIX is this one. No other process is ever touched. A process is
# known by any of its threads: once its main thread has ended, only its live threads show its
# environment and its program. Fails when the list cannot be had, as where a command cannot be
# started: that is never an empty prefix. Each command's list starts with this script's own
# thread, which every working grep and ls gives: a list without it was not had.
prefix_pids() {
    pids=
    environs=$(grep -lxzF "WINEPREFIX=$WINEPREFIX" /proc/self/environ /proc/[0-9]*/task/[0-9]*/environ 2>/dev/null || :) ||
        return 1
    case $environs in /proc/self/environ*) ;; *) return 1 ;; esac
    exes=
    for environ in $environs; do exes="$exes ${environ%/environ}/exe"; done
    # shellcheck disable=SC2086 # one word a file
    links=$(ls -lU /proc/self/exe $exes 2>/dev/null || :) || return 1
    case $links in *" /proc/self/exe -> "*) ;; *) return 1 ;; esac
    set -f
    old_ifs=$IFS
    IFS='
'
    for link in $links; do
        case $link in *" /proc/"[0-9]*"/task/"[0-9]*"/exe -> "*) ;; *) continue ;; esac
        case ${link##*/} in wine*) ;; *) continue ;; esac
        pid=${link#* /proc/}
        pid=${pid%%/*}
        case " $pids " in *" $pid "*) ;; *) pids="$pids $pid" ;; esac
    done
    IFS=$old_ifs
    set +f
    pids=${pids# }
}
# end_prefix [ID]: ends every process of the prefix, by its pid, and ID, the guard's own step, which
# may not have become wine yet. That is known by its start time too: sh reaps a child that has
# ended as it runs the next command, and its pid may then be another process's. Tries again until
# none is left, or for end_limit s; then fails, saying which are left, or that they could not be
# listed.
end_prefix() {
    deadline=$(($(now) + end_limit))
    while :; do
        # The step first: a process that it starts before it ends is then among those of the prefix.
        if [ -n "${1-}" ] && alive "$1"; then step_pid=${1%%:*}; else step_pid=; fi
        if prefix_pids; then
            [ -n "$step_pid$pids" ] || return 0
            left="the processes $step_pid $pids of $WINEPREFIX"
        else
            left="the processes of $WINEPREFIX, which cannot be listed: grep or ls failed, or could not be started"
        fi
        # shellcheck disable=SC2086 # one word a process
        kill -KILL $step_pid $pids 2>/dev/null || true
        if past "$deadline"; then
            echo "wine.sh: cannot end $left" >&2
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
socket_file=$WINEPREFIX.socket

# field NAME: what the run's record holds for NAME: owner and parent (each its id and name), guard,
# server and services (ids), socket (the path of the server's socket), and state (starting, serving
# or broken).
field() { sed -n "s/^$1 //p" "$run_file" 2>/dev/null || true; }
# set_field NAME VALUE...: records VALUE for NAME, in place of what was there; fails when it cannot.
set_field() {
    name=$1
    shift
    { grep -v "^$name " "$run_file" 2>/dev/null || true; echo "$name $*"; } >"$run_file.new" &&
        mv -f "$run_file.new" "$run_file"
}
# owner_id, and named NAME: as the messages name the owner or the parent, "ctest (pid 123)".
owner_id() { field owner | sed 's/ .*//'; }
named() { field "$1" | sed 's/^\([0-9]*\):[0-9]* \(.*\)/\2 (pid \1)/'; }
# who_runs: as the messages name the run that holds the prefix: its owner, and the ctest that it
# runs a program for, if it does.
who_runs() {
    if [ -n "$(field parent)" ]; then echo "$(named owner), for $(named parent)"; else named owner; fi
}
# (printf, as a message may hold a backslash, which sh's echo would take for an escape.)
say() { printf 'wine.sh: %s\n' "${*:-(its message could not be read)}" >&2; }
refuse() { say "$@"; exit 125; }

# held: a run holds the prefix: its lock is taken, or its guard lives on. The lock is known by the
# file that the guard holds it on: a lock file removed by hand, and made anew by the next look,
# is free, but the run's record still names its guard, which holds the prefix until it ends.
held() { ! flock -n "$lock_file" true || alive "$(field guard)"; }
# holder: the owner of the run that holds the prefix, or nothing when none does. A run whose owner
# has gone is ending: its guard ends the prefix's processes. A run that has just taken the prefix
# has yet to record its owner. This waits for either, and fails when it takes more than
# ending_run_wait s.
# ending_or_starting: the prefix is held by a run whose owner has gone, or has yet to be recorded,
# and whose guard is not stopped.
ending_or_starting() {
    held || return 1
    owner=$(owner_id)
    ! alive "$owner" || return 1
    [ -n "$owner" ] || pause_at unrecorded
    ! stopped "$(field guard)"
}
holder() {
    if ! await $(($(now) + ending_run_wait)) ending_or_starting; then
        say "$WINEPREFIX is still held by a run that is starting or ending, after $ending_run_wait s"
        return 1
    fi
    held || return 0
    owner=$(owner_id)
    if alive "$owner"; then echo "$owner"; return 0; fi
    # A stopped guard cannot end its run: whoever stopped it says how it goes on.
    guard=$(field guard)
    say "$WINEPREFIX is held by the guard (pid ${guard%%:*}) of a run whose owner has gone, and that guard" \
        "is stopped: kill -CONT ${guard%%:*} has it end the run, kill -KILL ${guard%%:*} ends it at once"
    return 1
}
# refuse_taken: refuses the prefix, naming the run that holds it, and the process to stop.
refuse_taken() {
    ending=$(field parent)
    ending=${ending:-$(field owner)}
    refuse "$WINEPREFIX belongs to another run, that of $(who_runs), which is still going:" \
        "wait for it to end, or stop it (kill ${ending%%:*})"
}
# take_prefix: takes the prefix's lock on descriptor 9, for a new run, or refuses.
take_prefix() {
    true 2>/dev/null >>"$lock_file" || refuse "cannot write $lock_file: is $build_dir read-only?"
    exec 9>>"$lock_file"
    until flock -n 9 && ! alive "$(field guard)"; do
        owner=$(holder) || exit 125
        [ -z "$owner" ] || refuse_taken
    done
    rm -f "$run_file" "$ended_file" "$socket_file" "$WINEPREFIX".paused-* || refuse "cannot remove the last run's record in $build_dir"
    mkdir -p "$TMPDIR" || refuse "cannot make $TMPDIR"
    # After the rm above, which would clear this breakpoint with the last run's.
    pause_at take
}
# start_run OWNER NAME SERVING_LIMIT [PARENT]: with the prefix taken, starts the run's guard (see
# there), and waits until the run serves programs. Fails, saying why, if it cannot.
start_run() {
    # It ends the run on SIGINT and SIGQUIT too, as Ctrl-C and Ctrl-\ send them, which sh would have
    # it ignore.
    env --default-signal=INT,QUIT sh "$0" "$build_dir" --guard "$@" </dev/null >>"$log_file" 2>&1 &
    guard_pid=$!
    guard=$(id_of "$guard_pid")
    exec 9>&-
    # The guard starts the run within its own limits, then serves, or finds the run broken.
    if ! await $(($(now) + make_limit + boot_limit + 1)) starting; then
        say "the run has not started within $((make_limit + boot_limit + 1)) s, as its guard's limits have it"
        stop_run || true
        return 1
    fi
    case $(field state) in
    serving) ;;
    broken)
        say "the run broke as it began to serve programs: $(cat "$ended_file" 2>/dev/null)"
        return 1
        ;;
    *)
        why=$(cat "$ended_file" 2>/dev/null || true)
        status=0
        wait "$guard_pid" || status=$?
        # A guard that could not write says so by its status alone, since the disk may be full.
        case $status in
        3) why="could not write the run's record, $run_file" ;;
        4) why="could not write why the run ended, into $ended_file" ;;
        5) why="could not write the run's log, $log_file" ;;
        6) why="could not link the server's socket, into $socket_file" ;;
        7) why="could not mark the new prefix made, with $WINEPREFIX/.made" ;;
        esac
        if [ -n "$why" ]; then why="$why$(no_room)"; else why="the run's guard has ended with status $status (see $log_file)"; fi
        # A guard that died, as a shell does where it cannot start a command, leaves what it
        # started, and its record: they are ended here, unless another run has taken the prefix.
        exec 9>>"$lock_file"
        if flock -n 9; then
            end_prefix || why="$why; what it started could not be ended"
            rm -f "$run_file" "$socket_file"
        fi
        exec 9>&-
        say "$why"
        return 1
        ;;
    esac
}
# starting: the run's guard lives, and has yet to record that its run serves, or has broken.
starting() {
    pause_at serve
    alive "$guard" || return 1
    case $(field state) in serving | broken) return 1 ;; esac
}
# stop_run: has the run's guard end it, and waits until it has let go of the prefix.
stop_run() {
    guard=${guard:-$(field guard)}
    ! alive "$guard" || kill -TERM "${guard%%:*}"
    await $(($(now) + ending_run_wait)) held || { say "the run's guard did not end its run within $ending_run_wait s"; return 1; }
}
# breakage STATE GUARD SERVER SERVICES SOCKET: says why a run in STATE, with that guard, wineserver,
# services.exe and server's socket, cannot serve a program; fails when it can. Without the socket,
# wine would start a wineserver of its own, whose socket may have the same path, and a program
# could pass on it: the socket is the run's only while it is the file that socket_file links to.
breakage() {
    case $1 in
    serving) ;;
    broken) cat "$ended_file"; return 0 ;;
    '') echo "the run has ended"; return 0 ;;
    *) echo "the run has not started yet"; return 0 ;;
    esac
    # shellcheck disable=SC3013 # -ef, as dash, bash and busybox's sh have it
    if ! alive "$2"; then echo "its guard (pid ${2%%:*}) is gone, and with it the run"
    elif ! alive "$3"; then echo "its wineserver (pid ${3%%:*}) is gone"
    elif ! alive "$4"; then echo "Windows' services (services.exe, pid ${4%%:*}) are gone"
    elif [ ! "$5" -ef "$socket_file" ]; then echo "its wineserver's socket ($5) is gone"
    else return 1
    fi
}
# broken: says why the run that holds the prefix cannot serve a program, as its record has it;
# fails when it can.
broken() { breakage "$(field state)" "$(field guard)" "$(field server)" "$(field services)" "$(field socket)"; }

# pause_at NAME [PID]: a breakpoint, with which tests/wine_stops.sh meets a moment whatever the
# speed. With NAME among the words of WINE_SH_PAUSE, the first untraced process to reach it writes
# its pid and PID to PREFIX.paused-NAME, and stops PID and itself, as a debugger would; SIGCONT goes
# on. Itself is the shell that reaches it, which may be a subshell, as in $(holder), of the
# script's pid, $$. A process that strace traces, as some tests trace their programs, passes it by:
# its tracer holds it at stops of its own, which nothing tells from this one.
pause_at() {
    case " ${WINE_SH_PAUSE-} " in *" $1 "*) ;; *) return 0 ;; esac
    while read -r key tracer; do
        [ "$key" != TracerPid: ] || break
    done </proc/self/status
    [ "${tracer:-0}" -eq 0 ] || return 0
    read -r self _ </proc/self/stat
    (set -C && echo "${2:+$2 }$self" >"$WINEPREFIX.paused-$1") 2>/dev/null || return 0
    # shellcheck disable=SC2086 # one word a process
    kill -STOP ${2-} "$self"
}

# --- The guard ---------------------------------------------------------------
# Runs as wine.sh BUILD_DIR --guard OWNER NAME SERVING_LIMIT [PARENT], holding the lock, its own
# errors going into the log with its steps' output. It starts the run, then watches it: once the
# run's wineserver, services or server socket are gone, or it serves past SERVING_LIMIT s (0: no
# limit), the run has broken, and the guard ends every process of the prefix and keeps it empty.
# Once the owner, or PARENT, has gone, or --stop asks (SIGTERM), or Ctrl-C (SIGINT), it ends them
# all, and the run. It says in the log when the prefix was empty, and how often it looked.
over() { [ "$stop" = yes ] || ! alive "$owner" || { [ -n "$parent" ] && ! alive "$parent"; }; }
# cannot_write FILE: ends the run that the guard cannot record, by a status that its starter tells
# (see start_run): on a full disk, no file can say it.
cannot_write() {
    end_prefix "${task_id-}" || true
    rm -f "$run_file" "$socket_file"
    case $1 in
    "$run_file") exit 3 ;;
    "$ended_file") exit 4 ;;
    "$log_file") exit 5 ;;
    "$socket_file") exit 6 ;;
    *) exit 7 ;;
    esac
}
ended() { printf '%s\n' "$*" >"$ended_file" || cannot_write "$ended_file"; }
record() { set_field "$@" || cannot_write "$run_file"; }
# emptied WHAT: says in the log when the prefix was last found empty, in seconds since boot.
emptied() {
    read -r uptime _ </proc/uptime
    echo "wine.sh: $1; the prefix was empty at $uptime s"
}
# no_room: where the file system of the build folder has no room left, says so, as wine does not:
# a step that fails for it says only what it could not load.
no_room() {
    free=$(df -Pk "$build_dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
    [ -z "$free" ] || [ "$free" -ge 1024 ] || echo ", for the file system of $build_dir is full ($free KiB free)"
}
# step NAME DEADLINE COMMAND...: runs COMMAND, and waits for it while watching the run. Fails,
# having said why, if COMMAND runs past DEADLINE, or the run is over; and fails with 2 if COMMAND
# fails of itself.
step() {
    name=$1 step_deadline=$2
    shift 2
    "$@" </dev/null >>"$log_file" 2>&1 9>&- &
    task=$!
    pause_at "$name" "$task"
    task_id=$(id_of "$task")
    if ! await "$step_deadline" step_runs || alive "$task_id"; then
        if over; then :
        elif [ -n "$server" ] && ! alive "$server"; then ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"
        else ended "$* ran past its limit, as the run was starting in $WINEPREFIX (see $log_file)"
        fi
        end_prefix "$task_id" || true
        wait "$task" || true
        return 1
    fi
    status=0
    wait "$task" || status=$?
    # A step that failed for its server's end says so, whichever of the two came first.
    if [ -n "$server" ] && ! alive "$server"; then
        ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"
    elif [ "$status" -ne 0 ]; then
        ended "$* failed with status $status, as the run was starting in $WINEPREFIX$(no_room) (see $log_file): $(tail -n 5 "$log_file")"
        end_prefix || true
        return 2
    else
        return 0
    fi
    end_prefix || true
    return 1
}
# step_runs: the step runs, on the run's wineserver where it has one, and the run is not over.
step_runs() { alive "$task_id" && ! over && { [ -z "$server" ] || alive "$server"; }; }
# id_running PATTERN: the one process of the prefix whose command matches PATTERN.
id_running() {
    prefix_pids || return 1
    matched=
    for pid in $pids; do
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -Eq "$1"; then matched="$matched $pid"; fi
    done
    [ "$(echo "$matched" | wc -w)" -eq 1 ] && id_of "${matched# }"
}
# lacks: what the prefix lacks of what a run needs, each part with a space before it: its registry,
# the DLLs of Windows' own folders, which a WoW64 prefix has for 32-bit programs too, and its C:.
lacks() {
    parts="system.reg user.reg userdef.reg dosdevices/c: drive_c/windows/system32/kernel32.dll drive_c/windows/system32/msvcrt.dll"
    [ "$WINEARCH" = win32 ] || parts="$parts drive_c/windows/syswow64/kernel32.dll drive_c/windows/syswow64/msvcrt.dll"
    for part in $parts; do
        [ -s "$WINEPREFIX/$part" ] || printf ' %s' "$part"
    done
}
# unread_registry LINE: what the run's wineserver said, in the log after its line LINE, of a hive
# of the prefix's registry that it could not read whole: a malformed key, or a file that is none.
unread_registry() {
    tail -n +$(($1 + 1)) "$log_file" | grep -E '\.reg(:[0-9]+: | is not a valid registry file)' | head -n 3 | paste -s -d ';' -
}
# make_prefix: makes the prefix anew.
make_prefix() {
    rm -rf "$WINEPREFIX"
    make_deadline=$(($(now) + make_limit))
    step make "$make_deadline" wine wineboot && step save "$make_deadline" wineserver -w || return 1
    missing=$(lacks)
    [ -z "$missing" ] || { ended "wine made the prefix without$missing (see $log_file)$(no_room)"; return 1; }
    touch "$WINEPREFIX/.made" 2>/dev/null || cannot_write "$WINEPREFIX/.made"
}
# boot: starts the run's wineserver, and boots Windows on it. Fails with 2 where the prefix is to
# blame: wine cannot boot it, or its wineserver could not read its registry whole.
boot() {
    # Windows' services start with the first program on the new server: the boot.
    boot_deadline=$(($(now) + boot_limit))
    logged_before=$(wc -l <"$log_file")
    step server "$boot_deadline" wineserver -p"$server_linger" || return 1
    server=$(id_running '^[^ ]*wineserver') || { ended "no one wineserver runs after starting one"; return 1; }
    record server "$server"
    # Once it is ready, the server works in the folder of its socket, by which every program of the
    # run reaches it.
    if ! await "$boot_deadline" no_socket_yet; then
        ended "the run's wineserver has no socket in its folder, $socket, after $boot_limit s"
        return 1
    fi
    if over; then return 1; fi
    if ! alive "$server"; then ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"; return 1; fi
    ln -f "$socket" "$socket_file" || cannot_write "$socket_file"
    record socket "$socket"
    step boot "$boot_deadline" wine wineboot || return
    alive "$server" || { ended "its wineserver (pid ${server%%:*}) is gone, as the run was starting"; return 1; }
    unread=$(unread_registry "$logged_before")
    if [ -n "$unread" ]; then
        ended "the run's wineserver could not read the registry of $WINEPREFIX whole (see $log_file): $unread"
        end_prefix || true
        return 2
    fi
    services=$(id_running 'services\.exe') || { ended "no one services.exe runs after the boot"; return 1; }
    record services "$services"
}
# no_socket_yet: the run's wineserver, alive, has yet to make its socket, and the run is not over.
no_socket_yet() {
    ! { socket=$(readlink "/proc/${server%%:*}/cwd")/socket && [ -S "$socket" ]; } && ! over && alive "$server"
}
start_steps() {
    end_prefix || { ended "cannot end what an earlier run left in $WINEPREFIX (see $log_file)"; return 1; }
    # wine makes the prefix as it starts a first program, in up to a minute; its server saves the
    # prefix's registry as it ends, a few seconds after that program's services. A prefix counts as
    # made once it is whole: .made marks it so. One that a stopped run left half made has none, nor
    # has one whose registry could not be saved whole, as on a full disk; and one damaged since
    # lacks a part. Each is made anew.
    missing=$(lacks)
    made_anew=no
    if [ ! -f "$WINEPREFIX/.made" ] || [ -n "$missing" ]; then
        [ -z "$missing" ] || [ ! -f "$WINEPREFIX/.made" ] ||
            echo "wine.sh: $WINEPREFIX is not whole, it lacks$missing: it is made anew"
        make_prefix || return 1
        made_anew=yes
    fi
    # A prefix that wine cannot boot, or whose registry its wineserver cannot read whole, as one
    # damaged by hand may be, is made anew, once.
    status=0
    boot || status=$?
    [ "$status" -eq 2 ] && [ "$made_anew" = no ] || return "$status"
    printf 'wine.sh: %s could not be booted: %s: it is made anew\n' "$WINEPREFIX" "$(paste -s -d ' ' "$ended_file")"
    rm -f "$ended_file"
    server='' socket=''
    make_prefix && boot || return 1
}
guard() {
    # A signal to the whole group also ends the guard's own commands: it must go on all the same.
    set +e
    owner=$1 parent=${4-} stop=no server='' services='' socket=''
    trap 'stop=yes' INT TERM HUP QUIT
    echo "wine.sh: the guard of the run of $2 (pid ${1%%:*})" >"$log_file" || cannot_write "$log_file"
    record owner "$1 $2"
    [ -z "$parent" ] || record parent "$parent $(cat "/proc/${parent%%:*}/comm" 2>/dev/null)"
    me=$(id_of $$)
    record guard "$me"
    record state starting
    if start_steps; then
        state=serving
        record state serving
        deadline=$(($(now) + $3))
        looks=0
        read -r first_look _ </proc/uptime
        until over; do
            looks=$((looks + 1))
            if [ "$state" = serving ]; then
                if why=$(breakage serving "$me" "$server" "$services" "$socket"); then
                    ended "$why"
                elif [ "$3" -gt 0 ] && past "$deadline"; then
                    ended "its program ran past its limit of $3 s"
                fi
                if [ -f "$ended_file" ]; then
                    state=broken
                    record state broken
                    ! end_prefix || emptied "the run broke"
                fi
            else
                end_prefix || true
            fi
            pause_at look
            sleep "$guard_interval"
        done
        # A break after its last look, as it was asked to end the run, breaks the run all the same:
        # the run's stop says it.
        if [ "$state" = serving ] && why=$(breakage serving "$me" "$server" "$services" "$socket"); then ended "$why"; fi
        read -r last_look _ </proc/uptime
        # Both in hundredths of a second.
        echo "wine.sh: the guard looked at its run $looks times in $((${last_look%.*}${last_look#*.} - ${first_look%.*}${first_look#*.})) cs"
    fi
    # A prefix whose processes could not be ended, or listed, is not empty: the next run ends them.
    if end_prefix; then emptied "the run is over"; else echo "wine.sh: the run is over, but not its processes"; fi
    rm -f "$run_file" "$socket_file"
}

# --- Steps -------------------------------------------------------------------
# serves: says that the run serves programs, and on what.
serves() {
    echo "$WINEPREFIX: the run of $(named owner) serves programs on its wineserver" \
        "(pid $(field server | sed 's/:.*//')) and Windows' services (pid $(field services | sed 's/:.*//'))"
}
case ${1-} in
--guard)
    # Its statuses are its own, which its starter tells.
    passing=yes
    shift
    guard "$@"
    ;;
--start)
    # ctest --repeat runs wine.start again in the same ctest: a run of its that serves goes on, and
    # one that broke is ended for a new one.
    caller=$(id_of $PPID)
    owner=$(holder) || exit 125
    if [ -n "$owner" ] && [ "$owner" = "$caller" ]; then
        if ! broken >/dev/null; then
            serves
            exit 0
        fi
        stop_run || exit 125
    fi
    take_prefix
    trap 'stop_run >/dev/null 2>&1 || true; exit 125' INT TERM HUP QUIT PIPE
    start_run "$caller" "$(cat /proc/$PPID/comm)" 0 || exit 125
    serves
    ;;
--stop)
    owner=$(holder) || exit 125
    if [ -z "$owner" ]; then
        # A run whose guard was killed leaves its record, and its processes, behind.
        owner=$(owner_id)
        alive "$owner" && descends_from "$owner" || exit 0
        guard=$(field guard)
        end_prefix || true
        rm -f "$run_file" "$socket_file"
        refuse "the run broke: its guard (pid ${guard%%:*}) is gone"
    fi
    descends_from "$owner" || refuse_taken
    pause_at stop
    why=$(broken) || why=
    server=$(field server)
    if stopped "$server"; then why="its wineserver (pid ${server%%:*}) is stopped"; fi
    pause_at stopping
    stop_run || exit 125
    # Or it broke as its guard ended it, which the guard says.
    [ -n "$why" ] || why=$(cat "$ended_file" 2>/dev/null) || why=
    [ -z "$why" ] || refuse "the run broke: $why"
    ;;
--run)
    [ -f "$run_file" ] || { echo "no run holds $WINEPREFIX"; exit 0; }
    for name in owner parent guard server services; do
        value=$(field "$name")
        [ -n "$value" ] || continue
        if stopped "${value%% *}"; then state=stopped; elif alive "${value%% *}"; then state=running; else state=gone; fi
        echo "$name ${value%%:*} $state"
    done
    echo "state $(field state)"
    [ ! -f "$ended_file" ] || echo "ended $(cat "$ended_file")"
    ;;
--processes)
    # A list that cannot be had fails, rather than reads as an empty prefix; ps fails with 1 only
    # where every process it was given has ended since. The prefix's processes are its owner's, as
    # wine runs none in another user's prefix, and the environment that tells them is not for others
    # to read.
    prefix_owner=$(stat -c %u "$WINEPREFIX" 2>/dev/null) || prefix_owner=
    if [ -n "$prefix_owner" ] && [ "$prefix_owner" != "$(id -u)" ] && [ "$(id -u)" -ne 0 ]; then
        refuse "cannot list the processes of $WINEPREFIX: they are those of its owner, $(stat -c %U "$WINEPREFIX"), whose environments this user may not read"
    fi
    prefix_pids || refuse "cannot list the processes of $WINEPREFIX: grep or ls failed, or could not be started"
    [ -z "$pids" ] || ps -o pid=,stat=,args= -p "$(echo "$pids" | tr ' ' ,)" || [ $? -eq 1 ]
    ;;
*)
    owner=$(holder) || exit 125
    if [ -n "$owner" ] && descends_from "$owner"; then
        # The program runs on the run's own wineserver or not at all: after that server, wine would
        # start one of its own, and the program could pass on it.
        if why=$(broken); then refuse "the run of $(named owner) cannot run $1: $why"; fi
        pause_at program
        status=0
        wine "$@" || status=$?
        if why=$(broken); then
            # Whatever it started is ended: by the guard while the run holds the prefix, or here.
            if ! held; then end_prefix || true; fi
            refuse "$1 did not run to its end on the run of $(named owner): $why"
        fi
        passing=yes
        exit "$status"
    elif [ -n "$owner" ]; then
        refuse_taken
    elif [ "${WINE_SH_RUN-}" = required ]; then
        # A run whose guard has gone, killed, leaves its record behind.
        owner=$(owner_id)
        guard=$(field guard)
        if alive "$owner" && descends_from "$owner"; then
            refuse "the run of $(named owner) cannot run $1: its guard (pid ${guard%%:*}) is gone, and with it the run"
        fi
        refuse "no run holds $WINEPREFIX for $1: its ctest has ended, or did not start one (the test wine.start)"
    fi
    # A run of its own, for this program alone.
    take_prefix
    trap 'stop_run >/dev/null 2>&1 || true; exit 125' INT TERM HUP QUIT PIPE
    # It ends with this script, or with its parent (ctest, for the listing).
    start_run "$(id_of $$)" "wine.sh running ${1##*[/\\]}" "$program_limit" "$(id_of $PPID)" || exit 125
    pause_at program
    status=0
    wine "$@" || status=$?
    why=$(broken) || why=
    stop_run || exit 125
    [ -n "$why" ] || why=$(cat "$ended_file" 2>/dev/null) || why=
    [ -z "$why" ] || refuse "$1 did not run to its end: $why"
    passing=yes
    exit "$status"
    ;;
esac
