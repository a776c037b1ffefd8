#!/bin/sh
# Checks what HACKING.md says that a build without GoogleTest leaves out against the two builds'
# own lists of tests: this build's, and one configured beside it as this one is, without GoogleTest.
# Each test that one of them has and the other has not must be named in HACKING.md's sentence that
# begins "Without GoogleTest,", and each name there must be such a test (a * stands for any part).
# Usage: without_googletest_test.sh SOURCE_DIR BUILD_DIR CMAKE CTEST [CMAKE_OPTION...]
set -eu

source_dir=$1
build_dir=$2
cmake=$3
ctest=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE

hacking=$source_dir/HACKING.md
number=$(grep -n '^Without GoogleTest, ' "$hacking" | head -n 1 | cut -d: -f1)
[ -n "$number" ] || { echo "FAIL: $hacking has no sentence that begins \"Without GoogleTest,\""; exit 1; }
# shellcheck disable=SC2016 # markdown's backquotes
sed -n "${number}p" "$hacking" | grep -o '`[^`]*`' | tr -d '`' >"$work/named"

"$cmake" -S "$source_dir" -B "$work/build" -D CMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@" >"$work/configured" 2>&1 ||
    { cat "$work/configured"; echo "FAIL: cannot configure a build without GoogleTest"; exit 1; }
tests_of() { "$ctest" --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort; }
tests_of "$build_dir" >"$work/with"
tests_of "$work/build" >"$work/without"
if [ ! -s "$work/with" ] || [ ! -s "$work/without" ]; then echo "FAIL: ctest lists no tests in one of the builds"; exit 1; fi
LC_ALL=C comm -3 "$work/with" "$work/without" | tr -d '\t' >"$work/differ"
echo "without GoogleTest, left out or added: $(paste -s -d ' ' "$work/differ")"
[ -s "$work/differ" ] || { echo "FAIL: the build without GoogleTest has the same tests as this one"; exit 1; }

# mismatches TESTS NAMES LINE: what is wrong between the tests in the file TESTS (sorted), which only
# one build has, and the names in the file NAMES, from HACKING.md's line LINE: each test that no name
# matches, and each name that matches no test.
mismatches() {
    while IFS= read -r test; do
        while IFS= read -r name; do
            # shellcheck disable=SC2254 # the name is a pattern
            case $test in $name) printf '%s\t%s\n' "$test" "$name" ;; esac
        done <"$2"
    done <"$1" >"$work/matches"
    cut -f1 "$work/matches" | LC_ALL=C sort -u | LC_ALL=C comm -23 "$1" - |
        sed "s/^/HACKING.md:$3: does not name /; s/\$/, which only one of the builds has/"
    LC_ALL=C sort -u "$2" >"$work/names"
    cut -f2 "$work/matches" | LC_ALL=C sort -u | LC_ALL=C comm -23 "$work/names" - |
        sed "s/^/HACKING.md:$3: names /; s/\$/, which both builds have, or neither/"
}
# Its own check, first, on a planted sentence that leaves out one test and names one too many.
printf '%s\n' A.one A.two C >"$work/planted_tests"
printf '%s\n' 'A.*' B >"$work/planted_names"
[ "$(mismatches "$work/planted_tests" "$work/planted_names" 1)" = "HACKING.md:1: does not name C, which only one of the builds has
HACKING.md:1: names B, which both builds have, or neither" ] ||
    { echo "FAIL: the check does not see a planted test left unnamed, and a name of no such test"; exit 1; }

mismatches "$work/differ" "$work/named" "$number" >"$work/mismatches"
sed 's/^/FAIL: /' "$work/mismatches"
[ ! -s "$work/mismatches" ]
