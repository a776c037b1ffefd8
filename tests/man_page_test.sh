#!/bin/sh
# Checks the man page: at every width from the narrowest it can have up to 120 columns, in UTF-8
# and in ASCII, groff reads it without a warning; it shows the fixed texts whole in their quote
# marks, and the program's output exactly as the program writes it, never hyphenated or broken
# across lines, nor parted from their quote marks; and it shows each error message on one line
# where it fits, and parted only between its words where it does not. A failure names the
# template's line.
# Usage: man_page_test.sh PAGE SOURCE
#   SOURCE the template that PAGE is made from, which a failure names
# What the page must show is what the tests expect of the program, in tests/expected: its fixed
# texts, its output and its messages.
# shellcheck disable=SC1110,SC1111 # the page's own quote marks, “ and ”
set -eu

page=$1
source=$2
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
expected=$(dirname -- "$0")/expected
command -v groff >/dev/null 2>&1 || skip "groff is not installed (Debian: groff)"
for file in output write_error no_memory texts; do
    [ -s "$expected/$file" ] || { echo "FAIL: there is no $expected/$file, which holds what the program writes"; exit 1; }
done
begin_work

# The texts the page must show whole, on one line each: the fixed texts, each named as a text of
# its own, in its quote marks (one inside the other is no name of it), and the output's lines, a
# trailing space apart, which cannot show on a page. And the messages, each a tag of its own.
sed 's/.*/“&”/' "$expected/texts" >"$work/whole_texts"
sed 's/ *$//' "$expected/output" >>"$work/whole_texts"
messages "$expected" >"$work/messages"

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
# The narrowest width is that of the longest fixed text, in its quote marks, beside man's indent
# of 7 columns: a text that must not break cannot be shown whole on a narrower page, and groff
# warns there that it cannot break the line.
narrowest=$(awk '{ if (length($0) + 2 > longest) longest = length($0) + 2 } END { print longest + 7 }' "$expected/texts")
widest=120
width=$narrowest
while [ "$width" -le "$widest" ]; do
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
at_widths() { if [ "$(echo "$1" | wc -w)" -le $((widest - narrowest)) ]; then echo "at$1 columns"; else echo "at any width"; fi; }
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

finish
