# What the test scripts, CI and the package checks share. Sourced, in sh or bash, as
#   . "$(dirname -- "$0")/lib.sh"
# shellcheck shell=sh

# begin_work: makes $work, a folder of the script's own, removed however the script ends. On
# SIGPIPE too: once ctest has gone, writing to what it read would end the script unseen.
begin_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    trap 'exit 1' INT TERM HUP QUIT PIPE
}

# fail WHY: says that a check failed, and counts it; finish ends the script with the count's verdict.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
finish() { [ "$failures" -eq 0 ]; }

# skip WHY: a tool that a check needs cannot run here: ctest counts the test as skipped.
skip() {
    echo "skipped: $*"
    exit 77
}

# same_bytes WHAT EXPECTED ACTUAL [WHENCE]: fails unless both files hold the same bytes, and then
# shows where they differ, as dumps of od -c. WHENCE says where the expected bytes come from (by
# default, the file EXPECTED).
same_bytes() {
    cmp -s "$2" "$3" && return 0
    fail "$1 differs (< expected, from ${4:-$2}; > actual):"
    od -c "$2" >"$work/same_bytes.expected"
    od -c "$3" >"$work/same_bytes.actual"
    diff "$work/same_bytes.expected" "$work/same_bytes.actual" || true
}

# messages EXPECTED: the program's messages, one a line: the files of the folder EXPECTED
# (tests/expected) but the output and the fixed texts.
messages() {
    for message_file in "$1"/*; do
        case ${message_file##*/} in output | texts) ;; *) cat "$message_file" ;; esac
    done
}

# code_lines DOC: the lines inside DOC's fenced code blocks (```), each as NUMBER:LINE, with the
# block's info string (sh, console, text, or nothing) before the number: INFO:NUMBER:LINE.
# prose_lines DOC: DOC's other lines, each in its place, the blocks' lines and fences left empty.
code_lines() { fenced code "$1"; }
prose_lines() { fenced prose "$1"; }
fenced() {
    awk -v want="$1" '/^ *```/ { if (code) { code = 0 } else { code = 1; info = $0; sub(/^ *```/, "", info) }
                                 if (want == "prose") print ""; next }
         want == "code" && code { print info ":" FNR ":" $0 }
         want == "prose" { print (code ? "" : $0) }' "$2"
}
# commands DOC PATTERN: the lines of DOC's code blocks that match PATTERN (grep -E), each as it
# stands; fails, saying so, when none does.
commands() {
    code_lines "$1" | sed 's/^[^:]*:[0-9]*://' | grep -E -- "$2" ||
        { echo "FAIL: $1 holds no command that matches $2" >&2; return 1; }
}

# tree_files ROOT: the files of the project in ROOT, as paths from there: all but git's, and
# those of build trees (build/, and any folder that holds a CMakeCache.txt).
tree_files() {
    (cd -- "$1" && find . \( -path ./build -o -path ./.git -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune \
        -o -type f -print) | sed 's|^\./||' | LC_ALL=C sort
}
# docs ROOT: the docs of the project in ROOT, and the templates that docs are made from.
docs() { tree_files "$1" | grep -E '(^|/)[^/]*\.md$|^doc/.*\.in$'; }
