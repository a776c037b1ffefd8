#!/bin/sh
# Checks that tests/wine_stops.sh stops at once, naming what it lacks, when it runs without the
# Windows build, and when it stands without wine.sh beside it, rather than fail on what follows.
# Usage: wine_stops_inputs_test.sh WINE_STOPS
set -eu

wine_stops=$(cd -- "$(dirname -- "$1")" && pwd)/$(basename -- "$1")
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
begin_work

# stops WHAT WORDS COMMAND...: COMMAND fails, with status 2, saying WORDS.
stops() {
    what=$1 words=$2
    shift 2
    status=0
    "$@" >"$work/said" 2>&1 || status=$?
    if [ "$status" -ne 2 ] || ! grep -qF -- "$words" "$work/said"; then
        cat "$work/said"
        fail "wine_stops.sh $what ends with status $status, not 2 saying: $words"
    fi
}
mkdir "$work/empty"
# shellcheck disable=SC2016 # expanded by that sh
stops "without the build" "build/windows holds no build of the tests" \
    sh -c 'cd "$1" && exec bash "$2" windows' sh "$work/empty" "$wine_stops"
cp "$wine_stops" "$work/empty/wine_stops.sh"
stops "without wine.sh beside it" "there is no $work/empty/wine.sh" bash "$work/empty/wine_stops.sh" windows

finish
