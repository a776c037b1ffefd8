#!/bin/sh
# Checks what one doc says of the program against the program: its examples of the output, byte
# for byte; the byte counts it gives; its error messages; the fixed texts it names, as the source
# holds them; what it says of the verdict; and HACKING.md's trace of the program's calls. Each doc
# is read in its own form, and each failure names the line to mend in the doc's source.
# Usage: docs_test.sh PLATFORM DOC FILE SOURCE FACTS COMMAND...
#   PLATFORM  posix or windows (the target's line end)
#   DOC       readme (FILE is README.md), users_guide (README.txt), man_page (the roff page) or
#             hacking (HACKING.md)
#   SOURCE    the file that FILE is made from, which a maintainer edits (FILE itself, or a template)
#   FACTS     what the build says of the program (tests/CMakeLists.txt writes it): its fixed texts
#             and whether its verdict ends its line
#   COMMAND   runs the program, possibly through an emulator such as wine
# Exits 77 (skipped) when a tool that the doc's example runs is missing.
set -eu

platform=$1
doc=$2
file=$3
source=$4
facts=$5
shift 5

# A check whose doc is not there says so, and nothing else.
[ -f "$file" ] || { echo "FAIL: there is no $file to check (from $source)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The doc as it is read, line for line: FILE, or what is made of it below.
as_read=$file
# at LINE: where line LINE of the doc as read stands in its source, as SOURCE:NUMBER. In a doc made
# from a template, that is the template's one line with the same text, where there is one.
at() {
    if [ "$file" = "$source" ]; then echo "$source:$1"; return; fi
    text=$(sed -n "$1p" "$as_read")
    numbers=$(grep -nxF -- "$text" "$source" | cut -d: -f1 || true)
    if [ -n "$text" ] && [ "$(echo "$numbers" | wc -w)" -eq 1 ]; then
        echo "$source:$numbers"
    elif [ "$(wc -l <"$as_read")" -eq "$(wc -l <"$source")" ]; then
        # Made line for line.
        echo "$source:$1"
    else
        echo "$source, made as line $1 of $file"
    fi
}
# lines_of PATTERN: the lines of the source that match PATTERN (grep's), as SOURCE:N,M,...
lines_of() { echo "$source:$(grep -n -- "$1" "$source" | cut -d: -f1 | paste -s -d , -)"; }

# The output here, and its byte counts on Linux and on Windows, where each line end is CR LF.
"$@" >"$work/output"
tr -d '\r' <"$work/output" >"$work/output.lf"
linux_bytes=$(wc -c <"$work/output.lf")
windows_bytes=$((linux_bytes + $(wc -l <"$work/output.lf")))
echo "the output: $linux_bytes bytes on Linux, $windows_bytes on Windows"

# The fixed texts, as the source holds them, whether the verdict ends its line, and the verdict:
# the output's last line, without the spaces that end it.
fact() { sed -n "s/^$1 //p" "$facts"; }
name=$(fact name)
prima=$(fact prima)
seconda=$(fact seconda)
verdict_line_end=$(fact verdict_line_end)
if [ -z "$name" ] || [ -z "$prima" ] || [ -z "$seconda" ] || [ -z "$verdict_line_end" ]; then fail "no name and fixed texts in $facts"; fi
verdict=$(tail -n 1 "$work/output.lf" | sed 's/ *$//')
last_byte=$(tail -c 1 "$work/output.lf" | od -An -tx1 | tr -d ' ')

# as_output: the lines of standard input as the program would write them, each ended by the
# target's line end, but for the verdict where it has none.
as_output() {
    awk -v platform="$platform" -v last="$verdict_line_end" 'BEGIN { end = platform == "windows" ? "\r\n" : "\n" }
        { if (NR > 1) printf "%s", end; printf "%s", $0 }
        END { if (NR > 0 && last == "yes") printf "%s", end }'
}

# shows WHAT LINE EXAMPLE EXPECTED: the lines in file EXAMPLE, which begins at line LINE of the doc
# as read, are the bytes in file EXPECTED.
shows() {
    as_output <"$3" >"$work/shown"
    cmp -s "$work/shown" "$4" && return 0
    fail "$(at "$2"): $1 is not what the program writes (< shown, > written):"
    od -c "$work/shown" >"$work/shown.od"
    od -c "$4" >"$work/written.od"
    diff "$work/shown.od" "$work/written.od" || true
}
# line_after PATTERN: the number of the first line of the doc as read after the one that PATTERN
# (awk's) matches.
line_after() { awk -v pattern="$1" '$0 ~ pattern { print NR + 1; exit }' "$as_read"; }

# The program's error messages, as the program itself holds them. It is COMMAND's last word.
for program; do :; done
LC_ALL=C grep -ao 'errore: [[:alpha:] ]*' "$program" | sed 's/ *$//' | LC_ALL=C sort -u >"$work/messages"
[ -s "$work/messages" ] || fail "no error message found in $program"
# gives_messages WHAT: the messages that the doc as read gives are the program's, no more, no less:
# each line that gives another is named, and for a message that none gives, the lines that give
# messages.
gives_messages() {
    LC_ALL=C grep -o 'errore: [[:alpha:] ]*' "$as_read" | sed 's/ *$//' | LC_ALL=C sort -u >"$work/given"
    LC_ALL=C comm -13 "$work/messages" "$work/given" >"$work/others"
    while IFS= read -r message; do
        # shellcheck disable=SC2013 # one number a word
        for number in $(grep -nF -- "$message" "$as_read" | cut -d: -f1); do
            fail "$(at "$number"): $1 gives \"$message\", which the program does not write"
        done
    done <"$work/others"
    LC_ALL=C comm -23 "$work/messages" "$work/given" >"$work/missing"
    while IFS= read -r message; do
        fail "$(lines_of 'errore: '): $1 does not give \"$message\", which the program writes"
    done <"$work/missing"
}

# counts WHAT PATTERN REAL: the first line of the doc as read that PATTERN matches, a sed
# expression whose one group is a byte count, states REAL.
counts() {
    number=$(sed -n "/$2/=" "$as_read" | head -n 1)
    if [ -z "$number" ]; then
        fail "$(lines_of bytes): $1: no line says it as $2; the output is $3 bytes"
        return
    fi
    stated=$(sed -n "${number}s/$2/\\1/p" "$as_read")
    [ "$stated" = "$3" ] || fail "$(at "$number"): $1: $stated, but the output is $3 bytes"
}

# names_texts WHAT: the doc as read names both fixed texts, each in double quotes.
names_texts() {
    for text in "$prima" "$seconda"; do
        grep -qF "\"$text\"" "$as_read" ||
            fail "$(lines_of '"[^"]*" and "[^"]*"'): $1 does not name the fixed text \"$text\", which src/main.cpp holds"
    done
}
# tells_the_end WHAT: what the doc as read says of the verdict's end is so.
tells_the_end() {
    if grep -qE 'verdict ends (in|with) a space' "$as_read" && [ "$last_byte" != 20 ]; then
        fail "$(lines_of 'verdict ends .*space'): $1 says that the verdict ends in a space; it does not"
    fi
    if grep -qE 'verdict ends .*no line end' "$as_read" && [ "$last_byte" = 0a ]; then
        fail "$(lines_of 'verdict ends .*no line end'): $1 says that the verdict has no line end; it has"
    fi
}

case $doc in
readme)
    # The first fenced block after the sentence that introduces it.
    awk '/^Its whole standard output/ { found = 1 }
         found && /^```/ { if (inside) exit; inside = 1; next }
         inside' "$file" >"$work/example"
    shows "README.md's output" "$(awk '/^Its whole standard output/ { found = 1 } found && /^```/ { print NR + 1; exit }' "$file")" \
        "$work/example" "$work/output"
    counts "README.md, on Linux" '^The output is \([0-9]*\) bytes on Linux:$' "$linux_bytes"
    # wc -c's count, on the line after the command.
    number=$(line_after "^\\$ build/release/$name \\| wc -c\$")
    if [ -z "$number" ]; then
        fail "$(lines_of 'wc -c'): README.md runs no \"build/release/$name | wc -c\", the program as the build names it"
    elif [ "$(sed -n "${number}p" "$file")" != "$linux_bytes" ]; then
        fail "$(at "$number"): README.md's wc -c: $(sed -n "${number}p" "$file"), but the output is $linux_bytes bytes"
    fi
    counts "README.md, on Windows" '^On Windows it is \([0-9]*\) bytes, .*' "$windows_bytes"
    gives_messages "README.md"
    names_texts "README.md"
    tells_the_end "README.md"
    ;;
users_guide)
    # The block indented by four spaces after the sentence that introduces it.
    as_read=$work/guide
    tr -d '\r' <"$file" >"$as_read"
    awk '/^It writes these two report lines/ { found = 1; next }
         found && /^    / { sub(/^    /, ""); print; inside = 1; next }
         inside { exit }' "$as_read" >"$work/example"
    shows "README.txt's output" "$(awk '/^It writes these two report lines/ { found = 1 } found && /^    / { print NR; exit }' "$as_read")" \
        "$work/example" "$work/output"
    counts "README.txt, on Linux" '^The output is \([0-9]*\) bytes on Linux\..*' "$linux_bytes"
    counts "README.txt, on Windows" '.* On Windows it is \([0-9]*\) bytes.*' "$windows_bytes"
    gives_messages "README.txt"
    names_texts "README.txt"
    tells_the_end "README.txt"
    # It tells what the verdict means, quoting it.
    # Its lines keep to guide_width columns, as a terminal of 80 shows them with a margin.
    guide_width=77
    awk -v width="$guide_width" 'length($0) > width { print FNR }' "$as_read" | while read -r number; do
        echo "FAIL: $(at "$number"): README.txt's line is wider than $guide_width columns"
    done >"$work/wide"
    [ ! -s "$work/wide" ] || { cat "$work/wide"; failures=$((failures + $(wc -l <"$work/wide"))); }
    # Its first line names the program and its version, as project() does.
    [ "$(head -n 1 "$as_read")" = "$name $(fact version)" ] || fail "$(at 1): README.txt's first line is not \"$name $(fact version)\""
    glossed=$(sed -n 's/^"\([^"]*\)" means ".*/\1/p' "$as_read")
    [ "$glossed" = "$verdict" ] ||
        fail "$(lines_of '^"[^"]*" means'): README.txt says what \"${glossed:-nothing}\" means, but the verdict is \"$verdict\""
    ;;
man_page)
    # The page's example blocks (.EX to .EE), with the escapes it uses undone.
    block() {
        awk -v wanted="$1" '/^\.EE$/ { inside = 0 } inside && count == wanted { print } /^\.EX$/ { count++; inside = 1 }' "$file" |
            sed -e "s/\\\\(aq/'/g" -e 's/\\f[BIRP]//g' -e 's/\\ / /g' -e 's/\\%//g' -e 's/\\e/\\/g'
    }
    # A run in a terminal: the command after the prompt, its output, and the next prompt.
    session() {
        block "$1" >"$work/session"
        [ "$(head -n 1 "$work/session")" = "\$ $2" ] || fail "$(at "$(example_line "$1")"): example $1 of the page does not run: $2"
        tail -n +2 "$work/session" >"$work/example"
    }
    # example_line N: the line of the page where example N begins.
    example_line() { awk -v wanted="$1" '/^\.EX$/ && ++count == wanted { print NR + 1; exit }' "$file"; }
    # It names the program as project() does: in its title, in capitals, its NAME and its SYNOPSIS.
    title=$(echo "$name" | tr '[:lower:]' '[:upper:]')
    named_line() { awk -v section="$1" '$0 == ".SH " section { getline; print; exit }' "$file"; }
    awk -v title="$title" '/^\.TH / { exit !($2 == title) }' "$file" ||
        fail "$(at "$(grep -n '^\.TH ' "$file" | cut -d: -f1)"): the page's title is not $title, the program's name"
    case $(named_line NAME) in "$name \\- "*) ;; *) fail "$(at "$(($(grep -n '^\.SH NAME$' "$file" | cut -d: -f1) + 1))"): the page's NAME is not $name" ;; esac
    [ "$(named_line SYNOPSIS)" = ".B $name" ] ||
        fail "$(at "$(($(grep -n '^\.SH SYNOPSIS$' "$file" | cut -d: -f1) + 1))"): the page's SYNOPSIS is not $name"
    block 1 >"$work/example"
    shows "The page's output" "$(example_line 1)" "$work/example" "$work/output"
    # The prompt follows the verdict on its line, or where the verdict ends its line, on a line of its own.
    session 2 "$name"
    if [ "$verdict_line_end" = yes ]; then sed '$ { /^\$$/d; }' "$work/example"; else sed '$ s/\$$//' "$work/example"; fi >"$work/run"
    shows "The page's run in a terminal" "$(example_line 2)" "$work/run" "$work/output"
    # The message, and then the exit status.
    session 3 "$name >/dev/full; echo \$?"
    status=0
    "$@" >/dev/full 2>"$work/full" || status=$?
    printf '%s' "$status" >>"$work/full"
    # That ends in the status, on a line whose end is not shown.
    ends_line=$verdict_line_end
    verdict_line_end=no
    shows "The page's run on a full device" "$(example_line 3)" "$work/example" "$work/full"
    verdict_line_end=$ends_line
    counts "The page, on Linux" '^The .*, \([0-9]*\) bytes in all\.$' "$linux_bytes"
    counts "The page, on Windows" '^On Windows each line end is CR LF, \([0-9]*\) bytes in all\.$' "$windows_bytes"
    as_read=$work/page
    sed -e 's/\\ / /g' -e 's/\\%//g' -e 's/\\f[BIRP]//g' "$file" >"$as_read"
    gives_messages "The page"
    tells_the_end "The page"
    ;;
hacking)
    # The block that shows strace's trace of a run: the command, then what strace wrote. The
    # command runs as written, on the program.
    command -v strace >/dev/null 2>&1 || { echo "skipped: strace is not installed (Debian: strace)"; exit 77; }
    for program; do :; done
    awk '/^ *```console$/ { inside = 1; next } inside && /^ *```$/ { exit } inside' "$file" | sed 's/^ *//' >"$work/block"
    command=$(sed -n 's/^\$ \(strace .*\)/\1/p' "$work/block")
    [ -n "$command" ] || fail "HACKING.md shows no run of strace"
    command_line=$(line_after '^ *```console$')
    sh -c "${command%% build/release/"$name" *} \"\$0\" ${command#* build/release/"$name" }" "$program" 2>"$work/traced" ||
        fail "$(at "$command_line"): HACKING.md's strace command fails: $command"
    tail -n +2 "$work/block" | tr -s ' ' >"$work/shown"
    tr -s ' ' <"$work/traced" >"$work/written"
    if ! diff "$work/shown" "$work/written" >"$work/trace.diff"; then
        # The first line that differs, as diff numbers the lines shown after the command.
        differs=$(sed -n '1s/^\([0-9]*\).*/\1/p' "$work/trace.diff")
        fail "$(at $((command_line + ${differs:-1}))): HACKING.md's trace is not strace's (< shown, > strace's):"
        cat "$work/trace.diff"
    fi
    ;;
*)
    echo "unknown doc: $doc" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
