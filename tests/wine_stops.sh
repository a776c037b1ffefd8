#!/usr/bin/env bash
# Stops and breaks runs of the Windows tests under wine, as a user, a CI or a failing machine would,
# and checks what each leaves. tests/wine.sh's breakpoints (WINE_SH_PAUSE) hold each moment still
# whatever the machine's speed: a new prefix being made, the run booting Windows, a program of the
# run or of ctest's listing of the unit tests, the run's stop. There it stops ctest or its group,
# kills ctest, kills or stops the run's wineserver or services, or starts a second run. A broken
# run must end soon, saying why; every process of the prefix must end within a second of its ctest
# or its wineserver; no temporary file may be left; and the next run must pass. It prints what it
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
prefix=build/windows/wine${arch#win}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
# A check fails into $work/failed, which counts it also where it runs in a subshell, as in $(...).
fail() { echo "FAIL: $*" >&2; echo "$*" >>"$work/failed"; }

# The bounds. A run that breaks must end before the shortest test limit, which a test that waited
# for its limit could not; nothing waited for here may take longer than the longest. Once the
# run's ctest or its wineserver has gone, its processes end within end_bound s; a broken listing
# of the unit tests ends ctest within listing_bound s; settle_bound s after a stopped run's ctest
# and all its processes have ended, nothing of the run is left.
ctest --preset "$preset" --show-only=json-v1 | awk '/"name" : "TIMEOUT"/ { getline; print $3 + 0 }' |
    sort -n >"$work/limits"
shortest=$(head -n 1 "$work/limits")
longest=$(tail -n 1 "$work/limits")
[ -n "$shortest" ] || { echo "wine_stops.sh: no test limits in ctest's listing" >&2; exit 2; }
end_bound=1
listing_bound=60
settle_bound=2
echo "bounds: a broken run ends within $shortest s, its processes within $end_bound s of its ctest or server," \
    "a broken listing within $listing_bound s, and nothing is left $settle_bound s after a stopped run;" \
    "nothing waited for takes more than $longest s"

wine_sh() { sh tests/wine.sh build/windows "$@"; }
# run_pid NAME: the pid of the run's NAME (owner, guard, server or services) while it runs, as
# wine.sh reads the run's record.
run_pid() {
    wine_sh --run | awk -v name="$1" '$1 == name && $3 == "running" { print $2 }' | grep . ||
        { fail "the run has no $1 that runs"; return 1; }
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
# guard_asleep: waits until the run's guard has just begun a wait between two looks at its run:
# what happens then meets it at its slowest.
guard_asleep() {
    local guard before asleep waited=$SECONDS
    guard=$(run_pid guard)
    before=$(pgrep -P "$guard" -x sleep || true)
    until asleep=$(pgrep -P "$guard" -x sleep) && [ "$asleep" != "$before" ]; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "the run's guard does not wait"; return 1; }
        sleep 0.01
    done
}
# await_program PID: once wine.sh PID has gone on from its breakpoint, waits until its program is
# a process of the prefix: with the run's wineserver stopped, the program cannot go further.
await_program() {
    local waited=$SECONDS
    until wine_sh --processes | awk '{ print $1 }' | grep -qxF -f <(ps -o pid= --ppid "$1" | tr -d ' '); do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "wine.sh $1 runs no program"; return 1; }
        sleep 0.05
    done
}
# freeze NAME: stops the run's NAME (server or services), and prints its pid.
freeze() {
    local pid
    pid=$(run_pid "$1") || return 1
    kill -STOP "$pid"
    echo "$pid"
}

# expect_empty_within WHAT: every process of the prefix ends within end_bound s, and says how long
# it took, until it found none. It lists them, watches each one's end in /proc, starting no command
# but a sleep, and lists them again, until a list is empty: its own work on a busy core is counted
# only for that last list.
expect_empty_within() {
    local since pid pids stat took
    since=${EPOCHREALTIME/./}
    while pids=$(wine_sh --processes | awk '$2 !~ /^Z/ { print $1 }') && [ -n "$pids" ]; do
        for pid in $pids; do
            while { read -r stat <"/proc/$pid/stat"; } 2>/dev/null && stat=${stat##*) } && [ "${stat%% *}" != Z ]; do
                [ $((${EPOCHREALTIME/./} - since)) -le $(((end_bound + 1) * 1000000)) ] || break 3
                sleep 0.02
            done
        done
        took=$(((${EPOCHREALTIME/./} - since) / 1000))
        [ "$took" -le $(((end_bound + 1) * 1000)) ] || break
    done
    took=$(((${EPOCHREALTIME/./} - since) / 1000))
    echo "$1: the prefix was empty after $(awk -v ms="$took" 'BEGIN { printf "%.2f", ms / 1000 }') s"
    [ "$took" -le $((end_bound * 1000)) ] || { fail "$1, processes of $prefix were left after $end_bound s:"; wine_sh --processes; }
}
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
    local waited=$SECONDS
    wait "$ctest" 2>/dev/null || true
    while [ -n "$(ps -o pid= -s "$ctest")" ]; do
        [ $((SECONDS - waited)) -le "$longest" ] || { fail "$1: processes of its ctest still run:"; ps -o pid,args -s "$ctest"; break; }
        sleep 0.1
    done
    rm -f "$prefix".paused-*
    sleep "$settle_bound"
    if [ -n "$(wine_sh --processes)" ]; then fail "$settle_bound s after $1, processes of $prefix are left:"; wine_sh --processes; fi
    if ls -d "$work/$run_log.tmp"/tmp.* 2>/dev/null; then fail "after $1, temporary files of the tests are left, above"; fi
}
# expect_run_passes WHAT: a whole run passes, and leaves nothing.
expect_run_passes() {
    start_ctest passing
    wait "$ctest" || { cat "$work/passing"; echo "The run's log, $prefix.log:"; cat "$prefix.log"; fail "the run after $1"; }
    expect_nothing_left "the run after $1"
}

rm -f "$prefix".paused-*
expect_run_passes "none"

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
    if [ "$to" = group ]; then kill -"$signal" -- -"$ctest"; else kill -"$signal" "$ctest"; fi
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_empty_within "$what"
    expect_nothing_left "$what"
done
expect_run_passes "runs stopped as the prefix was made"

# --- Stopped as the run boots Windows ---------------------------------------
what="a run stopped by SIGTERM to ctest as it booted Windows"
start_ctest stopped boot
if paused=$(await_pause boot); then
    kill -TERM "$ctest"
    # shellcheck disable=SC2086 # one word a process
    resume $paused
    expect_empty_within "$what"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- Stopped during the tests ------------------------------------------------
# As a CI that cancels it does: SIGTERM to its group. SIGINT to it would end only the tests that
# run, since ctest goes on with the others, wine.stop among them.
what="a run stopped by SIGTERM to its group during its tests"
start_ctest stopped program
if paused=$(await_pause program); then
    kill -TERM -- -"$ctest"
    resume "$paused"
    expect_empty_within "$what"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- ctest killed while a program runs ---------------------------------------
# Its tests live on without it: each must end, and leave no temporary file.
what="a run whose ctest was killed while a program ran"
start_ctest killed program
if paused=$(await_pause program) && server=$(freeze server); then
    resume "$paused"
    await_program "$paused" && guard_asleep && kill -KILL "$ctest" && { wait "$ctest" 2>/dev/null || true; }
    expect_empty_within "$what"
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
ctest_options='-j 1 -R ClasseTest|SearchTest' start_ctest killed program stop
if paused=$(await_pause program) && server=$(freeze server); then
    resume "$paused"
    await_program "$paused" && guard_asleep && kill -KILL "$server"
    expect_empty_within "$what"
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

# --- The wineserver killed as the tests begin -------------------------------
# Every test that runs a Windows program (ctest -L wine), one at a time: the first is held at its
# program as the server is killed, and none may pass.
what="a run whose wineserver was killed as its tests began"
ctest_options='-j 1 -L wine' start_ctest killed program
if paused=$(await_pause program) && server=$(run_pid server); then
    kill -KILL "$server"
    resume "$paused"
    expect_ends_failing "$what"
    expect_none_passed "$what"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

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
listing() {
    touch build/windows/tests/classe_test.exe
    start_ctest listing program
    paused=$(await_pause program) && server=$(freeze server) && resume "$paused" && await_program "$paused"
}
what="a listing of the unit tests whose wineserver was killed"
if listing && guard_asleep; then
    kill -KILL "$server"
    expect_empty_within "$what"
    expect_ends_failing "$what" "$listing_bound"
    expect_said "$what: ctest does not say that the listing's wineserver is gone" \
        "wine\.sh: .*classe_test\.exe did not run to its end: its wineserver (pid $server) is gone"
fi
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
    resume "$stop"
    expect_ends_failing "$what"
    expect_said "$what: wine.stop does not say that the run's wineserver is stopped" \
        "wine\.sh: the run broke: its wineserver (pid $server) is stopped"
fi
expect_nothing_left "$what"
expect_run_passes "$what"

# --- A second run while one is going -----------------------------------------
# It stops at once, naming the first run's ctest; the first, held at its first program meanwhile,
# passes.
what="a second run while one was going"
start_ctest first program
first=$ctest
if paused=$(await_pause program); then
    start_ctest second
    expect_ends_failing "$what"
    expect_said "$what: it does not name the first run's ctest" \
        "wine\.sh: .* belongs to another run, that of ctest (pid $first), which is still going"
    resume "$paused"
fi
wait "$first" || { cat "$work/first"; fail "the first run fails beside a second"; }
ctest=$first run_log=first
expect_nothing_left "$what"

[ ! -s "$work/failed" ] || { echo "wine_stops: $(wc -l <"$work/failed") checks failed" >&2; exit 1; }
echo "wine_stops: all checks passed"
