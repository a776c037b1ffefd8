#!/bin/sh
# Checks the man page: at every width from 40 to 120 columns, in UTF-8 and in ASCII, groff reads it
# without a warning; it shows the fixed texts whole in their quote marks, and the program's output
# exactly as the program writes it, never hyphenated or broken across lines, nor parted from their
# quote marks; and it shows each error message on one line where it fits, and parted only between
# its words where it does not. A failure names the template's line.
# Usage: man_page_test.sh PAGE SOURCE FACTS PROGRAM FAILING_ALLOCATION_PROGRAM
#   SOURCE the template that PAGE is made from, which a failure names
#   FACTS  what the build says of the program (tests/CMakeLists.txt writes it): its fixed texts,
#          and whether its verdict ends its line
# shellcheck disable=SC1110,SC1111 # the page's own quote marks, “ and ”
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

# where_in_source TEXT KIND: where the template says TEXT, as SOURCE:N, once its escapes are undone;
# or, for a text it does not hold, the lines that hold texts of its KIND: the fixed texts' (those
# with quote marks), the output's (the first example's) or the messages'.
sed -e 's/\\(lq/“/g; s/\\(rq/”/g' -e "s/\\\\(aq/'/g" -e 's/\\%//g; s/\\ / /g; s/\\f[BIRP]//g' "$source" >"$work/source"
where_in_source() {
    text=$(printf '%s' "$1" | sed 's/^“\(.*\)”$/\1/')
    # A fixed text by its quote marks, as .RB sets them apart from it, not where another holds it.
    if [ "$2" = fixed ]; then
        numbers=$(grep -nF -e "“ $text ”" -e "“$text”" "$work/source" | cut -d: -f1 | paste -s -d , -)
    else
        numbers=$(grep -nF -- "$text" "$work/source" | cut -d: -f1 | paste -s -d , -)
    fi
    if [ -z "$numbers" ]; then
        case $2 in
        fixed) numbers=$(grep -n '“' "$work/source" | cut -d: -f1 | paste -s -d , -) ;;
        output) numbers=$(awk '/^\.EE$/ { exit } inside { print NR } /^\.EX$/ { inside = 1 }' "$work/source" | paste -s -d , -) ;;
        *) numbers=$(grep -n 'errore:' "$work/source" | cut -d: -f1 | paste -s -d , -) ;;
        esac
    fi
    echo "$source:$numbers"
}

# The page as man shows it, in plain UTF-8, where a typeset quote would differ from ASCII, and in
# ASCII. groff must not warn at any width. Each text must be on one line of the page; a trailing
# space cannot show there. A message is a tag of its own: it must be on one line where it fits,
# and where it does not, it may go on over the next lines, parted only between its words. One awk
# a width finds the texts that are not shown so.
sed 's/ $//' "$work/texts" | head -n 5 >"$work/whole_texts"
sed 's/ $//' "$work/texts" | tail -n +6 >"$work/messages"
width=40
while [ "$width" -le 120 ]; do
    for charset in utf8 ascii; do
        groff -man -ww -T$charset -P-cbou -rLL="${width}n" "$page" >"$work/$charset" 2>"$work/warnings" ||
            fail "groff fails on the page at $width columns, in $charset"
        # As the template's line, without where on the page it is.
        sed -n "s|^troff: $page:\([0-9]*\): warning[^:]*: \(.*\)|$width $source:\1: \2|p" "$work/warnings" >>"$work/warned"
        sed -n "\|^troff: $page:[0-9]*: warning|!s/^/$width /p" "$work/warnings" >>"$work/warned"
    done
    awk -v width="$width" '
        FILENAME == ARGV[1] { text[++texts] = $0; next }
        FILENAME == ARGV[2] { message[++messages] = $0; next }
        {
            line[++lines] = $0
            indent = $0; sub(/[^ ].*/, "", indent)
            stripped = $0; sub(/^ +/, "", stripped); sub(/ +$/, "", stripped)
            start[lines] = length(joined) + (lines > 1)
            joined = joined (lines > 1 ? " " : "") stripped
            margin[lines] = length(indent)
            size[lines] = length(stripped)
        }
        END {
            for (i = 1; i <= texts; i++) {
                shown = 0
                for (l = 1; l <= lines; l++) if (index(line[l], text[i]) > 0) shown = 1
                if (!shown) print text[i]
            }
            # Each time the page shows a message, it is whole on its line, or parted over lines only
            # where it does not fit on its first.
            for (i = 1; i <= messages; i++) {
                shown = 0
                parted = 0
                from = 0
                while ((at = index(substr(joined, from + 1), message[i])) > 0) {
                    at += from
                    shown++
                    for (l = lines; l > 1 && start[l] >= at; l--) {}
                    column = at - 1 - start[l]
                    if (column + length(message[i]) > size[l] && margin[l] + column + length(message[i]) <= width) parted = 1
                    from = at
                }
                if (!shown || parted) print message[i]
            }
        }' "$work/whole_texts" "$work/messages" "$work/utf8" >"$work/missing"
    sed "s/^/$width /" "$work/missing" >>"$work/not_shown"
    # No line ends in an opening quote mark, hyphenated or not, and none begins with a closing
    # one. In ASCII both are ", told apart by what stands beside them.
    { grep -E '“(‐|-)?$|^[[:space:]]*”' "$work/utf8" || true; } >"$work/parted"
    { grep -E '(^|[[:space:]])"-?$|^[[:space:]]*"([^[:alnum:]]|$)' "$work/ascii" || true; } >>"$work/parted"
    while IFS= read -r line; do
        fail "at $width columns a quote mark is parted from its text: $line"
    done <"$work/parted"
    width=$((width + 1))
done
# each_once FILE: each text of FILE's WIDTH TEXT lines once, with the widths it has, each once.
each_once() {
    awk '{ width = $1; sub(/^[^ ]+ /, "")
           if (!($0 in widths)) order[++texts] = $0
           if (!(($0, width) in seen)) widths[$0] = widths[$0] " " width
           seen[$0, width] = 1 }
         END { for (i = 1; i <= texts; i++) print order[i] "\t" widths[order[i]] }' "$1"
}
at_widths() { if [ "$(echo "$1" | wc -w)" -lt 81 ]; then echo "at$1 columns"; else echo "at any width"; fi; }
if [ -s "$work/warned" ]; then
    each_once "$work/warned" | while IFS="$(printf '\t')" read -r warning widths; do
        echo "FAIL: groff warns $(at_widths "$widths"), in UTF-8 or ASCII: $warning"
    done >>"$work/failed"
fi
if [ -s "$work/not_shown" ]; then
    each_once "$work/not_shown" | while IFS="$(printf '\t')" read -r text widths; do
        case $text in
        "“"*) kind=fixed ;;
        errore:*) kind=message ;;
        *) kind=output ;;
        esac
        echo "FAIL: $(where_in_source "$text" "$kind"): the page does not show whole, $(at_widths "$widths"): $text"
    done >>"$work/failed"
fi
if [ -s "$work/failed" ]; then
    cat "$work/failed"
    failures=$((failures + $(wc -l <"$work/failed")))
fi

[ "$failures" -eq 0 ]
