#!/bin/sh
# Checks the man page: groff reads it without a warning, and at every width from 40 to 120
# columns it shows the fixed texts whole in their quote marks, and the program's output and its
# error messages whole, exactly as the program writes them: never hyphenated or broken across
# lines, nor parted from their quote marks, in UTF-8 or in ASCII.
# Usage: man_page_test.sh PAGE SOURCE FACTS PROGRAM FAILING_ALLOCATION_PROGRAM
#   SOURCE the template that PAGE is made from, which a failure names
#   FACTS  what the build says of the program (tests/CMakeLists.txt writes it): its fixed texts,
#          and whether its verdict ends its line
set -eu

page=$1
source=$2
facts=$3
program=$4
failing_allocation=$5

command -v groff >/dev/null 2>&1 || { echo "skipped: groff is not installed (Debian: groff)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

groff -man -ww -z "$page" 2>"$work/warnings" || fail "groff failed on the page"
[ -s "$work/warnings" ] && fail "groff warns: $(cat "$work/warnings")"

# The texts the page must show: the two fixed texts, the program's whole output, and each
# error message. Memory can run out only where the program allocates: not at all where the
# standard library keeps such short texts inside the string object (libc++).
# Each fixed text is named as a text of its own, in its quote marks: one inside the other is no
# name of it.
sed -n 's/^prima \(.*\)/“\1”/p; s/^seconda \(.*\)/“\1”/p' "$facts" >"$work/texts"
[ "$(wc -l <"$work/texts")" -eq 2 ] || fail "no fixed texts in $facts"
"$program" >>"$work/texts"
[ "$(sed -n 's/^verdict_line_end //p' "$facts")" = yes ] || echo >>"$work/texts"
set +e
"$program" 2>>"$work/texts" >/dev/full
# The test build says how many allocations it made, then more.
allocations=$(CERCATORE_COUNT_ALLOCATIONS=1 "$failing_allocation" 2>&1 >/dev/null)
allocations=${allocations%% *}
if [ "$allocations" -gt 0 ]; then
    CERCATORE_FAIL_ALLOCATION=1 "$failing_allocation" 2>>"$work/texts" >/dev/null
    expected_lines=7
else
    echo "the program allocates nothing here: its out-of-memory message is left unchecked"
    expected_lines=6
fi
set -e
[ "$(wc -l <"$work/texts")" -eq "$expected_lines" ] ||
    fail "expected $expected_lines texts: 2 fixed ones, the output's 3 lines and a message for each failure"

# The page as man shows it, in plain UTF-8, where a typeset quote would differ from ASCII. Each
# text must be on one line of the page; a trailing space cannot show there. One awk a width
# finds the texts that are not.
sed 's/ $//' "$work/texts" >"$work/shown_texts"
width=40
while [ "$width" -le 120 ]; do
    groff -man -Tutf8 -P-cbou -rLL="${width}n" "$page" >"$work/page" 2>/dev/null
    awk 'NR == FNR { text[NR] = $0; texts = NR; next }
         { for (i = 1; i <= texts; i++) if (index($0, text[i]) > 0) shown[i] = 1 }
         END { for (i = 1; i <= texts; i++) if (!shown[i]) print text[i] }' "$work/shown_texts" "$work/page" >"$work/missing"
    sed "s/^/$width /" "$work/missing" >>"$work/not_shown"
    # No line ends in an opening quote mark, hyphenated or not, and none begins with a closing
    # one. In ASCII both are ", told apart by what stands beside them.
    groff -man -Tascii -P-cbou -rLL="${width}n" "$page" >"$work/ascii" 2>/dev/null
    { grep -E '“(‐|-)?$|^[[:space:]]*”' "$work/page" || true; } >"$work/parted"
    { grep -E '(^|[[:space:]])"-?$|^[[:space:]]*"([^[:alnum:]]|$)' "$work/ascii" || true; } >>"$work/parted"
    while IFS= read -r line; do
        fail "at $width columns a quote mark is parted from its text: $line"
    done <"$work/parted"
    width=$((width + 1))
done
# Each text once, with the widths it is not shown whole at.
if [ -s "$work/not_shown" ]; then
    awk '{ width = $1; sub(/^[0-9]+ /, ""); if (!($0 in widths)) order[++texts] = $0; widths[$0] = widths[$0] " " width }
         END { for (i = 1; i <= texts; i++) print order[i] "\t" widths[order[i]] }' "$work/not_shown" >"$work/texts_not_shown"
    while IFS="$(printf '\t')" read -r text widths; do
        if [ "$(echo "$widths" | wc -w)" -lt 81 ]; then where="at$widths columns"; else where="at any width"; fi
        fail "$source: the page does not show whole, $where: $text"
    done <"$work/texts_not_shown"
fi

[ "$failures" -eq 0 ]
