#!/bin/sh
# Checks the check of the unit tests' status, tests/unit_tests_test.cmake: on a listing of a stand-in
# unit test that passes by its status alone it must pass, and it must fail, saying why, where the
# stand-in has a pass expression, passes with a filter that matches no case, fails there by wine.sh's
# 125 rather than by its own failure, fails for its own case, or where no unit test is listed.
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
    property=
    [ -z "${2-}" ] || property=", { \"name\": \"$2\", \"value\": [ \"Passed\" ] }"
    cat <<JSON
{ "kind": "ctestInfo", "version": { "major": 1, "minor": 0 },
  "tests": [ { "name": "Stand.in", "command": [ "sh", "-c", "$(printf '%s' "$1" | sed 's/"/\\"/g')", "sh", "--gtest_filter=Stand.in" ],
               "properties": [ { "name": "TIMEOUT", "value": 60 }$property ] } ] }
JSON
}
# checked WHAT EXPECTED: runs the check on the listing in $work/listing; EXPECTED is "passes", or
# the words that its failure must say.
checked() {
    status=0
    "$cmake" -D LISTING="$work/listing" -P "$check" >"$work/said" 2>&1 || status=$?
    tr -s ' \n' '  ' <"$work/said" >"$work/said.joined"
    if [ "$2" = passes ]; then
        [ "$status" -eq 0 ] || { cat "$work/said"; fail "$1: the check fails"; }
    elif [ "$status" -eq 0 ]; then
        fail "$1: the check passes"
    elif ! grep -qF -- "$2" "$work/said.joined"; then
        cat "$work/said"
        fail "$1: the check fails, but does not say: $2"
    fi
}

# Its own failure is 1, as the unit tests' main gives it; wine.sh's is 125. (A ; would part the
# command's words, as CMake reads them.)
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
sed 's/--gtest_filter=Stand.in/--another-option/' "$work/listing" >"$work/listing.none"
mv "$work/listing.none" "$work/listing"
checked "a listing of no unit test" "lists no unit test"

[ "$failures" -eq 0 ]
