#!/bin/sh
# Checks the docs' checks: each runs on a copy of the docs, as they are, where it must pass, and
# with one wrong line planted in the copy, where it must fail, naming that line; or, where a line
# is missing or the program is wrong, naming what it must. So a check that is dropped, inverted or
# compared with itself fails here. The paths' check runs on a copy of the checkout.
# Usage: docs_checks_test.sh SOURCE_DIR FACTS GUIDE PROGRAM STAND_IN PAGE FAILING_ALLOCATION
#   FACTS     what the build says of itself (tests/CMakeLists.txt writes it)
#   GUIDE     the users' guide as the build makes it (README.txt)
#   PROGRAM   the program, whose output docs_test.sh compares
#   STAND_IN  tests/stand_in.cpp, the program with a fault it plants
#   PAGE      the manual page as the build makes it, and FAILING_ALLOCATION the program that the
#             page's check fails an allocation of
# Exits 77 (skipped) when a check cannot run here, having said which.
# shellcheck disable=SC2016 # the backquotes in the sed scripts are markdown's
set -eu

source_dir=$1
facts=$2
guide=$3
program=$4
stand_in=$5
page=$6
failing_allocation=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skipped=0
fact() { sed -n "s/^$1 //p" "$facts"; }
# literally TEXT: TEXT as a sed regular expression that matches it alone.
literally() { printf '%s' "$1" | sed 's/[][\.*^$/]/\\&/g'; }

tests=$source_dir/tests
# The checks that it runs, which must be there: a check whose script is missing says so alone.
for script in docs_facts_test.sh docs_test.sh man_page_test.sh paths_test.sh; do
    [ -f "$tests/$script" ] || { echo "FAIL: there is no $tests/$script, which this runs"; exit 1; }
done

# What the checks read, copied: the docs, the build's files and the scripts whose settings
# HACKING.md names; the users' guide and the page as made. The facts are in a folder of their own,
# which the facts' check must leave as it was.
copy=$work/copy
mkdir "$copy" "$work/facts"
(cd "$source_dir" && cp -R README.md BUILDING.md HACKING.md CMakeLists.txt CMakePresets.json cmake tests bench "$copy/")
cp "$guide" "$copy/README.txt"
cp "$page" "$copy/page.1"
cp "$facts" "$work/facts/facts.txt"
facts=$work/facts/facts.txt

# check NAME FILE [COMMAND...]: runs the check NAME on the copy, FILE being the doc it reads, and
# COMMAND running the program (the program itself, by default). The check wrong_line stands for one
# that names a wrong line: it fails, naming the file's first line.
check() {
    name=$1 file=$2
    shift 2
    [ $# -gt 0 ] || set -- "$program"
    case $name in
    facts) sh "$tests/docs_facts_test.sh" "$facts" "$copy" ;;
    man_page) sh "$tests/man_page_test.sh" "$copy/$file" "$copy/$file" "$facts" "$program" "$failing_allocation" ;;
    wrong_line) echo "FAIL: $file:1: wrong"; return 1 ;;
    *) sh "$tests/docs_test.sh" posix "$name" "$copy/$file" "$copy/$file" "$facts" "$@" ;;
    esac
}
# unchanged NAME FILE: the check passes on the copy as it is, or else its plants prove nothing and
# are left out.
unchanged() {
    status=0
    check "$1" "$2" >"$work/said" 2>&1 || status=$?
    usable=no
    case $status in
    0) usable=yes ;;
    77) echo "not checked: the $1 check, which skips here: $(tail -n 1 "$work/said")"; skipped=1 ;;
    *) fail "the $1 check fails on the docs as they are, as its own test says: mend them first" ;;
    esac
}
# failed NAME WHAT NAMED: the check NAME, just run with status and said, failed saying NAMED (grep's
# pattern).
failed() {
    if [ "$status" -eq 77 ]; then
        skipped=1
    elif [ "$status" -eq 0 ]; then
        fail "$2: the $1 check passes"
    elif ! grep -q -- "$3" "$work/said"; then
        cat "$work/said"
        fail "$2: the $1 check fails, but does not say $3"
    fi
}
# planted NAME WHAT FILE SED [NAMED]: with the wrong line that SED (a GNU sed script) makes in FILE,
# the check NAME fails, naming FILE and that line, or saying NAMED where the plant takes a line away.
planted() {
    [ "$usable" = yes ] || return 0
    cp "$copy/$3" "$work/saved"
    sed "$4" "$work/saved" >"$copy/$3"
    # diff says where the copy differs: N, or M,N, then a, c or d, then the copy's line.
    line=$(diff "$work/saved" "$copy/$3" | sed -n '1s/^[0-9,]*[acd]\([0-9]*\).*/\1/p') || true
    status=0
    if [ -n "$line" ]; then check "$1" "$3" >"$work/said" 2>&1 || status=$?; fi
    cp "$work/saved" "$copy/$3"
    if [ -z "$line" ]; then
        fail "$2: the plant changes no line of $3"
    else
        failed "$1" "$2 ($3:$line)" "${5:-$3:$line\\b}"
    fi
}
# with_stand_in NAME WHAT FILE FAULT NAMED: the check NAME of FILE, as it is, fails on the stand-in
# that plants FAULT, saying NAMED.
with_stand_in() {
    [ "$usable" = yes ] || return 0
    status=0
    check "$1" "$3" "$stand_in" "$4" "$facts" >"$work/said" 2>&1 || status=$?
    failed "$1" "$2" "$5"
}

# The plants' own check first: one that a check fails naming another line is not caught.
usable=yes
before=$failures
planted wrong_line "a check that names a wrong line" README.md '3s/^/wrong /' >/dev/null
[ "$failures" -eq $((before + 1)) ] || fail "a check that names another line than the planted one is taken for one that names it"
failures=$before

unchanged facts HACKING.md
# Beside its facts, the facts' check leaves nothing: two runs in one build folder would meet there.
left=$(find "$work/facts" -mindepth 1 ! -name facts.txt)
[ -z "$left" ] || fail "the facts check writes beside the build's facts: $left"
planted facts "a package of another version, in HACKING.md" HACKING.md \
    "1a The package $(fact name)-0.0.0-Linux.tar.gz."
planted facts "a package folder's name cut short" BUILDING.md \
    "1a The folder $(fact name)-$(fact version)-Linu is none."
planted facts "a package of another name" BUILDING.md \
    "1a The package another-$(fact version)-Linux.tar.gz."
planted facts "the program under another name" BUILDING.md '0,/`bin\/[a-z]*`/ s/`bin\/[a-z]*`/`bin\/another`/'
planted facts "another CMake" BUILDING.md \
    "0,/CMake $(literally "$(fact cmake_minimum)") or later/ s//CMake 0.1 or later/"
planted facts "another C++" README.md "0,/C++$(fact cxx_standard)/ s//C++98/"
planted facts "an option's default" BUILDING.md '0,/^| `[A-Z_]*` | `ON` |/ s/| `ON` |/| `OFF` |/'
planted facts "an option's row gone" BUILDING.md '/^| `CERCATORE_STATIC` | /d' 'no row for CERCATORE_STATIC'
planted facts "a preset's build folder" HACKING.md '0,/^| `[a-z0-9-]*` | `build\/[^`]*`/ s/| `build\/\([^`]*\)`/| `build\/\1-elsewhere`/'
planted facts "a preset's row gone" HACKING.md '/^| `lint` | /d' 'no row for lint'
planted facts "a test preset named nowhere" CMakePresets.json \
    's/^    { "name": "libcxx", "inherits": "test"/    { "name": "unnamed", "inherits": "test", "configurePreset": "test" },\n&/' \
    'names no unnamed, a test preset'
planted facts "the presets' CMake" CMakePresets.json 's/"cmakeMinimumRequired": { "major": [0-9]*/"cmakeMinimumRequired": { "major": 99/'
planted facts "a setting that its script does not set" HACKING.md \
    '0,/`[a-z]*_[a-z_]*` in `[^`]*`/ s/`\([a-z]*_[a-z_]*\)` in `/`\1_gone` in `/'
planted facts "a setting that its script names but does not set" HACKING.md \
    '0,/`make_limit` in `tests\/wine.sh`/ s//`refuse_taken` in `tests\/wine.sh`/'
planted facts "an install without apt-get update" README.md 's/^apt-get update && apt-get install/apt-get install/'

unchanged readme README.md
planted readme "the output" README.md '0,/^La prima stringa / s/^La prima stringa /La prima stringa! /'
planted readme "wc -c's count" README.md "/^\\\$ build\\/release\\/$(fact name) | wc -c\$/ { n; s/^[0-9]*\$/0/; }"
planted readme "the byte count on Linux" README.md 's/^The output is [0-9]* bytes on Linux:$/The output is 0 bytes on Linux:/'
planted readme "the byte count on Windows" README.md 's/^On Windows it is [0-9]* bytes, /On Windows it is 0 bytes, /'
planted readme "a message that the program does not write" README.md '0,/`errore: [a-z ]*`/ s/`errore: \([a-z ]*\)`/`errore: \1 altro`/'
planted readme "the first fixed text" README.md "s/\"$(literally "$(fact prima)")\"/\"$(literally "$(fact prima)")X\"/"
planted readme "the second fixed text" README.md "s/\"$(literally "$(fact seconda)")\"/\"$(literally "$(fact seconda)")X\"/"
with_stand_in readme "a verdict without its last space" README.md no_verdict_space \
    "README.md:$(grep -n 'verdict ends in a space' "$copy/README.md" | head -n 1 | cut -d: -f1): README.md says that the verdict ends in a space"

unchanged users_guide README.txt
planted users_guide "what the verdict means" README.txt 's/^"\([^"]*\)" means/"\1 no" means/'
planted users_guide "the byte count on Linux" README.txt 's/^The output is [0-9]* bytes on Linux\./The output is 0 bytes on Linux./'

unchanged man_page page.1
planted man_page "a fixed text without its quote marks" page.1 '0,/\\(lq/ { /\\(lq/ { s/\\%\\(lq //; s/ \\(rq// } }' \
    'the page does not show whole, at any width: “'

unchanged hacking HACKING.md
planted hacking "strace's trace" HACKING.md '0,/^ *write(1, .* = [0-9]*$/ s/= [0-9]*$/= 0/'

# --- The paths' check, on a copy of the checkout ------------------------------
# It passes there, also with a build tree inside, whose files name paths of their own; and it fails
# with a source file renamed, naming each line that still names it.
tree=$work/tree
mkdir "$tree"
(cd "$source_dir" && find . \( -path ./build -o -path ./.git -o -type d -exec test -e '{}/CMakeCache.txt' \; \) -prune -o \
    -type f -print | tar -cf - -T -) | tar -xf - -C "$tree"
paths() { sh "$tests/paths_test.sh" "$tree" >"$work/said" 2>&1 || status=$?; }
status=0
paths
if [ "$status" -ne 0 ]; then
    cat "$work/said"
    fail "the paths check fails on the checkout as it is, as its own test says: mend it first"
else
    mkdir "$tree/out"
    : >"$tree/out/CMakeCache.txt"
    gone=not_there.cmake
    echo "include(tests/$gone)" >"$tree/out/cmake_install.cmake"
    paths
    [ "$status" -eq 0 ] || { cat "$work/said"; fail "the paths check reads a build tree inside the checkout"; }
    rm -r "$tree/out"
    mv "$tree/tests/windows_kind.cpp" "$tree/tests/kind.cpp"
    paths
    failed paths "a source that only tests/CMakeLists.txt names, renamed" \
        "tests/CMakeLists.txt:$(grep -n 'windows_kind.cpp' "$tree/tests/CMakeLists.txt" | head -n 1 | cut -d: -f1): names tests/windows_kind.cpp"
fi

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
