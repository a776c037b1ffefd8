#!/bin/sh
# Checks the docs' checks: each runs on a copy of the docs, as they are, where it must pass, and
# with one wrong line planted in the copy, where it must fail, naming that line. So a check that is
# dropped, inverted or compared with itself fails here.
# Usage: docs_checks_test.sh SOURCE_DIR FACTS GUIDE PROGRAM
#   FACTS    what the build says of itself (tests/CMakeLists.txt writes it)
#   GUIDE    the users' guide as the build makes it (README.txt)
#   PROGRAM  the program, whose output docs_test.sh compares
# Exits 77 (skipped) when a check cannot run here, having said which.
# shellcheck disable=SC2016 # the backquotes in the sed scripts are markdown's
set -eu

source_dir=$1
facts=$2
guide=$3
program=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skipped=0
fact() { sed -n "s/^$1 //p" "$facts"; }
# literally TEXT: TEXT as a sed regular expression that matches it alone.
literally() { printf '%s' "$1" | sed 's/[][\.*^$/]/\\&/g'; }

# What the checks read, copied: the docs, the build's files and the scripts whose settings
# HACKING.md names; and the users' guide as made.
copy=$work/copy
mkdir "$copy"
(cd "$source_dir" && cp -R README.md BUILDING.md HACKING.md CMakeLists.txt CMakePresets.json cmake tests bench "$copy/")
cp "$guide" "$copy/README.txt"
tests=$source_dir/tests
# The checks that it runs, which must be there: a check whose script is missing says so alone.
for script in docs_facts_test.sh docs_test.sh; do
    [ -f "$tests/$script" ] || { echo "FAIL: there is no $tests/$script, which this runs"; exit 1; }
done

# check NAME FILE: runs the check NAME on the copy, FILE being the doc it reads.
check() {
    case $1 in
    facts) sh "$tests/docs_facts_test.sh" "$facts" "$copy" ;;
    *) sh "$tests/docs_test.sh" posix "$1" "$copy/$2" "$copy/$2" "$facts" "$program" ;;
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
# planted NAME WHAT FILE SED: with the wrong line that SED (a GNU sed script) makes in FILE, the
# check NAME fails, naming FILE and that line.
planted() {
    [ "$usable" = yes ] || return 0
    cp "$copy/$3" "$work/saved"
    sed "$4" "$work/saved" >"$copy/$3"
    # diff says where the copy differs: N, or M,N, then a, c or d, then the copy's line.
    line=$(diff "$work/saved" "$copy/$3" | sed -n '1s/^[0-9,]*[ac]\([0-9]*\).*/\1/p') || true
    status=0
    if [ -n "$line" ]; then check "$1" "$3" >"$work/said" 2>&1 || status=$?; fi
    cp "$work/saved" "$copy/$3"
    if [ -z "$line" ]; then
        fail "$2: the plant changes no line of $3"
    elif [ "$status" -eq 77 ]; then
        skipped=1
    elif [ "$status" -eq 0 ]; then
        fail "$2: the $1 check passes with $3:$line wrong"
    elif ! grep -q "$3:$line\\b" "$work/said"; then
        cat "$work/said"
        fail "$2: the $1 check fails, but does not name $3:$line"
    fi
}

unchanged facts HACKING.md
planted facts "a package of another version, in HACKING.md" HACKING.md \
    "1a The package $(fact name)-0.0.0-Linux.tar.gz."
planted facts "a package folder's name cut short" BUILDING.md \
    "1a The folder $(fact name)-$(fact version)-Linu is none."
planted facts "another CMake" BUILDING.md \
    "0,/CMake $(literally "$(fact cmake_minimum)") or later/ s//CMake 0.1 or later/"
planted facts "another C++" README.md "0,/C++$(fact cxx_standard)/ s//C++98/"
planted facts "an option's default" BUILDING.md '0,/^| `[A-Z_]*` | `ON` |/ s/| `ON` |/| `OFF` |/'
planted facts "a preset's build folder" HACKING.md '0,/^| `[a-z0-9-]*` | `build\/[^`]*`/ s/| `build\/\([^`]*\)`/| `build\/\1-elsewhere`/'
planted facts "a setting that its script does not set" HACKING.md \
    '0,/`[a-z]*_[a-z_]*` in `[^`]*`/ s/`\([a-z]*_[a-z_]*\)` in `/`\1_gone` in `/'

unchanged readme README.md
planted readme "the output" README.md '0,/^La prima stringa / s/^La prima stringa /La prima stringa! /'
planted readme "wc -c's count" README.md "/^\\\$ build\\/release\\/$(fact name) | wc -c\$/ { n; s/^[0-9]*\$/0/; }"
planted readme "the first fixed text" README.md "s/\"$(literally "$(fact prima)")\"/\"$(literally "$(fact prima)")X\"/"
planted readme "the second fixed text" README.md "s/\"$(literally "$(fact seconda)")\"/\"$(literally "$(fact seconda)")X\"/"

unchanged users_guide README.txt
planted users_guide "what the verdict means" README.txt 's/^"\([^"]*\)" means/"\1 no" means/'

unchanged hacking HACKING.md
planted hacking "strace's trace" HACKING.md '0,/^ *write(1, .* = [0-9]*$/ s/= [0-9]*$/= 0/'

[ "$failures" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] || exit 77
