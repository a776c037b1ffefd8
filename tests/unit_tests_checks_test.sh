#!/bin/sh
# Checks the check of the unit tests' status, tests/unit_tests_test.cmake: on a listing of a stand-in
# unit test that passes by its status alone it must pass, and it must fail, saying why, where the
# stand-in has a pass expression, passes with a filter that matches no case, fails there by wine.sh's
# 125 rather than by its own failure, fails for its own case, or where no unit test is listed; and
# where the stand-in for a case that skips itself passes, is refused by wine.sh, or does not skip.
# Usage: unit_tests_checks_test.sh CMAKE CHECK   (CHECK: tests/unit_tests_test.cmake)
set -eu

cmake=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# listing SCRIPT [PROPERTY]: ctest's listing of one unit test, Stand.in, whose command runs SCRIPT in
# sh with the case's filter as its argument, as GoogleTest's discovery registers it.
listing() {
    printf '%s\n' "$1" >"$work/stand_in"
    property=
    [ -z "${2-}" ] || property=", { \"name\": \"$2\", \"value\": [ \"Passed\" ] }"
    cat <<JSON
{ "kind": "ctestInfo", "version": { "major": 1, "minor": 0 },
  "tests": [ { "name": "Stand.in", "command": [ "sh", "$work/stand_in", "--gtest_filter=Stand.in" ],
               "properties": [ { "name": "TIMEOUT", "value": 60 }$property ] } ] }
JSON
}
# skipping SCRIPT: the stand-in for the program whose one case skips itself, which the check runs
# in place of Stand.in's.
skipping() { printf '%s\n' "$1" >"$work/skips_itself"; }
# checked WHAT EXPECTED: runs the check on the listing in $work/listing; EXPECTED is "passes", or
# the words that its failure must say.
checked() {
    status=0
    "$cmake" -D LISTING="$work/listing" -D SKIPS_ITSELF="$work/skips_itself" -P "$check" >"$work/said" 2>&1 || status=$?
    tr -s ' \n' '  ' <"$work/said" >"$work/said.joined"
    if [ "$2" = passes ]; then
        [ "$status" -eq 0 ] || { cat "$work/said"; fail "$1: the check fails"; }
    elif [ "$status" -eq 0 ]; then
        fail "$1: the check passes"
    elif ! grep -qF -- "$2" "$work/said.joined"; then
        cat "$work/said"
        fail "$1: the check fails, but does not say: $2"
    elif grep -qF "each passing by its exit status alone" "$work/said"; then
        fail "$1: the check fails, but also says that each unit test passes by its status alone"
    fi
}

# Its own failure is 1, as the unit tests' main gives it; wine.sh's is 125.
skipped="echo '[  SKIPPED ] Proof.SkipsItself'"
skipping "$skipped; exit 1"
# shellcheck disable=SC2016 # expanded by that sh
own='test "$1" != --gtest_filter=NoSuchCase || exit 1'
listing "$own" >"$work/listing"
checked "a unit test that passes by its status alone" passes
listing "$own" PASS_REGULAR_EXPRESSION >"$work/listing"
checked "a unit test with a pass expression" "has a pass expression, and ctest ignores its status"
listing 'exit 0' >"$work/listing"
checked "a unit test that passes for no case" "its command passes with a filter that matches no case"
# shellcheck disable=SC2016 # expanded by that sh
listing 'test "$1" != --gtest_filter=NoSuchCase || exit 125' >"$work/listing"
checked "a unit test that wine.sh refuses for no case" "its command fails with 125, not with the program's own failure, 1"
listing 'exit 1' >"$work/listing"
checked "a unit test that fails for its own case" "its command fails with 1"
skipping "$skipped; exit 0"
checked "a unit tests' main that passes a case that skips itself" "the unit tests' main passes a run whose one case skips itself"
skipping "$skipped; exit 125"
checked "a skipping case that wine.sh refuses" "with a case that skips itself, its command fails with 125"
skipping 'exit 1'
checked "a case that fails rather than skip itself" "did not skip its case, so it proves nothing"
skipping "$skipped; exit 1"
sed 's/--gtest_filter=Stand.in/--another-option/' "$work/listing" >"$work/listing.none"
mv "$work/listing.none" "$work/listing"
checked "a listing of no unit test" "lists no unit test"

[ "$failures" -eq 0 ]
