#!/usr/bin/env bash
# Stops the Windows tests under wine in the ways a user or a CI does, and checks that the next
# run passes and that no process of the prefix is left: a run stopped while the prefix is made,
# by SIGTERM or SIGINT to ctest alone or by a Ctrl-C to its group, then a run at once; and a
# run whose wineserver is killed, during the fixture's boot or the tests, which must fail within
# minutes, then a run after it; and two starts of the fixture at once.
# Usage: tests/wine_stops.sh PRESET   (windows or windows-wow64, built; run from the checkout)
set -eu -o pipefail

preset=$1
case $preset in
windows) arch=win32 ;;
windows-wow64) arch=win64 ;;
*) echo "wine_stops.sh: no such Windows test preset: $preset" >&2; exit 2 ;;
esac
prefix=$PWD/build/windows/wine${arch#win}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The live processes whose WINEPREFIX is the prefix, one a line.
prefix_processes() {
    { grep -lxzF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null || true; } | while IFS= read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        ps -o pid=,args= -p "$pid" || true
    done
}
# nothing_left WHEN: no process of the prefix runs.
nothing_left() {
    prefix_processes >"$work/left"
    [ ! -s "$work/left" ] || { fail "$1, processes of $prefix are left:"; cat "$work/left"; }
}
# passes WHAT: a whole run passes, and leaves nothing.
passes() {
    ctest --preset "$preset" >"$work/log" 2>&1 || { cat "$work/log"; fail "$1"; }
    sleep 5
    nothing_left "5 s after $1"
}

# --- Stopped while the prefix is made --------------------------------------
# ctest runs in a group of its own, as it would from a terminal; "ctest" gets the signal alone,
# "group" gets it as a Ctrl-C would.
try=0
for stop in TERM:ctest INT:ctest INT:group; do
    signal=${stop%:*}
    to=${stop#*:}
    delay=$((2 + try * 2))
    try=$((try + 1))
    rm -rf "$prefix"
    setsid ctest --preset "$preset" >"$work/stopped" 2>&1 &
    ctest_pid=$!
    sleep "$delay"
    [ -d "$prefix" ] || fail "after $delay s no prefix is being made"
    if [ "$to" = group ]; then kill -"$signal" -- -"$ctest_pid"; else kill -"$signal" "$ctest_pid"; fi
    wait "$ctest_pid" || true
    echo "stopped by SIG$signal to the $to, $delay s into a run that makes a new prefix"
    passes "the run after one stopped by SIG$signal to the $to"
done

# --- Two starts at once, in a new prefix ----------------------------------
# As a stopped run's start and the next run's can be: the second waits for the first, then
# replaces its server. One server is left, with one set of Windows' services, until --stop.
rm -rf "$prefix"
export WINEARCH=$arch
sh tests/wine.sh build/windows --start >"$work/first" 2>&1 &
first=$!
sh tests/wine.sh build/windows --start >"$work/second" 2>&1 || { cat "$work/second"; fail "the second of two starts at once"; }
wait "$first" || { cat "$work/first"; fail "the first of two starts at once"; }
services=$(prefix_processes | grep -c 'services\.exe' || true)
[ "$services" -eq 1 ] || fail "two starts leave $services services.exe, not one"
sh tests/wine.sh build/windows --stop || fail "stopping after two starts"
nothing_left "after two starts and a stop"

# --- The wineserver killed as the fixture boots Windows ------------------
# wineboot would wait for it for good: the start must fail within two minutes, leaving nothing.
timeout 180 sh tests/wine.sh build/windows --start >"$work/boot" 2>&1 &
start=$!
SECONDS=0
until pid=$(prefix_processes | awk '/wineboot/ { found = 1 } /wineserver/ { server = $1 } END { if (found) print server }') &&
    [ -n "$pid" ]; do
    [ "$SECONDS" -lt 60 ] || { fail "no wineboot ran within 60 s"; break; }
    sleep 0.05
done
[ -z "$pid" ] || kill -KILL "$pid"
started=$SECONDS
if wait "$start"; then fail "the start passes with its wineserver killed as it boots"; fi
echo "with its wineserver killed as it boots, the start failed in $((SECONDS - started)) s"
[ $((SECONDS - started)) -le 120 ] || fail "with its wineserver killed as it boots, the start took $((SECONDS - started)) s to fail"
nothing_left "after the start whose wineserver was killed as it booted"
unset WINEARCH

# --- The wineserver killed during the tests --------------------------------
server() {
    prefix_processes | awk '$2 ~ /wineserver/ { print $1 }'
}
SECONDS=0
ctest --preset "$preset" >"$work/killed" 2>&1 &
ctest_pid=$!
until grep -q 'wine\.prefix .* Passed' "$work/killed"; do
    [ "$SECONDS" -lt 120 ] || { fail "wine.prefix did not pass within 120 s"; break; }
    sleep 0.1
done
pid=$(server)
[ -n "$pid" ] || fail "no wineserver runs after wine.prefix"
[ -z "$pid" ] || kill -KILL "$pid"
started=$SECONDS
if wait "$ctest_pid"; then
    fail "the run passes with its wineserver killed"
fi
echo "with its wineserver killed, the run failed in $((SECONDS - started)) s"
# A program that loses its server can hang until its test's limit, two minutes.
[ $((SECONDS - started)) -le 150 ] || fail "with its wineserver killed, the run took $((SECONDS - started)) s to fail"
nothing_left "after the run whose wineserver was killed"
passes "the run after one whose wineserver was killed"

[ "$failures" -eq 0 ] && echo "wine_stops: all checks passed"
