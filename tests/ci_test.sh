#!/usr/bin/env bash
# Checks CI's own machinery, the functions of .ci/run: a step that fails, also where its command
# fails inside logged, a README whose test command cannot be read, a skipped test, a compiler
# warning on standard error, a home folder that the Windows tests wrote into, a step that did not
# run, and a build without GoogleTest where another test fails too, must each end CI's run in
# FAIL; the same steps with nothing wrong must pass. CI's steps must be the ones that HACKING.md
# lists, in its order.
# Usage: ci_test.sh SOURCE_DIR CMAKE CTEST CXX
set -eu -o pipefail

source_dir=$(cd -- "$1" && pwd)
cmake=$2
ctest=$3
cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
add_test(NAME passes COMMAND sh -c "exit 0")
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
# The fixture, before anything relies on it: ctest must see each test as it is meant.
fixture_is() {
    "$ctest" --test-dir "$work/project/build" -R "^$1\$" >"$work/fixture" 2>&1 || true
    grep -q "$2" "$work/fixture" || { cat "$work/fixture"; fail "the fixture's test $1 is not seen as $2"; }
}
fixture_is passes '100% tests passed'
fixture_is fails 'tests failed out of 1'
fixture_is skips '\*\*\*Skipped'
fixture_is googletest_missing 'tests failed out of 1'
# As a build without GoogleTest: one whose only failure is googletest_missing, and one where
# another test fails too.
"$cmake" -S "$work/project" -B "$work/without" -D FAILS=OFF -D SKIPS=OFF >/dev/null
"$cmake" -S "$work/project" -B "$work/without_and_another" -D SKIPS=OFF >/dev/null
# A source file of the checkout, as no_warnings tells them, that warns under -Wall, and one that
# does not.
mkdir "$work/checkout"
printf 'int warns() { int unused = 0; return 1; }\n' >"$work/checkout/warns.cpp"
printf 'int quiet() { return 1; }\n' >"$work/checkout/quiet.cpp"
# A cmake that does nothing, for README.md's test command.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

# ci EXPECTED WHAT STEP...: runs STEP through .ci/run's step and finish, in the checkout and with
# an empty home of its own, as CI does, and wants finish to say EXPECTED: FAIL or passed. It runs
# in a bash of its own: where a status is tested, as here, bash would ignore set -e within.
ci() {
    local expected=$1 what=$2 status=0
    shift 2
    rm -rf "${work:?}/home"
    mkdir "$work/home"
    # shellcheck disable=SC2016 # expanded by that bash
    (cd "$work/checkout" && bash -c '. "$1/.ci/run"; log=$2 home=$3; shift 3; step "$@"; finish' \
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
ci FAIL "a test run that skips a test" logged "$ctest" --test-dir "$work/project/build"
ci passed "a build without warnings" logged "$cxx" -Wall -c "$work/checkout/quiet.cpp" -o "$work/quiet.o"
ci FAIL "a build that warns" logged "$cxx" -Wall -c "$work/checkout/warns.cpp" -o "$work/warns.o"
ci passed "a Windows run that leaves the home alone" in_empty_home leaves_home
ci FAIL "a Windows run that writes a dot-folder into the home" in_empty_home writes_home
ci passed "a build without GoogleTest, failing by googletest_missing alone" googletest_missing_alone "$work/without"
ci FAIL "a build without GoogleTest where another test fails too" googletest_missing_alone "$work/without_and_another"

# A step that did not run fails CI's run, and is named.
status=0
# shellcheck disable=SC2016 # expanded by that bash
bash -c '. "$1/.ci/run"; not_run "a step left out" "its input is not there"; finish' bash "$source_dir" >"$work/said" 2>&1 ||
    status=$?
if [ "$status" -ne 1 ] || ! grep -q '^  a step left out (not run)$' "$work/said"; then
    cat "$work/said"
    fail "a step that did not run: CI ended with status $status, not failing and naming it"
fi

# CI's steps, by their names, in order, as its ci_steps runs them with every input there, are
# those that HACKING.md lists under "Then it runs its steps", each item naming its steps before its
# first colon.
# shellcheck disable=SC2016 # expanded by that bash
bash -c '. "$1/.ci/run"; step() { echo "$1"; passed=yes; }; not_run() { echo "$1"; }; ci_steps' bash "$source_dir" >"$work/steps"
# shellcheck disable=SC2016 # markdown's backquotes
awk '/^Then it runs its steps/ { list = 1; next } list && /^$/ && listed { exit } list && /^- / { listed = 1; print }' \
    "$source_dir/HACKING.md" | sed 's/`: .*/`/; s/;$//; s/\.$//' | grep -o '`[^`]*`' | tr -d '`' >"$work/listed"
[ -s "$work/steps" ] || fail "ci_steps names no step"
diff "$work/listed" "$work/steps" >"$work/steps.diff" ||
    { cat "$work/steps.diff"; fail "CI's steps (>) are not those that HACKING.md lists (<), in its order"; }

[ "$failures" -eq 0 ]
