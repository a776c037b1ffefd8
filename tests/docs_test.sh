#!/bin/sh
# Checks what one doc says of the program against what the tests expect it to write, in
# tests/expected: its examples of the output and of runs of the program, byte for byte; the byte
# counts it gives; its error messages; the fixed texts it names; and what it says of the verdict.
# Each check finds what it checks by what it is, never by the words around it:
# - a block that shows the output: in Markdown a ```text block, in the man page an example (.EX)
#   that runs no command, in the users' guide the indented block of its section "What it writes";
# - a block that runs the program: in Markdown a ```console block, in the man page an example
#   whose lines begin with the prompt, "$ "; each command that runs the program must show what
#   that command shows;
# - a count of bytes, "N bytes": the output's on Windows where its sentence names Windows, and
#   else on Linux;
# - a message, "errore: ..."; a fixed text, in double quotes.
# Each failure names the line to mend in the doc's source; where what it looks for is missing, it
# names the lines that hold things of its kind, or else the first.
# Usage: docs_test.sh DOC FILE SOURCE FACTS
#   DOC     how FILE is read: readme (README.md), users_guide (README.txt, as made), man_page (the
#           roff page, as made) or hacking (HACKING.md)
#   SOURCE  the file that FILE is made from, which a maintainer edits (FILE itself, or a template)
#   FACTS   what the build says of itself (tests/CMakeLists.txt writes it): the program's name
set -eu

doc=$1
file=$2
source=$3
facts=$4
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
expected=$(dirname -- "$0")/expected
# A check whose doc is not there says so, and nothing else.
[ -f "$file" ] || { echo "FAIL: there is no $file to check (from $source)"; exit 1; }
for what in output write_error no_memory texts; do
    [ -s "$expected/$what" ] || { echo "FAIL: there is no $expected/$what, which holds what the program writes"; exit 1; }
done
name=$(sed -n 's/^name //p' "$facts")
[ -n "$name" ] || { echo "FAIL: $facts does not name the program"; exit 1; }
begin_work

# --- The doc as read, line for line ---------------------------------------------
# The text that a reader sees, each line where it stands in FILE: the guide without its CR, the
# page with its escapes undone.
read=$work/read
case $doc in
readme | hacking) cp "$file" "$read" ;;
users_guide) tr -d '\r' <"$file" >"$read" ;;
man_page)
    sed -e "s/\\\\(aq/'/g" -e 's/\\(lq/"/g; s/\\(rq/"/g' -e 's/\\f[BIRP]//g' -e 's/\\ / /g' -e 's/\\%//g' \
        -e 's/\\-/-/g' -e 's/\\e/\\/g' "$file" >"$read"
    ;;
*)
    echo "unknown doc: $doc" >&2
    exit 2
    ;;
esac
# at LINE: where line LINE of FILE stands in its source, as SOURCE:NUMBER. In a doc made from a
# template, that is the template's one line with the same text, where there is one.
at() {
    if [ "$file" = "$source" ]; then echo "$source:$1"; return; fi
    text=$(sed -n "$1p" "$file" | tr -d '\r')
    numbers=$(grep -nxF -- "$text" "$source" | cut -d: -f1 || true)
    if [ -n "$text" ] && [ "$(echo "$numbers" | wc -w)" -eq 1 ]; then
        echo "$source:$numbers"
    elif [ "$(wc -l <"$file")" -eq "$(wc -l <"$source")" ]; then
        # Made line for line.
        echo "$source:$1"
    else
        echo "$source, made as line $1 of $file"
    fi
}
# lines_of PATTERN [PATTERN]: where the lines of FILE that PATTERN (grep's) matches stand in the
# source; where none does, those that the second PATTERN matches; or else the source's first line.
lines_of() {
    numbers=$(grep -n -- "$1" "$read" | cut -d: -f1 || true)
    [ -n "$numbers" ] || [ -z "${2-}" ] || numbers=$(grep -n -- "$2" "$read" | cut -d: -f1 || true)
    [ -n "$numbers" ] || { echo "$source:1"; return; }
    for number in $numbers; do at "$number"; done |
        awk -F: '{ if (NF == 2 && $1 == last) printf ",%s", $2; else printf "%s%s", (NR > 1 ? ", " : ""), $0; last = $1 } END { print "" }'
}

# --- What the program writes -------------------------------------------------
output=$expected/output
linux_bytes=$(wc -c <"$output")
windows_bytes=$((linux_bytes + $(wc -l <"$output")))
echo "the output: $linux_bytes bytes on Linux, $windows_bytes on Windows"
ends_line() { [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ]; }
# The verdict: what the program writes last, without its line end and the spaces that end it.
verdict=$(tail -n 1 "$output" | sed 's/ *$//')
last_byte=$(tail -c 1 "$output" | od -An -tx1 | tr -d ' ')

# --- Examples of the output, and of runs -------------------------------------
# The blocks that show the output or run the program, as files $work/block.N, each with
# $work/block.N.at: its kind (output or session) and the line of FILE where its text begins.
case $doc in
readme | hacking)
    code_lines "$read" | awk -F: -v dir="$work" '
        $1 != "text" && $1 != "console" { next }
        { line = $0; sub(/^[^:]*:[0-9]*:/, "", line) }
        $2 != last + 1 {
            n++
            print ($1 == "text" ? "output" : "session"), $2 > (dir "/block." n ".at")
            indent = line
            sub(/[^ ].*/, "", indent)
        }
        # Without the indent of a block inside a list.
        { if (substr(line, 1, length(indent)) == indent) line = substr(line, length(indent) + 1)
          print line > (dir "/block." n); last = $2 }'
    ;;
users_guide)
    awk -v dir="$work" '
        /^-+$/ && NR > 1 { section = previous }
        section == "What it writes" && /^    / && !done { sub(/^    /, ""); if (!n) { n = 1; print "output", NR > (dir "/block.1.at") } print > (dir "/block.1"); inside = 1; previous = $0; next }
        inside { done = 1 }
        { previous = $0 }' "$read"
    [ -f "$work/block.1" ] ||
        fail "$source:1: no indented block in a section \"What it writes\", which must show the program's output"
    ;;
man_page)
    awk -v dir="$work" '
        /^\.EE$/ { inside = 0; next }
        inside { if (!started) { started = 1; print (/^\$ / ? "session" : "output"), NR > (dir "/block." n ".at") } print > (dir "/block." n); next }
        /^\.EX$/ { n++; inside = 1; started = 0 }' "$read"
    ;;
esac
blocks=$(find "$work" -name 'block.*.at' | wc -l)

# first_difference A B: the first line where files A and B differ, counted from 1.
first_difference() {
    awk 'NR == FNR { line[FNR] = $0; lines = FNR; next }
         { if (FNR > lines || line[FNR] != $0) { print FNR; found = 1; exit } }
         END { if (!found) print (FNR < lines ? FNR + 1 : lines + 1) }' "$1" "$2"
}
# shows WHAT BLOCK START EXPECTED [PROMPT]: the lines in file BLOCK, which begin at line START of
# FILE, show the bytes in file EXPECTED, its last line end not shown, or, with PROMPT, followed by
# the shell's next prompt, "$", as a terminal shows it.
shows() {
    awk '{ if (NR > 1) printf "\n"; printf "%s", $0 }' "$2" >"$work/shown"
    if ends_line "$4"; then head -c -1 "$4" >"$work/without_end"; else cp "$4" "$work/without_end"; fi
    cmp -s "$work/shown" "$work/without_end" && return 0
    if [ -n "${5-}" ]; then
        { cat "$4"; printf '$'; } >"$work/with_prompt"
        cmp -s "$work/shown" "$work/with_prompt" && return 0
    fi
    { cat "$work/without_end"; echo; } >"$work/expected_lines"
    fail "$(at $(($3 + $(first_difference "$2" "$work/expected_lines") - 1))): $1 is not what the program writes (< shown, > written):"
    od -c "$work/shown" >"$work/shown.od"
    od -c "$work/without_end" >"$work/expected.od"
    diff "$work/shown.od" "$work/expected.od" || true
}
# trace: strace's trace of a run, -qq -e trace=write,close, as it prints it: each write with its
# first 32 bytes, then the close of standard output. It is compared with its spaces squeezed, as
# strace lines up the results.
trace() {
    awk -v ended="$(ends_line "$output" && echo yes)" '
        function escaped(text,    out, i, c) {
            for (i = 1; i <= length(text); i++) {
                c = substr(text, i, 1)
                if (c == "\n") c = "\\n"; else if (c == "\t") c = "\\t"; else if (c == "\"" || c == "\\") c = "\\" c
                out = out c
            }
            return out
        }
        { text[NR] = $0 }
        END {
            for (i = 1; i <= NR; i++) {
                piece = text[i] (i < NR || ended == "yes" ? "\n" : "")
                bytes = length(piece)
                shown = "\"" escaped(substr(piece, 1, 32)) "\"" (bytes > 32 ? "..." : "")
                printf "write(1, %s, %d) = %d\n", shown, bytes, bytes
            }
            print "close(1) = 0"
        }' "$output"
}
# shown_by COMMAND: what the program's COMMAND, as a doc runs it, shows in $work/command, and
# whether it is followed by the next prompt; fails for a command that runs the program in another
# way, and returns 2 for one that does not run it.
shown_by() {
    command=$(echo "$1" | tr -s ' ')
    prompt=
    squeeze=
    for program in "build/release/$name" "$name"; do
        case $command in
        "$program")
            cp "$output" "$work/command"
            prompt=yes
            return 0
            ;;
        "$program | wc -c")
            echo "$linux_bytes" >"$work/command"
            return 0
            ;;
        "$program >/dev/full; echo \$?")
            { cat "$expected/write_error"; echo 1; } >"$work/command"
            return 0
            ;;
        "strace -qq -e trace=write,close $program >/dev/null")
            trace >"$work/command"
            squeeze=yes
            return 0
            ;;
        esac
    done
    case " $command " in
    *" build/release/$name "* | *" $name "*) return 1 ;;
    *) return 2 ;;
    esac
}
# session BLOCK START: each command in the block, on a line after the prompt, shows what it
# shows, in the lines after it.
session() {
    awk -v dir="$work" '/^\$ / { n++; print NR > (dir "/command." n ".at"); sub(/^\$ /, ""); print > (dir "/command." n); next }
        n { print > (dir "/command." n ".shown") }' "$1"
    for at_file in "$work"/command.*.at; do
        [ -f "$at_file" ] || break
        in_block=$(cat "$at_file")
        command_file=${at_file%.at}
        [ -f "$command_file.shown" ] || : >"$command_file.shown"
        status=0
        shown_by "$(cat "$command_file")" || status=$?
        line=$(($2 + in_block - 1))
        case $status in
        0)
            if [ "$squeeze" = yes ]; then
                tr -s ' ' <"$command_file.shown" >"$command_file.squeezed"
                tr -s ' ' <"$work/command" >"$work/command.squeezed"
                shows "the run of \"$command\"" "$command_file.squeezed" $((line + 1)) "$work/command.squeezed"
            else
                shows "the run of \"$command\"" "$command_file.shown" $((line + 1)) "$work/command" $prompt
            fi
            ;;
        1) fail "$(at "$line"): cannot tell what this run of the program shows: $command" ;;
        esac
        rm -f "$command_file" "$command_file".*
    done
}
block=1
while [ "$block" -le "$blocks" ]; do
    read -r kind start <"$work/block.$block.at"
    case $kind in
    output) shows "the example of the output" "$work/block.$block" "$start" "$output" ;;
    session) session "$work/block.$block" "$start" ;;
    esac
    block=$((block + 1))
done
case $doc in
readme | man_page)
    grep -qx 'output [0-9]*' "$work"/block.*.at 2>/dev/null ||
        fail "$source:1: no block shows the program's output (in Markdown a \`\`\`text block, in the page an example that runs no command)"
    ;;
hacking)
    grep -qx 'session [0-9]*' "$work"/block.*.at 2>/dev/null ||
        fail "$source:1: no \`\`\`console block shows a run of the program"
    ;;
esac

# --- What the prose says -------------------------------------------------------
# Each count of bytes, as LINE COUNT WINDOWS: the line it is on, and whether its sentence names
# Windows. Code blocks and roff's requests are not prose.
prose_lines "$read" | awk '/^\./ { next }
     function flush(    i, windows) {
         windows = 0
         for (i = 1; i <= n; i++) if (word[i] ~ /Windows/) windows = 1
         for (i = 1; i < n; i++) if (word[i] ~ /^[0-9]+$/ && word[i + 1] ~ /^bytes([,.;:)]|$)/) print at[i], word[i], windows
         n = 0
     }
     NF == 0 { flush(); next }
     { for (f = 1; f <= NF; f++) { word[++n] = $f; at[n] = FNR; if ($f ~ /[.!?]$/) flush() } }
     END { flush() }' >"$work/counts"
while read -r number count windows; do
    if [ "$windows" = 1 ]; then real=$windows_bytes where="on Windows"; else real=$linux_bytes where="on Linux"; fi
    [ "$count" = "$real" ] || fail "$(at "$number"): $count bytes, but the output is $real bytes $where"
done <"$work/counts"

# The messages that the doc gives are the program's, no more, no fewer.
messages_in() { LC_ALL=C grep -ao 'errore: [[:alpha:] ]*' "$1" | sed 's/ *$//' | LC_ALL=C sort -u; }
messages "$expected" >"$work/expected_messages"
messages_in "$work/expected_messages" >"$work/messages"
if [ "$doc" != hacking ]; then
    messages_in "$read" >"$work/given" || true
    LC_ALL=C comm -13 "$work/messages" "$work/given" | while IFS= read -r message; do
        # shellcheck disable=SC2013 # one number a word
        for number in $(grep -nF -- "$message" "$read" | cut -d: -f1); do
            echo "$(at "$number"): gives \"$message\", which the program does not write"
        done
    done >"$work/wrong"
    LC_ALL=C comm -23 "$work/messages" "$work/given" | while IFS= read -r message; do
        echo "$(lines_of 'errore: '): does not give \"$message\", which the program writes"
    done >>"$work/wrong"
    while IFS= read -r wrong; do fail "$wrong"; done <"$work/wrong"
fi

# quotes TEXT WHAT: the doc holds TEXT in double quotes; else the lines that quote a text that
# begins as it does are named, or else those that quote any.
quotes() {
    grep -qF "\"$1\"" "$read" ||
        fail "$(lines_of "\"${1%% *}" '"[^"]*"'): does not name $2 \"$1\", in double quotes"
}
case $doc in
readme | users_guide)
    while IFS= read -r text; do quotes "$text" "the fixed text"; done <"$expected/texts"
    ;;
esac
# What it says of the verdict's end is so.
if grep -qE 'verdict ends (in|with) a space' "$read" && [ "$last_byte" != 20 ]; then
    fail "$(lines_of 'verdict ends .*space'): says that the verdict ends in a space; it does not"
fi
if grep -qE 'verdict ends .*no line end' "$read" && [ "$last_byte" = 0a ]; then
    fail "$(lines_of 'verdict ends .*no line end'): says that the verdict has no line end; it has"
fi

# --- What each kind of doc holds besides -------------------------------------
case $doc in
users_guide)
    # It tells what the verdict means, quoting it.
    quotes "$verdict" "the verdict"
    # Its lines keep to guide_width columns, as a terminal of 80 shows them with a margin.
    guide_width=77
    # shellcheck disable=SC2013 # one number a word
    for number in $(awk -v width="$guide_width" 'length($0) > width { print FNR }' "$read"); do
        fail "$(at "$number"): the line is wider than $guide_width columns"
    done
    # Its first line names the program and its version, as project() does.
    [ "$(head -n 1 "$read")" = "$name $(sed -n 's/^version //p' "$facts")" ] ||
        fail "$(at 1): the first line is not \"$name $(sed -n 's/^version //p' "$facts")\""
    ;;
man_page)
    # It names the program as project() does: in its title, in capitals, its NAME and its SYNOPSIS.
    title=$(echo "$name" | tr '[:lower:]' '[:upper:]')
    line_of() { number=$(grep -n -- "$1" "$read" | head -n 1 | cut -d: -f1); echo "${number:-1}"; }
    awk -v title="$title" '/^\.TH / { exit !($2 == title) }' "$read" ||
        fail "$(at "$(line_of '^\.TH ')"): the page's title is not $title, the program's name"
    named_line() { awk -v section="$1" '$0 == ".SH " section { getline; print; exit }' "$read"; }
    case $(named_line NAME) in "$name - "*) ;; *) fail "$(at $(($(line_of '^\.SH NAME$') + 1))): the page's NAME is not $name" ;; esac
    [ "$(named_line SYNOPSIS)" = ".B $name" ] ||
        fail "$(at $(($(line_of '^\.SH SYNOPSIS$') + 1))): the page's SYNOPSIS is not $name"
    ;;
esac

finish
