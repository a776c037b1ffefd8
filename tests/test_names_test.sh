#!/bin/sh
# Checks the tests that the docs name against ctest's listing of this build. Each test name that a
# doc or doc template gives in backquotes, lowercase and dotted as the harness's tests are named
# (`program.output`), must be a test that this build has, or one that it leaves out, as
# tests/CMakeLists.txt notes with why. And each test of this build but the unit tests of classe,
# which GoogleTest names after their suites, must be named by a doc, where a maintainer finds what
# it promises: where none does, the failure names the doc that names the most tests.
# Usage: test_names_test.sh SOURCE_DIR CMAKE CTEST_LISTING CTEST BUILD_DIR LEFT_OUT
#   CTEST_LISTING  tests/ctest_listing.cmake, which lists the build's tests
#   LEFT_OUT       the tests that this build leaves out, NAME WHY a line
set -eu

source_dir=$1
cmake=$2
listing=$3
ctest=$4
build_dir=$5
left_out=$6
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
begin_work

"$cmake" -D CTEST="$ctest" -D BUILD_DIR="$build_dir" -P "$listing" >"$work/listed" 2>"$work/errors" ||
    { cat "$work/errors"; echo "FAIL: ctest cannot list the tests of $build_dir"; exit 1; }
[ -s "$work/listed" ] || { echo "FAIL: ctest lists no test in $build_dir"; exit 1; }
[ -f "$left_out" ] || { echo "FAIL: there is no $left_out, which names the tests that this build leaves out"; exit 1; }
grep -E '^[a-z_]+(\.[a-z_]+)?$' "$work/listed" | LC_ALL=C sort -u >"$work/tests"
cut -d ' ' -f 1 "$left_out" | LC_ALL=C sort -u >"$work/left_out"

# Each name in backquotes that begins as a test's does, PREFIX., as DOC:LINE NAME; a name that is
# a file of tests/ is that file.
cat "$work/tests" "$work/left_out" | sed -n 's/^\([a-z_]*\)\..*/\1/p' | sort -u >"$work/prefixes"
docs "$source_dir" >"$work/docs"
[ -s "$work/docs" ] || { echo "FAIL: no docs found in $source_dir"; exit 1; }
# shellcheck disable=SC2016 # markdown's backquotes
while IFS= read -r doc; do
    grep -noE '`[a-z][a-z_]*\.[a-z_]+`' "$source_dir/$doc" | tr -d '`' | while IFS=: read -r number name; do
        grep -qxF "${name%%.*}" "$work/prefixes" || continue
        [ -e "$source_dir/tests/$name" ] || echo "$doc:$number $name"
    done
done <"$work/docs" >"$work/named"

while read -r where name; do
    grep -qxF "$name" "$work/tests" || grep -qxF "$name" "$work/left_out" ||
        fail "$where: names $name, which is no test of this build's, nor one that it leaves out"
done <"$work/named"
# The doc that names the most tests, where one that none names belongs: after the last line there
# that names a test of its kind (its prefix), or at its end.
map=$(cut -d: -f1 "$work/named" | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
map=${map:-HACKING.md}
while IFS= read -r test; do
    while IFS= read -r doc; do
        if grep -qF "\`$test\`" "$source_dir/$doc"; then continue 2; fi
    done <"$work/docs"
    line=$(sed -n "s|^$map:\([0-9]*\) ${test%%.*}\..*|\1|p" "$work/named" | tail -n 1)
    [ -n "$line" ] || line=$(wc -l <"$source_dir/$map")
    fail "$map:$((line + 1)): no doc names $test, a test of this build's"
done <"$work/tests"
echo "$(wc -l <"$work/tests") tests of this build's, each named; $(wc -l <"$work/named") names in the docs, each a test"

finish
