#!/usr/bin/env bash
# Stops and breaks runs of the Windows tests under wine as a user or a CI would, and checks what
# each leaves, before anything else can clean it up: runs stopped as the prefix is made, as the
# run boots Windows and during the tests; the run's wineserver killed as it boots and during the
# tests, which must fail the run at once; and a second run while one is going, which must stop
# and say why, leaving the first undisturbed. After each, the next run must pass, and leave nothing.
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
trap 'exit 1' INT TERM HUP
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The limits, from the tests' own: a run that breaks must fail before the shortest test limit,
# which a test that waited for its limit could not; nothing waited for here may take longer than
# the longest; and a stopped run's wineserver goes once wine.sh's linger is past.
ctest --preset "$preset" --show-only=json-v1 | awk '/"name" : "TIMEOUT"/ { getline; print $3 + 0 }' |
    sort -n >"$work/limits"
shortest=$(head -n 1 "$work/limits")
longest=$(tail -n 1 "$work/limits")
linger=$(sed -n 's/^linger=\([0-9]*\)$/\1/p' tests/wine.sh)
if [ -z "$shortest" ] || [ -z "$linger" ]; then echo "wine_stops.sh: no limits found" >&2; exit 2; fi
echo "limits: the shortest test's $shortest s, the longest's $longest s, a stopped run's server $linger s"

processes() { sh tests/wine.sh build/windows --processes; }
# left WHEN [KEPT]: no process of the prefix is left, but those whose command matches KEPT.
left() {
    processes | grep -Ev "${2:-^$}" >"$work/left" || true
    [ ! -s "$work/left" ] || { fail "$1, processes of $prefix are left:"; cat "$work/left"; }
}
# A run's wineserver and Windows' services, which a run stopped during its tests leaves.
server_and_services=" (/[^ ]*/)?wineserver[0-9]* | C:\\\\windows\\\\system32\\\\"
# start_run LOG: starts a run in a process group of its own, as from a terminal; its ctest is $run.
start_run() {
    setsid ctest --preset "$preset" >"$work/$1" 2>&1 &
    run=$!
    SECONDS=0
}
# stop_run SIGNAL [GROUP]: sends SIGNAL to the run's ctest, or with GROUP to its process group.
stop_run() {
    kill -"$1" -- "${2:+-}$run" || { cat "$work/stopped"; fail "the run ended before it was stopped, above"; }
}
# await WHAT COMMAND...: waits, no longer than the longest test limit, until COMMAND succeeds.
await() {
    local what=$1 waited=0
    shift
    until "$@"; do
        [ "$waited" -lt $((longest * 20)) ] || { fail "not within $longest s: $what"; return 1; }
        sleep 0.05
        waited=$((waited + 1))
    done
}
in_log() { grep -q "$2" "$work/$1"; }
booting() { processes | grep -q 'wineboot\.exe'; }
# wine makes the prefix as it boots Windows in it for the first time; the prefix is whole once
# wine.sh has written .made, after wine's server has saved it.
unmade() { [ ! -f "$prefix/.made" ]; }
making() { booting && unmade; }
run_boots() { booting && ! unmade && [ -n "$(server)" ]; }
tests_run() { processes | grep -Evq "$server_and_services"; }
# The wineserver that the run records as its own.
server() { [ ! -f "$prefix.run" ] || awk '{ print $3 }' "$prefix.run"; }
# ended_failing LOG: the run has ended, failing, within the shortest test limit, and no test in it ran
# into its limit.
ended_failing() {
    local status=0
    wait "$run" || status=$?
    echo "the $1 run failed in $SECONDS s"
    [ "$status" -ne 0 ] || fail "the run passed: $1"
    [ "$SECONDS" -lt "$shortest" ] || fail "the run took $SECONDS s to fail: $1"
    if grep 'Timeout' "$work/$1"; then fail "a test ran into its limit, above: $1"; fi
}
# passes WHAT: a whole run passes, and 2 s after it nothing is left.
passes() {
    ctest --preset "$preset" >"$work/log" 2>&1 || { cat "$work/log"; fail "$1"; }
    sleep 2
    left "2 s after $1"
}

# --- Stopped as the prefix is made ------------------------------------------
# SIGTERM or SIGINT to ctest alone, or SIGINT to its group, as Ctrl-C sends it: each step ends
# within a second once its ctest has gone, and leaves nothing.
delay=0
for stop in TERM:ctest INT:ctest INT:group; do
    signal=${stop%:*}
    to=${stop#*:}
    rm -rf "$prefix"
    start_run stopped
    await "a new prefix is made" making || continue
    sleep "$delay"
    unmade || fail "the prefix was made within $delay s, before the stop"
    if [ "$to" = group ]; then stop_run "$signal" group; else stop_run "$signal"; fi
    wait "$run" || true
    echo "stopped by SIG$signal to the $to, $delay s into making a new prefix"
    sleep 2
    left "2 s after a run stopped by SIG$signal to the $to as the prefix was made"
    passes "the run after one stopped by SIG$signal to the $to as the prefix was made"
    delay=$((delay + 1))
done

# --- Stopped as the run boots Windows ---------------------------------------
start_run stopped
await "the run boots Windows" run_boots && stop_run TERM
wait "$run" || true
echo "stopped by SIGTERM to ctest as the run booted Windows"
sleep 2
left "2 s after a run stopped as it booted Windows"
passes "the run after one stopped as it booted Windows"

# --- Stopped during the tests ------------------------------------------------
# As a CI that cancels it does: SIGTERM to its group. The run's server and services stay until
# the linger is past, then go.
start_run stopped
await "wine.prefix passes" in_log stopped 'wine\.prefix .* Passed' && await "a test runs a program" tests_run &&
    stop_run TERM group
wait "$run" || true
echo "stopped by SIGTERM to its group during the tests"
sleep 2
left "2 s after a run stopped during its tests, beside its server and services" "$server_and_services"
SECONDS=0
until [ -z "$(processes)" ] || [ "$SECONDS" -gt $((linger + 30)) ]; do sleep 1; done
echo "its server and services went $((SECONDS + 2)) s after the stop"
left "$((linger + 30)) s after a run stopped during its tests"
passes "the run after one stopped during its tests"

# --- The wineserver killed as the run boots Windows -------------------------
# The boot would wait for it for good: the start fails at once, and leaves nothing.
timeout "$longest" sh tests/wine.sh build/windows --start >"$work/boot" 2>&1 &
start=$!
await "the run boots Windows" run_boots && kill -KILL "$(server)"
SECONDS=0
if wait "$start"; then fail "the start passes with its wineserver killed as it boots"; fi
echo "with its wineserver killed as it booted, the start failed in $SECONDS s"
grep -q 'wine\.sh: the wineserver .* is gone' "$work/boot" || { cat "$work/boot"; fail "the start does not say that its wineserver is gone"; }
sleep 2
left "2 s after the start whose wineserver was killed as it booted"
passes "the run after a start whose wineserver was killed as it booted"

# --- The wineserver killed during the tests ---------------------------------
# Every program after it fails before wine starts, one running then is ended, no other server of
# the prefix ever starts, and wine.stop fails: the run fails at once, and leaves nothing.
start_run killed
await "wine.prefix passes" in_log killed 'wine\.prefix .* Passed'
processes >"$work/before"
killed=$(server)
if [ "$(grep -Ec ' (/[^ ]*/)?wineserver' "$work/before")" -ne 1 ] || [ "$(grep -c 'services\.exe' "$work/before")" -ne 1 ]; then
    fail "the run has not one wineserver and one services.exe:"
    cat "$work/before"
fi
kill -KILL "$killed"
SECONDS=0
while [ -d "/proc/$run" ]; do
    processes | awk -v killed="$killed" '$1 != killed && / (\/[^ ]*\/)?wineserver/' >>"$work/servers"
    sleep 0.05
done
ended_failing killed
[ ! -s "$work/servers" ] || { fail "another wineserver of the prefix started after the run's was killed:"; sort -u "$work/servers"; }
grep -q 'wine\.sh: the wineserver (pid [0-9]*) of the run of ctest (pid [0-9]*) is gone' "$work/killed" ||
    fail "no program says that the run's wineserver is gone"
in_log killed 'wine\.stop .*Failed' || fail "wine.stop passes with the run's wineserver killed"
sleep 2
left "2 s after the run whose wineserver was killed"
passes "the run after one whose wineserver was killed"

# --- A second run while one is going -----------------------------------------
# It stops at once, naming the first run's ctest; the first passes.
start_run first
first=$run
await "the first run starts" test -f "$prefix.run"
start_run second
ended_failing second
grep -q "wine\.sh: .* belongs to another run, that of ctest (pid $first)" "$work/second" ||
    { cat "$work/second"; fail "the second run does not name the first run's ctest"; }
wait "$first" || { cat "$work/first"; fail "the first run fails beside a second"; }
sleep 2
left "2 s after two runs at once"

[ "$failures" -eq 0 ] && echo "wine_stops: all checks passed"
