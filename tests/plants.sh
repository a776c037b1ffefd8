#!/usr/bin/env bash
# Proves the tests: breaks a copy of the checkout in each way that tests/plants.txt says, one plant
# at a time, and wants the test that the plant is for to fail, saying what the plant says it must.
# A plant that changes nothing, a test that passes, or one that fails without those words, fails
# this. The copy's own tests must pass first, unplanted, every one of them run. And every test of
# the build, every case of tests/program_test.sh on each platform where it runs, and every kind of
# row must have its plant; the table's own rows, which break the runner's inputs, must each be
# caught as they say.
# Usage: tests/plants.sh KIND   (test or windows: the rows for that preset's build, made in the
#                                copy; packages: the rows of tests/packages.sh, run in the copy)
set -eu -o pipefail
# A CDPATH would have cd print the folder, or go elsewhere.
unset CDPATH

kind=${1-}
case $kind in
test | windows | packages) ;;
*) echo "usage: tests/plants.sh test|windows|packages" >&2; exit 2 ;;
esac
root=$(cd -- "$(dirname -- "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$root/tests/lib.sh"
table=$root/tests/plants.txt
[ -f "$table" ] || { echo "FAIL: there is no $table, the table of plants" >&2; exit 1; }
begin_work

# quietly WHAT COMMAND...: runs COMMAND with its output kept, and shows it only if it fails, which
# ends the run: nothing after it could mean anything.
quietly() {
    local what=$1
    shift
    "$@" >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: $what"; exit 1; }
}

# --- The table ---------------------------------------------------------------
# Its rows, as BUILDS TESTS FILE PLANT WORDS CAUGHT WHY LINE, each field after a unit separator
# (\037), which no field holds: WHY is the comment above the row, and LINE the table's line where
# the row begins.
awk '
    function field(name) { return (name in value) ? value[name] : "" }
    function row() {
        if (!started) return
        if (field("builds") == "" || field("tests") == "" || field("file") == "" || field("plant") == "" || field("says") == "") {
            printf "FAIL: %s:%d: a row needs builds, tests, file, plant and says\n", FILENAME, started > "/dev/stderr"
            bad = 1
        } else {
            printf "%s\037%s\037%s\037%s\037%s\037%s\037%s\037%d\n", field("builds"), field("tests"), field("file"), field("plant"), field("says"), field("caught"), why, started
        }
        started = 0; why = ""; delete value
    }
    /^# ---/ { row(); why = ""; next }
    /^#/ { row(); line = $0; sub(/^# ?/, "", line); why = why (why == "" ? "" : " ") line; next }
    /^[[:space:]]*$/ { row(); why = ""; next }
    /^[a-z]+: / {
        if (!started) started = FNR
        name = $0; sub(/:.*/, "", name)
        text = $0; sub(/^[a-z]+: +/, "", text)
        value[name] = text
        next
    }
    { printf "FAIL: %s:%d: not a field of a row: %s\n", FILENAME, FNR, $0 > "/dev/stderr"; bad = 1 }
    END { row(); exit bad }' "$table" >"$work/rows"
[ -s "$work/rows" ] || { echo "FAIL: $table holds no row"; exit 1; }
# for_this KINDS: the row is for this run.
for_this() { case " $1 " in *" $kind "*) ;; *) return 1 ;; esac; }

# --- The copy ----------------------------------------------------------------
tree=$work/tree
mkdir "$tree"
tree_files "$root" | (cd -- "$root" && tar -cf - -T -) | tar -xf - -C "$tree"
cd "$tree"
if [ "$kind" = packages ]; then
    # tests/packages.sh makes the packages from the last commit of its checkout.
    git_here() { git -c user.name=plants -c user.email=plants@localhost "$@"; }
    quietly "making the copy a git checkout" sh -c 'git init -q && git add -A'
    quietly "committing the copy" git_here commit -q -m "The tree as it is"
else
    quietly "configuring the copy with the $kind preset" cmake --preset "$kind"
    quietly "building the copy with the $kind preset" cmake --build --preset "$kind"
    # Its build folder, as the preset names it; it is built and tested without the preset, as plain
    # ctest runs the same tests, so that a plant on the presets cannot stop the runner.
    build=$(awk -F'"' -v preset="$kind" '$2 == "name" { name = $4 } $2 == "binaryDir" && name == preset { sub(/^\$\{sourceDir\}\//, "", $4); print $4; exit }' CMakePresets.json)
    [ -f "$build/CMakeCache.txt" ] || { echo "FAIL: the $kind preset builds in no folder that plants.sh can find: $build"; exit 1; }
fi

# run_test TESTS: runs the tests (or tests/packages.sh), keeping their output in $work/said and
# their status in $status; sets failed to those of them that failed.
run_test() {
    status=0
    if [ "$1" = tests/packages.sh ]; then
        tests/packages.sh >"$work/said" 2>&1 || status=$?
        failed=$([ "$status" -eq 0 ] || echo tests/packages.sh)
        return
    fi
    local pattern
    # shellcheck disable=SC2016 # the $ is sed's
    pattern=$(echo "$1" | sed 's/[].[\*^$()+?{}|]/\\&/g; s/ /|/g')
    ctest --test-dir "$build" -R "^($pattern)\$" --output-on-failure >"$work/said" 2>&1 || status=$?
    failed=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p' "$work/said")
}

# The copy's tests pass as it is, each of them run: a plant proves nothing against a failing test.
if [ "$kind" = packages ]; then
    run_test tests/packages.sh
else
    status=0
    ctest --test-dir "$build" --output-on-failure >"$work/said" 2>&1 || status=$?
    if grep -q 'tests did not run' "$work/said"; then status=1; fi
fi
if [ "$status" -ne 0 ]; then
    cat "$work/said"
    echo "FAIL: the copy's tests fail, or skip, as it is, above: mend it first"
    exit 1
fi
if [ "$kind" != packages ]; then
    cmake -D CTEST=ctest -D BUILD_DIR="$build" -P tests/ctest_listing.cmake >"$work/listed"
    left_out=$build/tests/left_out.txt
fi

# --- Each plant ----------------------------------------------------------------
# verdict TESTS FILE PLANT WORDS: plants, runs, and says what came of it: "proven", or what is
# wrong: the plant changes nothing, the tree does not build, the test passes, or it fails without
# the words. In WORDS, @LINE@ stands for FILE:N, N being the first line that the plant changed. A
# FILE that is not there is planted as a new file of one empty line, and taken away after.
verdict() {
    local tests=$1 file=$2 plant=$3 words=$4 test line new=
    if [ ! -e "$file" ]; then
        new=yes
        echo >"$file"
    fi
    cp -p "$file" "$work/saved"
    sed "$plant" "$work/saved" >"$file"
    # diff says where the file differs: N, or M,N, then a, c or d, then the planted line.
    line=$(diff "$work/saved" "$file" | sed -n '1s/^[0-9,]*[acd]\([0-9]*\).*/\1/p') || true
    words=${words//@LINE@/$file:$line}
    restore() { if [ -n "$new" ]; then rm -f "$file"; else cp "$work/saved" "$file"; fi; }
    if cmp -s "$work/saved" "$file"; then
        restore
        echo "changes nothing"
        return
    fi
    if [ "$kind" = packages ]; then
        git_here add -A
        git_here commit -q -m "$plant"
    elif ! cmake --build "$build" >"$work/said" 2>&1; then
        restore
        tail -n 20 "$work/said" >&2
        echo "does not build, above"
        return
    fi
    run_test "$tests"
    restore
    if [ "$kind" = packages ]; then
        git_here add -A
        git_here commit -q -m "Without: $plant"
    fi
    for test in $tests; do
        printf '%s\n' "$failed" | grep -qxF -- "$test" || { echo "passes: $test"; return; }
    done
    # CMake wraps its messages: the words are sought with the lines joined, and spaces squeezed.
    tr -s ' \n' '  ' <"$work/said" | grep -qF -- "$(echo "$words" | tr -s ' ')" || { echo "does not say"; return; }
    echo proven
}

planted=0
not_checked=0
while IFS=$'\037' read -r builds tests file plant words caught why number; do
    for_this "$builds" || continue
    where="tests/plants.txt:$number"
    unlisted=
    if [ "$kind" != packages ]; then
        for test in $tests; do
            grep -qxF -- "$test" "$work/listed" || unlisted="$unlisted $test"
        done
    fi
    if [ -n "$unlisted" ]; then
        for test in $unlisted; do
            if reason=$(grep "^$test " "$left_out"); then
                echo "not checked: $where, for $test, which this build leaves out: ${reason#* }"
                not_checked=$((not_checked + 1))
            else
                fail "$where: no test $test in the $kind build"
            fi
        done
        continue
    fi
    result=$(verdict "$tests" "$file" "$plant" "$words")
    planted=$((planted + 1))
    if [ -n "$caught" ]; then
        case $result in
        "$caught"*) echo "caught: $where, which $caught, as it must: $why" ;;
        *) fail "$where: the runner takes a row that $caught for one that is ${result%%,*}: $why" ;;
        esac
    elif [ "$result" = proven ]; then
        echo "proven: $tests, failing with \"$words\": $why"
    else
        [ "$result" != "does not say" ] || cat "$work/said"
        fail "$where: $tests $result (\"$words\"), with $file planted ($plant): $why"
    fi
done <"$work/rows"

# --- What must have a plant ------------------------------------------------------
# has_row TEST KIND: a row of that kind plants for TEST.
has_row() {
    awk -F'\037' -v test="$1" -v kind="$2" 'index(" " $1 " ", " " kind " ") && $6 == "" && index(" " $2 " ", " " test " ") { found = 1 }
        END { exit !found }' "$work/rows"
}
# Every case of the program's checks, on each platform where it runs.
sed -n 's/^#: \([a-z_]*\) *[a-z_]* *\([a-z]*\).*/\1 \2/p' tests/program_test.sh >"$work/cases"
[ -s "$work/cases" ] || fail "tests/program_test.sh lists no case"
while read -r case where; do
    for platform in test windows; do
        case $where.$platform in both.* | posix.test | windows.windows) ;; *) continue ;; esac
        has_row "program.$case" "$platform" || fail "tests/plants.txt: no plant for program.$case in the $platform build"
    done
done <"$work/cases"
if [ "$kind" != packages ]; then
    # Every test of this build but the unit tests of classe (GoogleTest names them after their
    # suites) and the fixture of the Windows runs, whose breaks tests/wine_stops.sh makes.
    grep -E '^[a-z_]+(\.[a-z_]+)?$' "$work/listed" | grep -vxE 'wine\.(start|stop)' >"$work/checks" || true
    while IFS= read -r test; do
        has_row "$test" "$kind" || fail "tests/plants.txt: no plant for $test in the $kind build"
    done <"$work/checks"
fi
# The runner's own rows: a plant that changes nothing, a test that passes, one that fails saying
# other words.
for caught in "changes nothing" "passes" "does not say"; do
    awk -F'\037' -v caught="$caught" -v kind="$kind" 'index(" " $1 " ", " " kind " ") && $6 == caught { found = 1 } END { exit !found }' "$work/rows" ||
        fail "tests/plants.txt: no row of the $kind run that $caught, for the runner to catch"
done

echo "plants, $kind: $planted planted, $not_checked not checked here, $failures failed"
finish
