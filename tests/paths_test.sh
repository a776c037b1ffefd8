#!/bin/sh
# Checks that every file or folder of the project's own that the docs, CI, the scripts, the sources
# and the CMake files name is there: a file moved or renamed alone fails here, naming each line
# that still names it where it was, and each path on a line that is not there.
# Usage: paths_test.sh SOURCE_DIR
set -eu

# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
cd -- "$1"
begin_work

# The files that name others, of the project's own: not git's, nor those of a build tree.
tree_files . | grep -E '\.(md|sh|cmake|in|cpp|hpp)$|(^|/)CMakeLists\.txt$|^CMakePresets\.json$|^\.ci/run$|^bench/' >"$work/files" || true
[ -s "$work/files" ] || { echo "FAIL: no files found in $1"; exit 1; }

path='[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*'
# named FILE: each path that FILE names, as LINE PATH, from the checkout's root: those under its
# folders, the top-level files, and in CMake's files those given from a source folder, or bare
# sources. The build folder's are not the project's own, and nor is git's.
named() {
    dir=$(dirname "$1")
    {
        grep -noE "(^|[^A-Za-z0-9_./\${}-])(src|tests|cmake|bench|doc|\\.ci)/$path" "$1" |
            sed -E 's#^([0-9]+):[^a-z.]?#\1 #'
        grep -noE '(^|[^A-Za-z0-9_./-])(README\.md|BUILDING\.md|HACKING\.md|CMakePresets\.json|\.clang-tidy|\.clang-format)' "$1" |
            sed -E 's#^([0-9]+):[^A-Z.]?#\1 #'
        grep -noE "\\$\\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|sourceDir)\\}/$path" "$1" | sed -E 's#^([0-9]+):[^/]*/#\1 #'
        grep -noE "\\$\\{CMAKE_CURRENT_SOURCE_DIR\\}/$path" "$1" | sed -E "s#^([0-9]+):[^/]*/#\\1 $dir/#"
        # In a script, a path built from a folder of the project: the tests' ($tests), the script's
        # own, or the checkout's ($root, $source_dir).
        grep -noE "\\$\\{?tests\\}?/$path" "$1" | sed -E 's#^([0-9]+):[^/]*/#\1 tests/#'
        grep -noE "\\$\\(dirname -- \"\\\$0\"\\)/$path" "$1" | sed -E "s#^([0-9]+):[^/]*\\)/#\\1 $dir/#"
        grep -noE "\\$\\{?(root|source_dir)\\}?/$path" "$1" | sed -E 's#^([0-9]+):[^/]*/#\1 #'
        case $1 in
        *.cmake | */CMakeLists.txt | CMakeLists.txt)
            # Bare sources in the commands, not in the comments' prose.
            sed 's/#.*//' "$1" | grep -noE '(^|[ (])[A-Za-z0-9_-]+\.(cpp|hpp|sh)([ )]|$)' |
                sed -E "s#^([0-9]+):[ (]?([^ )]*).*#\\1 $dir/\\2#"
            ;;
        esac
    } | sed -E 's#^([0-9]+) \./#\1 #; s#\.+$##' | grep -vE '^[0-9]+ (build/|\.git$)' | sort -k1,1n -k2,2 -u || true
}

while IFS= read -r file; do
    named "$file" | while read -r line name; do
        [ -e "$name" ] || echo "$file:$line: names $name, which is not there"
    done
done <"$work/files" >"$work/missing"

sed 's/^/FAIL: /' "$work/missing"
echo "$(wc -l <"$work/files") files read"
[ ! -s "$work/missing" ]
