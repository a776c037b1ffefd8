#!/usr/bin/env bash
# Checks CI's own machinery, the functions of .ci/run: a step that fails, also where its command
# fails inside logged, a README whose test command cannot be read, a skipped test, a compiler
# warning on standard error, a home folder that the Windows tests wrote into, a step that did not
# run, a build without GoogleTest where another test fails too, and a test that writes over
# ctest's log of its run, must each end CI's run in
# FAIL; the same steps with nothing wrong must pass. Each wrong step is alone in its run, so that
# nothing else fails it. CI's steps must be the ones that the docs list, in its order: the list
# whose items name them, each before its first colon.
# Usage: ci_test.sh SOURCE_DIR CMAKE CTEST CXX
set -eu -o pipefail

source_dir=$(cd -- "$1" && pwd)
cmake=$2
ctest=$3
cxx=$4
# shellcheck source=tests/lib.sh
. "$source_dir/tests/lib.sh"
begin_work

# A project whose tests pass, fail, and skip themselves, as a test does whose tool is missing; and,
# as a build without GoogleTest has it, a googletest_missing that fails by its status, naming the
# package. Configured with FAILS or SKIPS off, it lacks the test that fails or the one that skips.
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.21)
project(steps NONE)
enable_testing()
option(FAILS "with a test that fails" ON)
option(SKIPS "with a test that skips itself" ON)
option(OVERWRITES "with a test that lists the tests, and so writes over ctest's log of the run" OFF)
add_test(NAME passes COMMAND sh -c "exit 0")
if(OVERWRITES)
    add_test(NAME overwrites COMMAND ctest --test-dir ${CMAKE_BINARY_DIR} -N)
endif()
if(FAILS)
    add_test(NAME fails COMMAND sh -c "exit 1")
endif()
if(SKIPS)
    add_test(NAME skips COMMAND sh -c "exit 77")
    set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
endif()
add_test(NAME googletest_missing COMMAND sh -c "echo install libgtest-dev")
set_tests_properties(googletest_missing PROPERTIES WILL_FAIL TRUE)
EOF
"$cmake" -S "$work/project" -B "$work/project/build" >/dev/null
# As a build without GoogleTest: one whose only failure is googletest_missing, and one where
# another test fails too.
"$cmake" -S "$work/project" -B "$work/without" -D FAILS=OFF -D SKIPS=OFF >/dev/null
"$cmake" -S "$work/project" -B "$work/without_and_another" -D SKIPS=OFF >/dev/null
# Runs whose log is kept, and one where a test writes over it.
"$cmake" -S "$work/project" -B "$work/kept" -D FAILS=OFF -D SKIPS=OFF >/dev/null
"$cmake" -S "$work/project" -B "$work/overwritten" -D FAILS=OFF -D SKIPS=OFF -D OVERWRITES=ON >/dev/null
"$ctest" --test-dir "$work/kept" >/dev/null 2>&1 || true
"$ctest" --test-dir "$work/overwritten" >/dev/null 2>&1 || true
# A source file of the checkout, as no_warnings tells them, that warns under -Wall, and one that
# does not.
mkdir "$work/checkout"
printf 'int warns() { int unused = 0; return 1; }\n' >"$work/checkout/warns.cpp"
printf 'int quiet() { return 1; }\n' >"$work/checkout/quiet.cpp"
# A cmake that does nothing, for README.md's test command.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

# ci EXPECTED WHAT STEP...: runs STEP through .ci/run's step and end_run, in the checkout and with
# an empty home of its own, as CI does, and wants end_run to say EXPECTED: FAIL or passed. It runs
# in a bash of its own: where a status is tested, as here, bash would ignore set -e within.
ci() {
    local expected=$1 what=$2 status=0
    shift 2
    rm -rf "${work:?}/home"
    mkdir "$work/home"
    # shellcheck disable=SC2016 # expanded by that bash
    (cd "$work/checkout" && bash -c '. "$1/.ci/run"; log=$2 home=$3; shift 3; step "$@"; end_run' \
        bash "$source_dir" "$work/log" "$work/home" "$what" "$@") >"$work/said" 2>&1 || status=$?
    case $expected.$status in
    FAIL.1) grep -q "^FAIL: the step $what, above" "$work/said" || { cat "$work/said"; fail "$what: CI failed, but not for that step"; } ;;
    passed.0) grep -q '^CI: every step passed$' "$work/said" || { cat "$work/said"; fail "$what: CI does not say that its step passed"; } ;;
    *) cat "$work/said"; fail "$what: CI ended with status $status; expected it to have $expected" ;;
    esac
}
# readme_says COMMAND STEP...: runs STEP with README.md's one command COMMAND, and the cmake above.
readme_says() {
    printf '%s\n' '```sh' "$1" '```' >README.md
    shift
    PATH=$work/bin:$PATH "$@"
}
# A step of several commands, whose last succeeds.
fails_first() { false; true; }
writes_home() { mkdir "$HOME/.wine"; }
leaves_home() { : "$HOME"; }
export work
export -f readme_says fails_first writes_home leaves_home

ci FAIL "a failing command" false
ci FAIL "a command that fails before the last" fails_first
ci FAIL "a test run that fails, its output kept" logged "$ctest" --test-dir "$work/project/build" -R '^fails$'
ci passed "README.md's test command" readme_says 'cmake --preset test && cmake --build --preset test' readme_tests
ci FAIL "a README.md whose test command CI cannot read" readme_says 'cmake --preset=test && cmake --build --preset test' readme_tests
ci passed "a test run that passes" logged "$ctest" --test-dir "$work/project/build" -R passes
ci FAIL "a test run that skips a test" logged "$ctest" --test-dir "$work/project/build" -R '^(passes|skips)$'
ci passed "a build without warnings" logged "$cxx" -Wall -c "$work/checkout/quiet.cpp" -o "$work/quiet.o"
ci FAIL "a build that warns" logged "$cxx" -Wall -c "$work/checkout/warns.cpp" -o "$work/warns.o"
ci passed "a Windows run that leaves the home alone" in_empty_home leaves_home
ci FAIL "a Windows run that writes a dot-folder into the home" in_empty_home writes_home
ci passed "a build without GoogleTest, failing by googletest_missing alone" googletest_missing_alone "$work/without"
ci FAIL "a build without GoogleTest where another test fails too" googletest_missing_alone "$work/without_and_another"
ci passed "a test run whose log is kept" records_kept "$work/kept"
ci FAIL "a test that writes over ctest's log" records_kept "$work/overwritten"

# A step that did not run fails CI's run, and is named.
status=0
# shellcheck disable=SC2016 # expanded by that bash
bash -c '. "$1/.ci/run"; not_run "a step left out" "its input is not there"; end_run' bash "$source_dir" >"$work/said" 2>&1 ||
    status=$?
if [ "$status" -ne 1 ] || ! grep -q '^  a step left out (not run)$' "$work/said"; then
    cat "$work/said"
    fail "a step that did not run: CI ended with status $status, not failing and naming it"
fi

# CI's steps, by their names, in order, as its ci_steps runs them with every input there, are
# those of the list in the docs whose items name them, each item naming its steps before its
# first colon: the list that names the most of them.
# shellcheck disable=SC2016 # expanded by that bash
bash -c '. "$1/.ci/run"; step() { echo "$1"; passed=yes; }; not_run() { echo "$1"; }; ci_steps' bash "$source_dir" >"$work/steps" ||
    fail "CI cannot name its steps"
[ -s "$work/steps" ] || fail "ci_steps names no step"
# Each list item of the docs, as DOC:LINE, and the names it gives before its first colon, and a
# blank line between two lists.
for doc in $(docs "$source_dir"); do
    awk -v doc="$doc" '/^- / { item = $0; sub(/`: .*/, "`", item); sub(/[;.]$/, "", item)
                                names = ""; while (match(item, /`[^`]*`/)) { names = names substr(item, RSTART + 1, RLENGTH - 2) "\t"; item = substr(item, RSTART + RLENGTH) }
                                print doc ":" FNR "\t" names; next }
                       /^  / { next }
                       { print "" }' "$source_dir/$doc"
    echo
done >"$work/items"
# The list that names the most steps.
awk -F'\t' 'NR == FNR { step[$0] = 1; next }
     $0 == "" { if (count > best) { best = count; chosen = list }; list = ""; count = 0; next }
     { for (i = 2; i <= NF; i++) if ($i != "") { list = list $1 "\t" $i "\n"; if ($i in step) count++ } }
     END { if (count > best) chosen = list; printf "%s", chosen }' "$work/steps" "$work/items" >"$work/listed"
if [ ! -s "$work/listed" ]; then
    fail "HACKING.md:1: no list of the docs names CI's steps, as .ci/run names them: $(paste -s -d '|' "$work/steps")"
else
    cut -f2 "$work/listed" >"$work/listed_steps"
    if ! diff "$work/listed_steps" "$work/steps" >"$work/steps.diff"; then
        cat "$work/steps.diff"
        fail "$(head -n 1 "$work/listed" | cut -f1): CI's steps (>) are not those that this list names (<), in its order"
    fi
fi

finish
