#!/bin/sh
# Checks how the tests learn the program's texts. tests/program_texts.cmake, run on a copy of the
# sources, must give the texts that the build wrote into its facts; on a copy with a second line of
# the same form above the real one, as an older line commented out, it must stop, naming the text
# that it cannot read. And a change of a source must configure the build again, so that its facts
# follow: the build's rule for running CMake again must depend on the sources.
# Usage: facts_checks_test.sh SOURCE_DIR BUILD_DIR FACTS CMAKE GENERATOR
set -eu

source_dir=$1
build_dir=$2
facts=$3
cmake=$4
generator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
texts=$source_dir/tests/program_texts.cmake
[ -f "$texts" ] || { echo "FAIL: there is no $texts, which this checks"; exit 1; }

mkdir "$work/sources"
cp -R "$source_dir/src" "$work/sources/"
# read_texts: runs it on the copy; sets status, and the texts it wrote in $work/texts.
read_texts() {
    status=0
    rm -f "$work/texts"
    "$cmake" -D SOURCE_DIR="$work/sources" -D TEXTS="$work/texts" -P "$texts" >"$work/said" 2>&1 || status=$?
}
read_texts
if [ "$status" -ne 0 ]; then
    cat "$work/said"
    fail "the texts cannot be read from a copy of the sources"
else
    grep -vxF -f "$work/texts" "$facts" | grep -Ev '^(name|version|cmake_minimum|cxx_standard|[a-z]+_package) ' >"$work/other" || true
    [ ! -s "$work/other" ] || { cat "$work/other"; fail "the texts read from a copy of the sources are not the build's facts, above"; }
fi
# A line of the first text's form, commented out, above the real one.
prima=$(sed -n 's/^prima //p' "$facts")
sed "0,/[ (]prima *[={(]/ s|^\\( *\\)\\(.*[ (]prima *[={(]\\)|\\1// was: const std::string prima = \"${prima%% *}\";\\n\\1\\2|" \
    "$source_dir/src/main.cpp" >"$work/sources/src/main.cpp"
cmp -s "$source_dir/src/main.cpp" "$work/sources/src/main.cpp" && fail "the plant changes no line of src/main.cpp"
read_texts
if [ "$status" -eq 0 ]; then
    fail "the texts are read from a source with two lines for the first text: prima $(sed -n 's/^prima //p' "$work/texts")"
elif ! grep -q 'Cannot read prima from src/main.cpp' "$work/said"; then
    cat "$work/said"
    fail "reading a source with two lines for the first text fails, but does not say that it cannot read it"
fi

# The rule for running CMake again, as the generator writes it, depends on each source.
case $generator in
"Unix Makefiles") rule=$build_dir/CMakeFiles/Makefile.cmake ;;
Ninja*) rule=$build_dir/build.ninja ;;
*) echo "FAIL: cannot tell what configures a build of $generator again"; exit 1 ;;
esac
for source in src/main.cpp src/classe.hpp; do
    grep -qF "$source_dir/$source" "$rule" || fail "a change of $source does not configure the build again ($rule does not name it)"
done

[ "$failures" -eq 0 ]
