#!/bin/sh
# Checks what one doc says of the program against the program: its examples of the output, byte
# for byte; the byte counts it gives; its error messages; the fixed texts it names, as the source
# holds them; what it says of the verdict; and HACKING.md's trace of the program's calls. Each doc
# is read in its own form.
# Usage: docs_test.sh PLATFORM DOC FILE FACTS COMMAND...
#   PLATFORM  posix or windows (the target's line end)
#   DOC       readme (FILE is README.md), users_guide (README.txt), man_page (the roff page) or
#             hacking (HACKING.md)
#   FACTS     what the build says of itself (tests/CMakeLists.txt writes it): the fixed texts
#   COMMAND   runs the program, possibly through an emulator such as wine
# Exits 77 (skipped) when a tool that the doc's example runs is missing.
set -eu

platform=$1
doc=$2
file=$3
facts=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The output here, and its byte counts on Linux and on Windows, where each line end is CR LF.
"$@" >"$work/output"
tr -d '\r' <"$work/output" >"$work/output.lf"
linux_bytes=$(wc -c <"$work/output.lf")
windows_bytes=$((linux_bytes + $(wc -l <"$work/output.lf")))
echo "the output: $linux_bytes bytes on Linux, $windows_bytes on Windows"

# as_output: the lines of standard input as the program would write them: each but the last
# ended by the target's line end, since the verdict has none.
as_output() {
    awk -v platform="$platform" 'BEGIN { end = platform == "windows" ? "\r\n" : "\n" }
        { if (NR > 1) printf "%s", end; printf "%s", $0 }'
}

# shows WHAT EXAMPLE EXPECTED: the lines in file EXAMPLE are the bytes in file EXPECTED.
shows() {
    as_output <"$2" >"$work/shown"
    cmp -s "$work/shown" "$3" && return 0
    fail "$1 is not what the program writes (< shown, > written):"
    od -c "$work/shown" >"$work/shown.od"
    od -c "$3" >"$work/written.od"
    diff "$work/shown.od" "$work/written.od" || true
}

# The program's error messages, as the program itself holds them. It is COMMAND's last word.
for program; do :; done
LC_ALL=C grep -ao 'errore: [[:alpha:] ]*' "$program" | sed 's/ *$//' | LC_ALL=C sort -u >"$work/messages"
[ -s "$work/messages" ] || fail "no error message found in $program"
# gives_messages WHAT TEXT-FILE: the messages that the text gives are the program's, no more, no less.
gives_messages() {
    LC_ALL=C grep -o 'errore: [[:alpha:] ]*' "$2" | sed 's/ *$//' | LC_ALL=C sort -u >"$work/given"
    diff "$work/messages" "$work/given" >"$work/messages.diff" && return 0
    fail "$1 gives other messages than the program (< the program's, > the doc's):"
    cat "$work/messages.diff"
}

# counts WHAT STATED REAL
counts() {
    [ "$2" = "$3" ] || fail "${1}: ${2:-no count}, but the output is $3 bytes"
}

# The fixed texts, as the source holds them, and the verdict: the output's last line, without the
# spaces that end it.
prima=$(sed -n 's/^prima //p' "$facts")
seconda=$(sed -n 's/^seconda //p' "$facts")
if [ -z "$prima" ] || [ -z "$seconda" ]; then fail "no fixed texts in $facts"; fi
verdict=$(tail -n 1 "$work/output.lf" | sed 's/ *$//')
last_byte=$(tail -c 1 "$work/output.lf" | od -An -tx1 | tr -d ' ')
# names_texts WHAT TEXT-FILE: the text names both fixed texts, each in double quotes.
names_texts() {
    for text in "$prima" "$seconda"; do
        grep -qF "\"$text\"" "$2" || fail "$1 does not name the fixed text \"$text\""
    done
}
# tells_the_end WHAT TEXT-FILE: what the text says of the verdict's end is so.
tells_the_end() {
    if grep -qE 'verdict ends (in|with) a space' "$2" && [ "$last_byte" != 20 ]; then
        fail "$1 says that the verdict ends in a space; it does not"
    fi
    if grep -qE 'verdict ends .*no line end' "$2" && [ "$last_byte" = 0a ]; then
        fail "$1 says that the verdict has no line end; it has"
    fi
}

case $doc in
readme)
    # The first fenced block after the sentence that introduces it.
    awk '/^Its whole standard output/ { found = 1 }
         found && /^```/ { if (inside) exit; inside = 1; next }
         inside' "$file" >"$work/example"
    shows "README.md's output" "$work/example" "$work/output"
    counts "README.md, on Linux" "$(sed -n 's/^The output is \([0-9]*\) bytes on Linux:$/\1/p' "$file")" "$linux_bytes"
    counts "README.md's wc -c" "$(sed -n '/^\$ build\/release\/cercatore | wc -c$/ { n; p; }' "$file")" "$linux_bytes"
    counts "README.md, on Windows" "$(sed -n 's/^On Windows it is \([0-9]*\) bytes, .*/\1/p' "$file")" "$windows_bytes"
    gives_messages "README.md" "$file"
    names_texts "README.md" "$file"
    tells_the_end "README.md" "$file"
    ;;
users_guide)
    # The block indented by four spaces after the sentence that introduces it.
    tr -d '\r' <"$file" >"$work/guide"
    awk '/^It writes these two report lines/ { found = 1; next }
         found && /^    / { sub(/^    /, ""); print; inside = 1; next }
         inside { exit }' "$work/guide" >"$work/example"
    shows "README.txt's output" "$work/example" "$work/output"
    counts "README.txt, on Linux" "$(sed -n 's/^The output is \([0-9]*\) bytes on Linux\..*/\1/p' "$work/guide")" "$linux_bytes"
    counts "README.txt, on Windows" "$(sed -n 's/.* On Windows it is \([0-9]*\) bytes.*/\1/p' "$work/guide")" "$windows_bytes"
    gives_messages "README.txt" "$work/guide"
    names_texts "README.txt" "$work/guide"
    tells_the_end "README.txt" "$work/guide"
    # It tells what the verdict means, quoting it.
    glossed=$(sed -n 's/^"\([^"]*\)" means ".*/\1/p' "$work/guide")
    [ "$glossed" = "$verdict" ] || fail "README.txt says what \"${glossed:-nothing}\" means, but the verdict is \"$verdict\""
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
        [ "$(head -n 1 "$work/session")" = "\$ $2" ] || fail "example $1 of the page does not run: $2"
        tail -n +2 "$work/session" >"$work/example"
    }
    block 1 >"$work/example"
    shows "The page's output" "$work/example" "$work/output"
    # The prompt follows the verdict on its line.
    session 2 cercatore
    sed '$ s/\$$//' "$work/example" >"$work/run"
    shows "The page's run in a terminal" "$work/run" "$work/output"
    # The message, and then the exit status.
    session 3 'cercatore >/dev/full; echo $?'
    status=0
    "$@" >/dev/full 2>"$work/full" || status=$?
    printf '%s' "$status" >>"$work/full"
    shows "The page's run on a full device" "$work/example" "$work/full"
    counts "The page, on Linux" "$(sed -n 's/.*has no line end, \([0-9]*\) bytes in all\.$/\1/p' "$file")" "$linux_bytes"
    counts "The page, on Windows" "$(sed -n 's/^On Windows each line end is CR LF, \([0-9]*\) bytes in all\.$/\1/p' "$file")" "$windows_bytes"
    sed -e 's/\\ / /g' -e 's/\\%//g' -e 's/\\f[BIRP]//g' "$file" >"$work/page"
    gives_messages "The page" "$work/page"
    tells_the_end "The page" "$work/page"
    ;;
hacking)
    # The block that shows strace's trace of a run: the command, then what strace wrote. The
    # command runs as written, on the program.
    command -v strace >/dev/null 2>&1 || { echo "skipped: strace is not installed (Debian: strace)"; exit 77; }
    for program; do :; done
    awk '/^ *```console$/ { inside = 1; next } inside && /^ *```$/ { exit } inside' "$file" | sed 's/^ *//' >"$work/block"
    command=$(sed -n 's/^\$ \(strace .*\)/\1/p' "$work/block")
    [ -n "$command" ] || fail "HACKING.md shows no run of strace"
    sh -c "${command%% build/release/cercatore *} \"\$0\" ${command#* build/release/cercatore }" "$program" 2>"$work/traced" ||
        fail "HACKING.md's strace command fails: $command"
    tail -n +2 "$work/block" | tr -s ' ' >"$work/shown"
    tr -s ' ' <"$work/traced" >"$work/written"
    diff "$work/shown" "$work/written" >"$work/trace.diff" ||
        { fail "HACKING.md's trace is not strace's (< shown, > strace's):"; cat "$work/trace.diff"; }
    ;;
*)
    echo "unknown doc: $doc" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ]
