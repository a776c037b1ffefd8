#!/usr/bin/env bash
# Stops and breaks runs of the Windows tests under wine, as a user, a CI or a failing machine would,
# and checks what each leaves. wine.sh's breakpoints (WINE_SH_PAUSE) hold each moment still
# whatever the machine's speed: the prefix just taken, a new prefix being made, the run booting
# Windows, wine.start about to look whether its run serves, a program of the run or of ctest's
# listing of the unit tests, the guard's wait between two looks at its run, the run's stop, before
# and after it looks at the run, a second run finding the prefix taken. There it stops ctest or its
# group, kills ctest, kills or stops the run's guard, wineserver or services, takes the server's
# socket away, starts a second run, or reaches the prefix as another user or through a link. It
# also damages the prefix by hand between runs. A broken run must end soon, saying why; every
# process of the prefix must end within end_bound of its ctest or its wineserver; the guard must
# keep its pace; no temporary file may be left; and the next run must pass. It prints what it
# measured.
# Usage: tests/wine_stops.sh PRESET   (windows or windows-wow64, built; run from the checkout)
set -eu -o pipefail

preset=$1
case $preset in
windows) arch=win32 ;;
windows-wow64) arch=win64 ;;
*) echo "wine_stops.sh: no such Windows test preset: $preset" >&2; exit 2 ;;
esac
export WINEARCH=$arch
# wine.sh stands beside this script; the preset's build is in build/windows.
wine_sh_path=$(dirname -- "$0")/wine.sh
build=build/windows
prefix=$build/wine${arch#win}
# What it cannot run without stops it at once, named.
cannot() { echo "wine_stops.sh: $*" >&2; exit 2; }
[ -f "$wine_sh_path" ] || cannot "there is no $wine_sh_path, which runs every Windows program of the tests"
[ -f "$build/CTestTestfile.cmake" ] ||
    cannot "$build holds no build of the tests: cmake --preset windows && cmake --build --preset windows"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
# A check fails into $work/failed, which counts it also where it runs in a subshell, as in $(...).
fail() { echo "FAIL: $*" >&2; echo "$*" >>"$work/failed"; }

# The bounds. A run that breaks must end before the shortest test limit, which a test that waited
# for its limit could not; nothing waited for here may take longer than the longest. Once the
# run's ctest or its wineserver has gone, the guard notices at its next look, guard_interval s
# later at the most, and its processes have ended end_margin s after that: a margin that a core
# shared with other work keeps. The guard's looks come guard_interval s apart, and pace_margin s
# more for its own work: that holds whatever else the core does, since the guard sleeps between
# them; a guard slowed in any other way misses it. A broken listing of the unit tests ends ctest
# within listing_bound s; settle_bound s after a stopped run's ctest and all its processes have
# ended, nothing of the run is left.
ctest --preset "$preset" --show-only=json-v1 | awk '/"name" : "TIMEOUT"/ { getline; print $3 + 0 }' |
    sort -n >"$work/limits"
shortest=$(head -n 1 "$work/limits")
longest=$(tail -n 1 "$work/limits")
[ -n "$shortest" ] || cannot "no test limits in ctest's listing"
guard_interval=$(sed -n 's/^guard_interval=\([0-9.]*\).*/\1/p' "$wine_sh_path")
[ -n "$guard_interval" ] || cannot "$wine_sh_path sets no guard_interval"
ending_run_wait=$(sed -n 's/^ending_run_wait=\([0-9]*\).*/\1/p' "$wine_sh_path")
[ -n "$ending_run_wait" ] || cannot "$wine_sh_path sets no ending_run_wait"
end_margin=3
pace_margin=0.3
end_bound=$(awk -v pace="$guard_interval" -v margin="$end_margin" 'BEGIN { print pace + margin }')
pace_bound=$(awk -v pace="$guard_interval" -v margin="$pace_margin" 'BEGIN { print pace + margin }')
listing_bound=60
settle_bound=2
echo "bounds: a broken run ends within $shortest s, its processes within $end_bound s of its ctest or server" \
    "(guard_interval $guard_interval s, end_margin $end_margin s), the guard looks every $pace_bound s at most" \
    "(pace_margin $pace_margin s), a broken listing ends within $listing_bound s, and nothing is left" \
    "$settle_bound s after a stopped run; nothing waited for takes more than $longest s"

wine_sh() { sh "$wine_sh_path" "$build" "$@"; }
# prefix_processes: the processes of the prefix, as PID STAT COMMAND lines, but for those that
# have ended since wine.sh listed them: zombies with no thread left (ps shows a process whose main
# thread has ended, but not its last, as Zl). A list that wine.sh cannot give fails the check, and
# this, rather than read as an empty prefix.
prefix_processes() {
    local listed
    listed=$(wine_sh --processes) || { fail "wine.sh --processes failed"; return 1; }
    echo "$listed" | awk '$2 !~ /^Z/ || $2 ~ /l/'
}
# run_pid NAME: the pid of the run's NAME (owner, guard, server or services) while it runs, as
# wine.sh reads the run's record.
run_pid() {
    local run
    run=$(wine_sh --run) || { fail "wine.sh --run failed"; return 1; }
    echo "$run" | awk -v name="$1" '$1 == name && $3 == "running" { print $2 }' | grep . ||
        { fail "the run has no $1 that runs"; return 1; }
}
# uptime: now, in seconds since boot, as the guard says when it found the prefix empty.
uptime() {
    local since
    read -r since _ </proc/uptime
    echo "$since"
}
state_of() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) && echo "${stat##*) }" | cut -d' ' -f1; }

# start_ctest LOG [BREAKPOINT...]: starts a run of the tests in a session of its own, as from a
# terminal, with wine.sh's breakpoints set, its output in LOG and LOG.tmp for its TMPDIR; $ctest is
# its pid. ctest_options, when set, are ctest's too.
start_ctest() {
    run_log=$1
    shift
    rm -rf "$work/$run_log.tmp"
    mkdir "$work/$run_log.tmp"
    # As from a terminal, where SIGINT is not ignored, as a script would have it for a command it
    # starts in the background.
    # shellcheck disable=SC2086 # one word an option
    WINE_SH_PAUSE="$*" TMPDIR=$work/$run_log.tmp env --default-signal=INT setsid ctest --preset "$preset" \
        ${ctest_options-} >"$work/$run_log" 2>&1 &
    ctest=$!
}
all_stopped() {
    local pid
    for pid; do [ "$(state_of "$pid")" = T ] || return 1; done
}
# await_pause NAME: waits until a process of wine.sh has stopped at its breakpoint NAME, and
# prints the pids it stopped.
await_pause() {
    local file=$prefix.paused-$1 waited=$SECONDS
    while :; do
        # shellcheck disable=SC2046 # one word a process
        if [ -s "$file" ] && all_stopped $(cat "$file"); then
            cat "$file"
            return 0
        fi
        if [ ! -d "/proc/$ctest" ] || [ $((SECONDS - waited)) -gt "$longest" ]; then
            cat "$work/$run_log" >&2
            fail "no process of wine.sh stopped at its breakpoint $1, above"
            return 1
        fi
        sleep 0.05
    done
}
resume() { kill -CONT "$@" 2>/dev/null || true; }
# await_program PID: once wine.sh PID has gone on from its breakpoint, waits until its program is
# a process of the prefix: with the run's wineserver stopped, the program cannot go further.
await_program() {
    local waited=$SECONDS processes
    while :; do
        processes=$(prefix_processes) || return 1
        ! echo "$processes" | awk '{ print $1 }' | grep -qxF -f <(ps -o pid= --ppid "$1" | tr -d ' ') || return 0
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "wine.sh $1 runs no program"; return 1; }
        sleep 0.05
    done
}
# as_guard_waits WHAT GUARD COMMAND...: runs COMMAND, which ends the run's ctest or breaks the run,
# while GUARD is held at the start of a wait between two looks at its run, and then has it go on:
# that meets the guard at its slowest. Every process of the prefix must then end in time.
as_guard_waits() {
    local what=$1 guard=$2 since
    shift 2
    since=$(uptime)
    "$@"
    resume "$guard"
    expect_empty_within "$what" "$since"
}
kill_ctest() {
    kill -KILL "$ctest"
    wait "$ctest" 2>/dev/null || true
}
# freeze NAME: stops the run's NAME (server or services), and prints its pid once it is stopped.
freeze() {
    local pid
    pid=$(run_pid "$1") || return 1
    kill -STOP "$pid"
    until [ "$(state_of "$pid")" = T ]; do sleep 0.01; done
    echo "$pid"
}

# expect_empty_within WHAT SINCE: the run's guard found every process of the prefix ended within
# end_bound s of SINCE (an uptime), as it says in the run's log when it found it, and none is left.
# The guard's word times it, so that this script's own looks on a busy core do not count.
expect_empty_within() {
    local waited=$SECONDS empty took processes
    until empty=$(awk -v since="$2" '/the prefix was empty at/ && $(NF - 1) >= since { print $(NF - 1); exit }' "$prefix.log") &&
        [ -n "$empty" ]; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "$1: the run's guard never said that it found the prefix empty"; return 1; }
        sleep 0.1
    done
    took=$(awk -v empty="$empty" -v since="$2" 'BEGIN { printf "%.2f", empty - since }')
    echo "$1: the prefix was empty after $took s"
    awk -v took="$took" -v bound="$end_bound" 'BEGIN { exit !(took <= bound) }' ||
        fail "$1: the prefix was empty only $took s after, past $end_bound s"
    processes=$(prefix_processes) || return 1
    [ -z "$processes" ] || { fail "$1: processes of $prefix are left after its guard found it empty:"; echo "$processes"; }
}
# expect_pace WHAT: the run's guard, which says in the run's log how often it looked and in what
# time, looked every pace_bound s at most.
expect_pace() {
    local said looks cs
    said=$(sed -n 's/^wine\.sh: the guard looked at its run \([0-9]*\) times in \([0-9]*\) cs$/\1 \2/p' "$prefix.log")
    read -r looks cs <<<"${said:-0 0}"
    # Its time runs from just before its first look to just after its last wait: a look and its wait
    # each time. Two tell the pace.
    [ "$looks" -ge 2 ] || return 0
    paced=$((paced + 1))
    echo "$1: the guard looked every $(awk -v cs="$cs" -v looks="$looks" 'BEGIN { printf "%.3f", cs / looks / 100 }') s"
    awk -v cs="$cs" -v looks="$looks" -v bound="$pace_bound" 'BEGIN { exit !(cs / looks / 100 <= bound) }' ||
        fail "$1: the guard looked at its run only every $((cs / looks)) cs, $looks times, past $pace_bound s"
}
paced=0
# expect_ends_failing WHAT [BOUND]: the run ends, failing, within BOUND s (the shortest test limit)
# of now, and no test in it ran into its limit.
expect_ends_failing() {
    local status=0 started=$SECONDS
    wait "$ctest" 2>/dev/null || status=$?
    echo "$1: ctest failed after $((SECONDS - started)) s"
    [ "$status" -ne 0 ] || fail "$1: the run passed"
    [ $((SECONDS - started)) -lt "${2:-$shortest}" ] || fail "$1: the run took $((SECONDS - started)) s to fail"
    if grep -E 'Test +#[0-9]+: .*\*\*\*Timeout' "$work/$run_log"; then fail "$1: a test ran into its limit, above"; fi
}
# expect_said WHAT PATTERN: the run's output says it.
expect_said() { grep -q -- "$2" "$work/$run_log" || { cat "$work/$run_log"; fail "$1, above"; }; }
# expect_none_passed WHAT: no test of the run passed but wine.start, which started it.
expect_none_passed() {
    if grep -E 'Test +#[0-9]+: .* Passed' "$work/$run_log" | grep -vE 'Test +#[0-9]+: wine\.start '; then
        fail "$1: a test passed without its wineserver, above"
    fi
}
# expect_nothing_left WHAT: once the run's ctest and every process of its session have ended, and
# settle_bound s after, no process of the prefix is left, nor a temporary file of a test. Its
# breakpoints go with it.
expect_nothing_left() {
    local waited=$SECONDS processes
    wait "$ctest" 2>/dev/null || true
    while [ -n "$(ps -o pid= -s "$ctest")" ]; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "$1: processes of its ctest still run:"; ps -o pid,args -s "$ctest"; break; }
        sleep 0.1
    done
    rm -f "$prefix".paused-*
    sleep "$settle_bound"
    processes=$(prefix_processes) || return 1
    [ -z "$processes" ] || { fail "$settle_bound s after $1, processes of $prefix are left:"; echo "$processes"; }
    if ls -d "$work/$run_log.tmp"/tmp.* 2>/dev/null; then fail "after $1, temporary files of the tests are left, above"; fi
}
# expect_run_passes WHAT: a whole run passes, and leaves nothing.
expect_run_passes() {
    start_ctest passing
    wait "$ctest" || { cat "$work/passing"; echo "The run's log, $prefix.log:"; cat "$prefix.log"; fail "the run after $1"; }
    expect_pace "the run after $1"
    expect_nothing_left "the run after $1"
}

rm -f "$prefix".paused-*
expect_run_passes "none"

# --- The wineserver killed as the run begins to serve -----------------------
# wine.start is held as it is to look whether its run serves, while its guard records that it
# serves, and then, once the wineserver is killed, that it broke: wine.start must fail at once,
# naming the break, and not wait on for a run that serves. (A listing of the unit tests, which
# starts a run of its own, may meet the breakpoint first: it goes on.)
# await_state STATE: waits until the run's record says STATE.
await_state() {
    local waited=$SECONDS
    until grep -qx "state $1" <<<"$(wine_sh --run)"; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "the run's record never said state $1"; return 1; }
        sleep 0.05
    done
}
what="a run whose wineserver was killed as it began to serve"
start_ctest killed serve
while held=$(await_pause serve) && ! grep -q -- '--start' <<<"$(tr '\0' ' ' <"/proc/$held/cmdline")"; do
    rm -f "$prefix.paused-serve"
    resume "$held"
done
if [ -n "$held" ] && await_state serving && server=$(run_pid server); then
    kill -KILL "$server"
    if await_state broken; then
        resume "$held"
        expect_ends_failing "$what"
        expect_said "$what: wine.start does not fail, naming the break" \
            "wine\.sh: the run broke as it began to serve programs: its wineserver (pid $server) is gone"
    fi
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- Stopped as a new prefix is made ----------------------------------------
# SIGTERM or SIGINT to ctest alone, or SIGINT to its group, as Ctrl-C sends it.
for stop in TERM:ctest INT:ctest INT:group; do
    signal=${stop%:*}
    to=${stop#*:}
    what="a run stopped by SIG$signal to the $to as the prefix was made"
    rm -rf "$prefix"
    start_ctest stopped make
    paused=$(await_pause make) || continue
    [ ! -f "$prefix/.made" ] || fail "$what: the prefix is made before the stop"
    since=$(uptime)
    if [ "$to" = group ]; then kill -"$signal" -- -"$ctest"; else kill -"$signal" "$ctest"; fi
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_empty_within "$what" "$since"
    expect_nothing_left "$what"
done
expect_run_passes "runs stopped as the prefix was made"

# --- Stopped as the run boots Windows ---------------------------------------
what="a run stopped by SIGTERM to ctest as it booted Windows"
start_ctest stopped boot
if paused=$(await_pause boot); then
    since=$(uptime)
    kill -TERM "$ctest"
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_empty_within "$what" "$since"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- Stopped during the tests ------------------------------------------------
# As a CI that cancels it does: SIGTERM to its group. SIGINT to it would end only the tests that
# run, since ctest goes on with the others, wine.stop among them.
what="a run stopped by SIGTERM to its group during its tests"
start_ctest stopped program
if paused=$(await_pause program); then
    since=$(uptime)
    kill -TERM -- -"$ctest"
    resume "$paused"
    expect_empty_within "$what" "$since"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- ctest killed while a program runs ---------------------------------------
# Its tests live on without it: each must end, and leave no temporary file.
what="a run whose ctest was killed while a program ran"
start_ctest killed program look
if paused=$(await_pause program) && server=$(freeze server); then
    resume "$paused"
    if await_program "$paused" && guard=$(await_pause look); then as_guard_waits "$what" "$guard" kill_ctest; fi
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The guard killed as the run boots Windows ------------------------------
# Its starter, wine.start, ends what it had started, as for a guard that dies where it cannot fork.
what="a run whose guard was killed as it booted Windows"
start_ctest killed boot
if paused=$(await_pause boot); then
    # The guard stopped itself there, after its step: it is the last pid of the two.
    kill -KILL "${paused##* }"
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_ends_failing "$what"
    expect_said "$what: wine.start does not say that its guard has ended" "wine\.sh: the run's guard has ended with status 137"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The wineserver killed as the run boots Windows -------------------------
what="a run whose wineserver was killed as it booted Windows"
start_ctest killed boot
if paused=$(await_pause boot) && server=$(run_pid server); then
    kill -KILL "$server"
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_ends_failing "$what"
    expect_said "$what: wine.start does not say that its wineserver is gone" \
        "wine\.sh: its wineserver (pid $server) is gone, as the run was starting"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The wineserver killed while a program runs ------------------------------
# The run's stop waits at its breakpoint, so that only the guard can end the prefix's processes.
# The program running then fails, every later one refuses before wine starts, and so does wine.stop.
# The unit tests alone run, one at a time, since each shows what wine.sh says as it is: the first
# is held at its program, and none may pass.
what="a run whose wineserver was killed while a program ran"
ctest_options='-j 1 -R ClasseTest|SearchTest' start_ctest killed program stop look
if paused=$(await_pause program) && server=$(freeze server); then
    resume "$paused"
    if await_program "$paused" && guard=$(await_pause look); then as_guard_waits "$what" "$guard" kill -KILL "$server"; fi
    if stop=$(await_pause stop); then
        resume "$stop"
        expect_ends_failing "$what"
    fi
    expect_said "$what: the program running does not fail for it" \
        "wine\.sh: .* did not run to its end on the run of ctest (pid $ctest): its wineserver (pid $server) is gone"
    expect_said "$what: no later program refuses to run" \
        "wine\.sh: the run of ctest (pid $ctest) cannot run .*: its wineserver (pid $server) is gone"
    expect_said "$what: wine.stop does not fail for it" "wine\.sh: the run broke: its wineserver (pid $server) is gone"
    expect_none_passed "$what"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The wineserver killed as a check runs a program that must fail --------
# unit_tests.pass_by_status runs the unit tests' program for a case that does not exist, which must
# fail by the program's own status; with the run's wineserver killed as that program is held,
# wine.sh fails instead, and the check must fail too, saying so. Each program before it goes on.
what="unit_tests.pass_by_status with its wineserver killed as its program was to fail"
ctest_options='-R ^unit_tests\.pass_by_status$' start_ctest killed program
while paused=$(await_pause program) && ! grep -q 'gtest_filter=NoSuchCase' <<<"$(tr '\0' ' ' <"/proc/$paused/cmdline")"; do
    rm -f "$prefix.paused-program"
    resume "$paused"
done
if [ -n "$paused" ] && server=$(run_pid server); then
    kill -KILL "$server"
    resume "$paused"
    expect_ends_failing "$what"
    # CMake breaks its message's lines.
    grep -q "its command fails with 125, not with the program's own failure, 1:" <<<"$(tr -s ' \n' '  ' <"$work/$run_log")" ||
        { cat "$work/$run_log"; fail "$what: the check does not fail for wine.sh's refusal, above"; }
    expect_none_passed "$what"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- wine.sh's own failures --------------------------------------------------
# One that it did not foresee, as a build folder that is not there, exits with 125 too.
status=0
wine_sh_output=$(sh "$wine_sh_path" "$work/no such build" --run 2>&1) || status=$?
[ "$status" -eq 125 ] || fail "wine.sh exits with $status, not 125, where its build folder is not there: $wine_sh_output"

# --- The run broken as the tests begin --------------------------------------
# Every test that runs a Windows program (ctest -L wine), one at a time: the first is held at its
# program as the run's wineserver is killed, its socket is taken away, or its guard is killed, and
# none may pass. A program would start a wineserver of its own without the socket, and could pass
# on it; a run whose guard was killed is over, and wine.stop ends what it left.
# broken_as_tests_begin WHAT BREAK [BREAKPOINT]: BREAK PAUSED breaks the run, has the held program
# PAUSED go on, and sets said to what the tests must say; BREAKPOINT is wine.sh's, besides. The held
# program fails saying it, and every later one refuses, saying it too.
broken_as_tests_begin() {
    ctest_options='-j 1 -L wine' start_ctest killed program ${3:+"$3"}
    if paused=$(await_pause program) && "$2" "$paused"; then
        expect_ends_failing "$1"
        expect_said "$1: the held program does not say why" "wine\.sh: .* did not run to its end on the run of ctest (pid $ctest): $said"
        expect_said "$1: no later program refuses, saying why" "wine\.sh: the run of ctest (pid $ctest) cannot run .*: $said"
        expect_none_passed "$1"
    fi
    expect_nothing_left "$1"
    expect_run_passes "$1"
}
# await_second_server PID SERVER SOCKET: waits until the prefix has a wineserver besides SERVER, and
# there is a socket at SOCKET again, or wine.sh PID has ended.
await_second_server() {
    local waited=$SECONDS processes
    while [ -d "/proc/$1" ]; do
        processes=$(prefix_processes) || return 1
        if [ -S "$3" ] && echo "$processes" | awk -v server="$2" '$1 != server && $3 ~ /wineserver/' | grep -q .; then
            return 0
        fi
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "wine.sh $1 starts no wineserver, and does not end"; return 1; }
        sleep 0.05
    done
}
kill_server() { server=$(run_pid server) && kill -KILL "$server" && resume "$1" && said="its wineserver (pid $server) is gone"; }
# The guard is held until the program has started a wineserver of its own, whose socket has the
# same path, so that the guard cannot see the socket gone before a new one is there.
take_socket() {
    local guard server socket
    guard=$(await_pause look) && server=$(run_pid server) || return 1
    socket=$(sed -n 's/^socket //p' "$prefix.run")
    rm -rf "$prefix".tmp/wine-*/server-*
    resume "$1"
    await_second_server "$1" "$server" "$socket"
    resume "$guard"
    said="its wineserver's socket (.*) is gone"
}
kill_guard() { guard=$(run_pid guard) && kill -KILL "$guard" && resume "$1" && said="its guard (pid $guard) is gone"; }
broken_as_tests_begin "a run whose wineserver was killed as its tests began" kill_server
broken_as_tests_begin "a run whose wineserver's socket was taken away as its tests began" take_socket look
broken_as_tests_begin "a run whose guard was killed as its tests began" kill_guard

# --- Windows' services killed during the tests -------------------------------
what="a run whose Windows services were killed during its tests"
start_ctest killed program
if paused=$(await_pause program) && services=$(run_pid services); then
    kill -KILL "$services"
    resume "$paused"
    expect_ends_failing "$what"
    expect_said "$what: no test says that Windows' services are gone" \
        "Windows' services (services\.exe, pid $services) are gone"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The wineserver killed or stopped as ctest lists the unit tests ----------
# The listing runs again once the unit tests' program is newer than ctest's list of them; it runs
# in a run of its own, before any test.
# listing [BREAKPOINT]: starts ctest with its listing held at its program, on a stopped wineserver.
listing() {
    touch "$build/tests/classe_test.exe"
    start_ctest listing program "$@"
    paused=$(await_pause program) && server=$(freeze server) && resume "$paused" && await_program "$paused"
}
what="a listing of the unit tests whose wineserver was killed"
if listing look && guard=$(await_pause look); then
    as_guard_waits "$what" "$guard" kill -KILL "$server"
    expect_ends_failing "$what" "$listing_bound"
    expect_said "$what: ctest does not say that the listing's wineserver is gone" \
        "wine\.sh: .*classe_test\.exe did not run to its end: its wineserver (pid $server) is gone"
fi
expect_nothing_left "$what"
# Its run ends with ctest, whose listing it serves.
what="a listing of the unit tests whose ctest was killed"
if listing look && guard=$(await_pause look); then as_guard_waits "$what" "$guard" kill_ctest; fi
expect_nothing_left "$what"
what="a listing of the unit tests whose wineserver was stopped"
if listing; then
    expect_ends_failing "$what" "$listing_bound"
    expect_said "$what: ctest does not say that the listing ran past its limit" \
        "wine\.sh: .*classe_test\.exe did not run to its end: its program ran past its limit"
fi
expect_nothing_left "$what"
what="a listing of the unit tests whose wineserver was stopped, then SIGINT to its group"
if listing; then
    kill -INT -- -"$ctest"
    expect_ends_failing "$what" 10
fi
expect_nothing_left "$what"
expect_run_passes "listings of the unit tests that broke"

# --- The wineserver stopped as the run ends ---------------------------------
what="a run whose wineserver was stopped as it ended"
start_ctest stopped stop
if stop=$(await_pause stop) && server=$(freeze server); then
    grep -qx "server $server stopped" <<<"$(wine_sh --run)" || fail "$what: wine.sh --run does not show the wineserver stopped"
    resume "$stop"
    expect_ends_failing "$what"
    expect_said "$what: wine.stop does not say that the run's wineserver is stopped" \
        "wine\.sh: the run broke: its wineserver (pid $server) is stopped"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- The wineserver killed as the run ends -----------------------------------
# wine.stop is held just after it has looked whether its run broke, and the guard in its wait
# between two looks: the wineserver killed then, the guard, asked to end the run, ends it without
# another look. It must say the break all the same, and wine.stop fail, naming it.
# await_term PID: waits until SIGTERM is pending for the stopped process PID.
await_term() {
    local waited=$SECONDS pending
    while :; do
        pending=$(awk '$1 == "SigPnd:" || $1 == "ShdPnd:" { print $2 }' "/proc/$1/status" 2>/dev/null | paste -s -d ' ')
        for mask in $pending; do [ $((0x$mask >> 14 & 1)) -eq 0 ] || return 0; done
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "the stop never asked the guard (pid $1) to end the run"; return 1; }
        sleep 0.05
    done
}
what="a run whose wineserver was killed as its stop ended it"
start_ctest killed stopping look
if guard=$(await_pause look) && stopper=$(await_pause stopping) && server=$(run_pid server); then
    kill -KILL "$server"
    resume "$stopper"
    await_term "$guard" || true
    resume "$guard"
    expect_ends_failing "$what"
    expect_said "$what: wine.stop does not say that the run broke" "wine\.sh: the run broke: its wineserver (pid $server) is gone"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- A second run while one is going -----------------------------------------
# beside_first MOMENT COMMAND...: starts a first run, holds it at its breakpoint MOMENT, and runs
# COMMAND there, which sees the first run's ctest as $first and its held processes as $paused;
# then lets the first go, which must pass, and leave nothing.
beside_first() {
    local moment=$1
    shift
    start_ctest first "$moment"
    first=$ctest
    if paused=$(await_pause "$moment"); then
        "$@"
        # shellcheck disable=SC2086 # one word a process
        resume $paused
    fi
    wait "$first" || { cat "$work/first"; fail "$what: the first run fails beside the second"; }
    ctest=$first run_log=first
    expect_nothing_left "$what"
}
# second_refused PATTERN [BOUND]: the second run, started already, fails within BOUND s (or the
# shortest test limit), saying PATTERN.
second_refused() {
    expect_ends_failing "$what" "${2:-$shortest}"
    expect_said "$what: the second run does not say why it cannot run" "$1"
}
# named_first: the second run is refused, naming the first run's ctest, and how to stop it.
named_first() {
    second_refused "wine\.sh: .* belongs to another run, that of ctest (pid $first), which is still going: .* (kill $first)"
}

# The second stops at once, naming the first run's ctest, whatever moment of the first it meets:
# the first has just taken the prefix, and its guard has yet to record whose run it is; it boots
# Windows; it runs its first program. The first, held there meanwhile, passes. At the first moment,
# the second is held once it has found the prefix taken by no one it can name, and goes on once the
# first has recorded its owner: it must look again, rather than wait for a run that it takes to
# be ending.
# await_owner PID: waits until the run's record names PID, running, as its owner.
await_owner() {
    local waited=$SECONDS run
    until run=$(wine_sh --run) && grep -qx "owner $1 running" <<<"$run"; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "the run never recorded its owner, ctest (pid $1)"; return 1; }
        sleep 0.05
    done
}
# unrecorded_second: a second run, held where it has found the prefix taken by no one it can name
# until the first has recorded its owner.
unrecorded_second() {
    start_ctest second unrecorded
    if looked=$(await_pause unrecorded); then
        # shellcheck disable=SC2086 # one word a process
        resume $paused
        await_owner "$first" || true
        resume "$looked"
    fi
    named_first
}
plain_second() { start_ctest second && named_first; }
what="a second run while one was going, held at its breakpoint take"
beside_first take unrecorded_second
for moment in boot program; do
    what="a second run while one was going, held at its breakpoint $moment"
    beside_first "$moment" plain_second
done

# The lock file removed by hand during a run: the run holds the prefix all the same, and its
# programs run.
what="a second run while one was going whose lock file was removed"
lock_removed_second() { rm "$prefix.lock" && plain_second; }
beside_first program lock_removed_second

# The first held for good as it has taken the prefix, before it has recorded whose run it is: the
# second must give up after ending_run_wait s, saying so, and the first, let go, pass. Its
# wine.start and its wine.stop each give up so: its run ends within twice that, and the shortest
# test limit.
what="a second run while one was held for good as it took the prefix"
waiting_second() {
    start_ctest second
    second_refused "wine\.sh: .* is still held by a run that is starting or ending, after $ending_run_wait s" \
        $((2 * ending_run_wait + shortest))
}
beside_first take waiting_second

# --- A prefix damaged by hand ------------------------------------------------
# A part of it emptied or removed: the next run makes it anew, naming what it lacked. A prefix
# whose registry its wineserver cannot read whole, or that wine cannot boot, is made anew too,
# naming why; and it serves the run once it is.
msvcrt=drive_c/windows/system32/msvcrt.dll
[ "$arch" = win32 ] || msvcrt=drive_c/windows/syswow64/msvcrt.dll
for damage in "emptied user.reg" "removed drive_c/windows/system32" "removed $msvcrt" "removed dosdevices/c:" \
    "cut system.reg" "junk system.reg" "junk $msvcrt"; do
    how=${damage%% *}
    part=${damage#* }
    what="a run after $part of the prefix was $how"
    case $how in
    emptied) : >"$prefix/$part" ;;
    removed) rm -r "${prefix:?}/$part" ;;
    cut) head -c 4096 "$prefix/$part" >"$work/part" && mv "$work/part" "$prefix/$part" ;;
    junk) echo "no such file as this one" >"$prefix/$part" ;;
    esac
    expect_run_passes "$what"
    case $how in
    emptied | removed) said="^wine\.sh: .* is not whole, it lacks .*$part" ;;
    *) said="^wine\.sh: .* could not be booted: .*: it is made anew" ;;
    esac
    grep -q "$said" "$prefix.log" || { cat "$prefix.log"; fail "$what: its log does not say why the prefix was made anew, above"; }
    [ -s "$prefix/$part" ] || fail "$what: the prefix still lacks $part"
done

# --- A full disk as the prefix is made ---------------------------------------
# A build folder of its own on a tmpfs too small for a prefix, in a mount namespace of its own,
# which needs root: the start fails at once, saying that the disk is full, and leaves nothing.
what="a program run where the prefix is made on a full disk"
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$work/full"
    # shellcheck disable=SC2016 # expanded by that sh
    unshare -m sh -c 'mount -t tmpfs -o size=40m tmpfs "$1" && mkdir "$1/build" &&
        { sh "$2" "$1/build" "$3"; echo "status $?"; sleep "$4"; sh "$2" "$1/build" --processes; }' \
        sh "$work/full" "$wine_sh_path" "$PWD/$build/$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$build/CMakeCache.txt").exe" \
        "$settle_bound" >"$work/full.log" 2>&1 || true
    if ! grep -qx 'status 125' "$work/full.log" || ! grep -q '^wine\.sh: .*, for the file system of .* is full' "$work/full.log"; then
        cat "$work/full.log"
        fail "$what: wine.sh does not fail saying that the disk is full, above"
    fi
    if sed -n '/^status /,$ p' "$work/full.log" | tail -n +2 | grep .; then fail "$what: processes of its prefix are left, above"; fi
else
    echo "not checked: $what (run this as root, for a tmpfs of its own)"
fi

# --- A process whose main thread has ended ----------------------------------
# tests/lone_thread.cpp ends its main thread while a second one sleeps: the process lives on, and
# only that thread shows it as a process of the prefix. It runs in a run of its own, started by
# wine's start, which returns at once; that run's end must end it. With the run's guard killed,
# it outlives its run: --processes must show it, and the next run end it.
lone_thread=$build/tests/lone_thread.exe
[ -f "$lone_thread" ] || cannot "there is no $lone_thread: cmake --build --preset windows"
# start_lone_thread LOG BREAKPOINT: starts it, as start_ctest starts ctest; $ctest is wine.sh's pid.
start_lone_thread() {
    run_log=$1
    rm -rf "$work/$run_log.tmp"
    mkdir "$work/$run_log.tmp"
    WINE_SH_PAUSE="$2" TMPDIR=$work/$run_log.tmp setsid sh "$wine_sh_path" "$build" start /unix "$PWD/$lone_thread" \
        >"$work/$run_log" 2>&1 &
    ctest=$!
}
# lone_thread_pid: the pid of the process once its main thread has ended and while another thread
# of it lives, as ps shows every thread.
lone_thread_pid() {
    ps -eL -o pid=,tid=,stat=,comm= | awk '$4 == "lone_thread.exe" {
            if ($1 == $2 && $3 ~ /^Z/) ended[$1] = 1
            else if ($3 !~ /^Z/) living[$1] = 1
        }
        END { for (pid in ended) if (pid in living) print pid }'
}
# await_lone_thread WHAT: waits until it runs so, and sets lone to its pid.
await_lone_thread() {
    local waited=$SECONDS
    until lone=$(lone_thread_pid) && [ -n "$lone" ]; do
        [ $((SECONDS - waited)) -le "$longest" ] || { cat "$work/$run_log"; fail "$1: lone_thread.exe never ran"; return 1; }
        sleep 0.05
    done
}
what="a run of its own whose program's main thread had ended"
start_lone_thread lone look
if guard=$(await_pause look) && await_lone_thread "$what"; then
    as_guard_waits "$what" "$guard" true
    [ -z "$(ps -eL -o stat=,comm= | awk '$2 == "lone_thread.exe" && $1 !~ /^Z/')" ] ||
        fail "$what: a thread of lone_thread.exe (pid $lone) is left"
fi
expect_nothing_left "$what"
what="a program whose main thread had ended, in a run whose guard was killed"
start_lone_thread lone program
if paused=$(await_pause program) && guard=$(run_pid guard); then
    kill -KILL "$guard"
    resume "$paused"
    if await_lone_thread "$what"; then
        grep -q "^ *$lone " <<<"$(wine_sh --processes)" ||
            fail "$what: wine.sh --processes does not show lone_thread.exe (pid $lone)"
    fi
fi
wait "$ctest" 2>/dev/null || true
expect_run_passes "$what"
[ -z "$(ps -eL -o stat=,comm= | awk '$2 == "lone_thread.exe" && $1 !~ /^Z/')" ] ||
    fail "$what: the next run leaves a thread of lone_thread.exe"

# --- The prefix seen by another user, and through a link ----------------------
# While a run holds a program: another user cannot list the prefix's processes, which are the run's
# user's, and --processes fails, saying so, rather than list none; and a build folder whose prefix
# links to this one shares its run: a program there is refused, naming the run.
what="a run's prefix seen by another user, and through a link"
start_ctest held program
if paused=$(await_pause program); then
    if [ "$(id -u)" -eq 0 ]; then
        if runuser -u nobody -- sh "$wine_sh_path" "$PWD/$build" --processes >"$work/other_user" 2>&1; then
            fail "$what: wine.sh --processes passes as another user: $(cat "$work/other_user")"
        elif ! grep -q '^wine\.sh: cannot list the processes of .*: they are those of its owner' "$work/other_user"; then
            cat "$work/other_user"
            fail "$what: wine.sh --processes, as another user, fails without saying why, above"
        fi
    else
        echo "not checked: $what, as another user (run this as root)"
    fi
    mkdir -p "$work/linked"
    ln -s "$PWD/$prefix" "$work/linked/${prefix##*/}"
    if WINE_SH_RUN=required sh "$wine_sh_path" "$work/linked" "$PWD/$build/tests/lone_thread.exe" >"$work/linked.log" 2>&1; then
        fail "$what: a program runs through the link beside the run"
    elif ! grep -q "^wine\.sh: .* belongs to another run, that of ctest (pid $ctest)" "$work/linked.log"; then
        cat "$work/linked.log"
        fail "$what: a program through the link is refused without naming the run, above"
    fi
    resume "$paused"
    wait "$ctest" || { cat "$work/held"; fail "$what: the run fails"; }
fi
expect_nothing_left "$what"

# --- The prefix's processes that cannot be listed ---------------------------
# A grep that fails as wine.sh's lister, while $work/no_list is there, stands for one that cannot
# be started. A list that cannot be had is never an empty prefix: --processes fails, and the
# guard, at its run's end, says that its processes are left, and not that the prefix was empty.
mkdir "$work/bin"
cat >"$work/bin/grep" <<GREP
#!/bin/sh
# grep, failing as wine.sh's lister of the prefix's processes while $work/no_list is there.
case "\$*" in *WINEPREFIX=*) [ ! -e "$work/no_list" ] || exit 2 ;; esac
exec $(command -v grep) "\$@"
GREP
chmod +x "$work/bin/grep"
what="a run whose processes could not be listed as it ended"
PATH=$work/bin:$PATH start_ctest killed program
mkdir "$work/failing_ps"
printf '#!/bin/sh\n# ps, failing as ps does when it cannot read the processes.\nexit 2\n' >"$work/failing_ps/ps"
chmod +x "$work/failing_ps/ps"
if paused=$(await_pause program); then
    # A ps that fails is no empty list either.
    if PATH=$work/failing_ps:$PATH wine_sh --processes >/dev/null 2>&1; then fail "$what: wine.sh --processes passes with a ps that fails"; fi
    touch "$work/no_list"
    if PATH=$work/bin:$PATH wine_sh --processes >/dev/null 2>&1; then fail "$what: wine.sh --processes passes without a list"; fi
    kill_ctest
    resume "$paused"
    waited=$SECONDS
    until grep -q '^wine\.sh: the run is over' "$prefix.log"; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "$what: the run never ended"; break; }
        sleep 0.1
    done
    grep -q '^wine\.sh: cannot end the processes of .*, which cannot be listed' "$prefix.log" ||
        fail "$what: its guard does not say that it cannot list the prefix's processes"
    if grep 'the prefix was empty' "$prefix.log"; then fail "$what: its guard says that the prefix was empty, above"; fi
    rm "$work/no_list"
fi
# What could not be listed is left, for the next run to end as it starts.
wait "$ctest" 2>/dev/null || true
expect_run_passes "$what"

# --- A guard slow to end its run --------------------------------------------
# wine.stop waits for the guard to end its run, up to ending_run_wait in tests/wine.sh: a guard held
# slow_end s, well within that, as it is asked to end the run, must still see the run pass.
slow_end=3
what="a run whose guard was slow to end it"
start_ctest slow look stop
if guard=$(await_pause look) && stop=$(await_pause stop); then
    resume "$stop"
    sleep "$slow_end"
    resume "$guard"
    wait "$ctest" || { cat "$work/slow"; fail "$what: the run fails with its guard $slow_end s slow to end it"; }
fi
expect_nothing_left "$what"

# --- The guard stopped as its ctest is killed -------------------------------
# It holds the prefix: the next run names it at once.
what="a run whose guard was stopped as its ctest was killed"
start_ctest stopped program
stopped_ctest=$ctest
if paused=$(await_pause program) && guard=$(freeze guard); then
    kill_ctest
    start_ctest second
    expect_ends_failing "$what"
    expect_said "$what: the next run does not name the stopped guard" \
        "wine\.sh: .* is held by the guard (pid $guard) of a run whose owner has gone, and that guard is stopped: kill -CONT $guard"
    resume "$guard" "$paused"
fi
expect_nothing_left "$what, the next run"
ctest=$stopped_ctest run_log=stopped
expect_nothing_left "$what"
expect_run_passes "$what"

# --- Outside a run, and again in the same ctest -----------------------------
# Without wine.start (-FA: none of the fixture's tests), a test's program refuses to run.
what="a test whose program ran outside its ctest's run"
ctest_options='-R ^program\.output$ -FA wine' start_ctest outside
expect_ends_failing "$what"
expect_said "$what: its program does not refuse" "wine\.sh: no run holds .* for "
expect_nothing_left "$what"
# ctest --repeat runs wine.start again in the same ctest, as every test.
what="a run repeated by ctest --repeat"
ctest_options='--repeat until-fail:2' start_ctest repeated
wait "$ctest" || { cat "$work/repeated"; fail "$what fails"; }
expect_nothing_left "$what"

[ "$paced" -gt 0 ] || fail "no run looked at itself often enough to tell the guard's pace"
[ ! -s "$work/failed" ] || { echo "wine_stops: $(wc -l <"$work/failed") checks failed" >&2; exit 1; }
echo "wine_stops: all checks passed"
