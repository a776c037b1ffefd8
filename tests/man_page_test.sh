#!/bin/sh
# Checks the man page: groff reads it without a warning, and it shows the program's output and
# its error messages exactly as the program itself writes them.
# Usage: man_page_test.sh PAGE PROGRAM FAILING_ALLOCATION_PROGRAM
set -eu

page=$1
program=$2
failing_allocation=$3

command -v groff >/dev/null 2>&1 || { echo "skipped: groff is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

groff -man -ww -z "$page" 2>"$work/warnings" || fail "groff failed on the page"
[ -s "$work/warnings" ] && fail "groff warns: $(cat "$work/warnings")"

# The page as man shows it, in plain UTF-8, where a typeset quote would differ from ASCII.
groff -man -Tutf8 -P-cbou "$page" >"$work/page"

# What the program writes: its whole output, and each error message. Memory can run out
# only where the program allocates: not at all where the standard library keeps such short
# texts inside the string object (libc++).
"$program" >"$work/texts"
echo >>"$work/texts"
set +e
"$program" 2>>"$work/texts" >/dev/full
allocations=$(CERCATORE_COUNT_ALLOCATIONS=1 "$failing_allocation" 2>&1 >/dev/null)
if [ "$allocations" -gt 0 ]; then
    CERCATORE_FAIL_ALLOCATION=1 "$failing_allocation" 2>>"$work/texts" >/dev/null
    expected_lines=5
else
    echo "the program allocates nothing here: its out-of-memory message is left unchecked"
    expected_lines=4
fi
set -e

# Each line must be on the page (a trailing space cannot show there).
while IFS= read -r line; do
    line=${line% }
    grep -qF "$line" "$work/page" || fail "the page does not show: $line"
done <"$work/texts"
[ "$(wc -l <"$work/texts")" -eq "$expected_lines" ] ||
    fail "expected $expected_lines lines: the output's 3 and a message for each failure"

[ "$failures" -eq 0 ]
