#!/bin/sh
# Checks what the docs say that a build without GoogleTest leaves out against the two builds' own
# lists of tests: this build's, and one configured beside it as this one is, without GoogleTest.
# The claim is the line of a doc that names `googletest_missing`, the test that such a build has
# in place of its unit tests, and the most tests beside. Each test that one of the builds has and the other has not must be
# named there in backquotes, and each test name there must be such a test (a * stands for any
# part).
# Usage: without_googletest_test.sh SOURCE_DIR BUILD_DIR CMAKE CTEST_LISTING CTEST [CMAKE_OPTION...]
#   CTEST_LISTING  tests/ctest_listing.cmake, which lists a build's tests
set -eu

source_dir=$1
build_dir=$2
cmake=$3
listing=$4
ctest=$5
shift 5
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
begin_work

# The claim, as DOC:LINE: of the lines that name `googletest_missing`, the one that names the most
# tests; and its names.
# shellcheck disable=SC2016 # markdown's backquotes
test_names() { grep -o '`[^`]*`' | tr -d '`' | grep -E '^[A-Za-z_/*]+(\.[A-Za-z_/*]+)?$' || true; }
claim=
most=0
for doc in $(docs "$source_dir"); do
    # shellcheck disable=SC2013,SC2016 # one number a word; markdown's backquotes
    for number in $(grep -n '`googletest_missing`' "$source_dir/$doc" | cut -d: -f1); do
        count=$(sed -n "${number}p" "$source_dir/$doc" | test_names | wc -l)
        if [ "$count" -gt "$most" ]; then claim=$doc:$number most=$count; fi
    done
done
[ -n "$claim" ] || { echo "FAIL: HACKING.md:1: no line of the docs names \`googletest_missing\`, and so what a build without GoogleTest leaves out"; exit 1; }
sed -n "${claim#*:}p" "$source_dir/${claim%%:*}" | test_names >"$work/named"

"$cmake" -S "$source_dir" -B "$work/build" -D CMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@" >"$work/configured" 2>&1 ||
    { cat "$work/configured"; echo "FAIL: cannot configure a build without GoogleTest"; exit 1; }
tests_of() {
    "$cmake" -D CTEST="$ctest" -D BUILD_DIR="$1" -P "$listing" >"$work/listed" 2>"$work/errors" ||
        { cat "$work/errors"; echo "FAIL: ctest cannot list the tests of $1"; exit 1; }
    LC_ALL=C sort "$work/listed"
}
tests_of "$build_dir" >"$work/with"
tests_of "$work/build" >"$work/without"
if [ ! -s "$work/with" ] || [ ! -s "$work/without" ]; then echo "FAIL: ctest lists no tests in one of the builds"; exit 1; fi
LC_ALL=C comm -3 "$work/with" "$work/without" | tr -d '\t' >"$work/differ"
echo "without GoogleTest, left out or added: $(paste -s -d ' ' "$work/differ")"
[ -s "$work/differ" ] || { echo "FAIL: the build without GoogleTest has the same tests as this one"; exit 1; }

# Each test that only one build has, and no name matches; and each name that matches no such test.
while IFS= read -r test; do
    while IFS= read -r name; do
        # shellcheck disable=SC2254 # the name is a pattern
        case $test in $name) printf '%s\t%s\n' "$test" "$name" ;; esac
    done <"$work/named"
done <"$work/differ" >"$work/matches"
cut -f1 "$work/matches" | LC_ALL=C sort -u | LC_ALL=C comm -23 "$work/differ" - >"$work/unnamed"
while IFS= read -r test; do
    fail "$claim: does not name $test, which only one of the builds has"
done <"$work/unnamed"
LC_ALL=C sort -u "$work/named" >"$work/names"
cut -f2 "$work/matches" | LC_ALL=C sort -u | LC_ALL=C comm -23 "$work/names" - >"$work/unmatched"
while IFS= read -r name; do
    fail "$claim: names $name, which both builds have, or neither"
done <"$work/unmatched"

finish
