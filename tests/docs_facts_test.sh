#!/bin/sh
# Checks what the docs say of the build against where each fact lives: the names of the packages,
# which carry the version, and of the folders in them; the CMake and C++ that the build needs; the
# build options' defaults; the presets' build folders; and the scripts' settings that the docs
# name. It reads every doc of the checkout and every template a doc is made from, and finds each
# claim by its form: a package's name, a table's row, `NAME` in `FILE`. Each wrong line is named,
# with its doc.
# Usage: docs_facts_test.sh FACTS SOURCE_DIR
#   FACTS  what the build says of itself, NAME VALUE on each line (tests/CMakeLists.txt writes it)
# shellcheck disable=SC2016,SC2129 # the backquotes in patterns are markdown's; each check appends its own block
set -eu

facts=$1
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
# A check that cannot read what the build says fails at once, saying so.
[ -s "$facts" ] || { echo "FAIL: there are no facts of the build in $facts"; exit 1; }
facts=$(cd -- "$(dirname -- "$facts")" && pwd)/$(basename -- "$facts")
cd -- "$2"
fact() { sed -n "s/^$1 //p" "$facts"; }
# Its files are its own, not the build's: two ctest runs in one build folder each run it.
begin_work
docs=$(docs .)
[ -n "$docs" ] || { echo "FAIL: no docs found in $2"; exit 1; }
# Each wrong line goes here, as DOC:LINE: what is wrong.
found=$work/wrong
: >"$found"

# --- The packages -------------------------------------------------------------
# Every name of the form NAME-VERSION-SYSTEM, as the packages' are, whatever its NAME, is a package,
# its checksum file or its one folder, as the build names them; a * for the version stands for it.
names=
for package in "$(fact linux_package)" "$(fact windows_package)" "$(fact source_package)"; do
    folder=${package%.tar.gz}
    folder=${folder%.zip}
    for named in "$folder" "$package" "$package.sha256"; do
        names="$names $named $(echo "$named" | sed "s/-$(fact version)-/-*-/")"
    done
done
for doc in $docs; do
    # A sentence's full stop, or its comma, after a name is not of it.
    grep -noE '[A-Za-z][A-Za-z0-9_]*-([0-9]+(\.[0-9]+)+|\*)-[A-Za-z0-9]+[^ `)'"'"'"]*' "$doc" | sed 's/[.,;:]$//' | while IFS=: read -r number name; do
        case " $names " in
        *" $name "*) ;;
        *) echo "$doc:$number: $name is not a package of $(fact name) $(fact version), nor its checksum or folder" ;;
        esac
    done
done >>"$found"

# --- The program's name --------------------------------------------------------
# Where a doc names the program, its page or its folder of docs, by a title, a path or a command,
# it names it as project() does: its title, bin/NAME (bare, or under a prefix's local/ or an
# installed/ folder), man1/NAME.1, share/doc/NAME, `man NAME`, NAME, NAME.exe or NAME.1 in a build
# folder, and `NAME.exe`. The build's own folders and Windows' own programs are others.
for doc in $docs; do
    awk -v doc="$doc" '
        # seek(PATTERN): each mention that PATTERN matches, by the name in it.
        function seek(pattern,    text, found) {
            text = $0
            while (match(text, pattern)) {
                found = substr(text, RSTART, RLENGTH)
                text = substr(text, RSTART + RLENGTH)
                sub(/[^A-Za-z0-9_]+$/, "", found)
                sub(/\.(exe|1)$/, "", found)
                sub(/.*[^A-Za-z0-9_-]/, "", found)
                if (found !~ /^(wine32|wine64|services|winedevice|explorer|plugplay|svchost)$/) print doc ":" FNR ": " found
            }
        }
        /^# (Building |Hacking on )?[A-Za-z0-9_-]+$/ { print doc ":" FNR ": " $NF }
        {
            seek("(^|[^A-Za-z0-9_./-]|local/|installed/)bin/[A-Za-z0-9_-]+([^A-Za-z0-9_./\\\\*-]|$)")
            seek("man1/[A-Za-z0-9_-]+\\.1")
            seek("share/doc/[A-Za-z0-9_-]+([^A-Za-z0-9_-]|$)")
            seek("`man [A-Za-z0-9_-]+`")
            seek("build[/\\\\][a-z0-9-]+([/\\\\][A-Za-z0-9_-]+)*[/\\\\][A-Za-z0-9_-]+(\\.exe|\\.1)?([^A-Za-z0-9_./\\\\*-]|$)")
            seek("`[A-Za-z0-9_-]+\\.exe`")
        }' "$doc"
done | while IFS= read -r mention; do
    [ "${mention##*: }" = "$(fact name)" ] ||
        printf '%s\n' "${mention%: *}: names the program ${mention##*: }, which the build calls $(fact name), as project() does"
done >>"$found"

# --- What the build needs ----------------------------------------------------
for doc in $docs; do
    grep -noE 'CMake [0-9]+\.[0-9]+ or later' "$doc" | grep -v ":CMake $(fact cmake_minimum) or later\$" |
        sed "s|^\([0-9]*\):|$doc:\1: |; s|\$|: CMakeLists.txt asks for CMake $(fact cmake_minimum)|" || true
    grep -noE 'C\+\+[0-9]+' "$doc" | grep -v ":C++$(fact cxx_standard)\$" |
        sed "s|^\([0-9]*\):|$doc:\1: |; s|\$|: the build's standard is C++$(fact cxx_standard)|" || true
done >>"$found"

# The presets need the CMake that CMakeLists.txt asks for.
presets_minimum=$(awk -F'[:,{} ]+' '/"cmakeMinimumRequired"/ { for (i = 1; i < NF; i++) if ($i ~ /"(major|minor|patch)"/) v = v (v == "" ? "" : ".") $(i + 1); print v; exit }' CMakePresets.json)
case $presets_minimum in
"$(fact cmake_minimum)" | "$(fact cmake_minimum).0") ;;
*) echo "CMakePresets.json:$(grep -n cmakeMinimumRequired CMakePresets.json | cut -d: -f1): asks for CMake $presets_minimum, but CMakeLists.txt for $(fact cmake_minimum)" ;;
esac >>"$found"

# --- The build options and the presets ---------------------------------------
# The build's cache options, as NAME DEFAULT lines: those of option() (ON or OFF), of set(... CACHE)
# with an empty default (empty), and the programs that find_program() looks for ("found:" and the
# names it tries, in order).
sed -n -e 's/^ *option(\([A-Z_]*\) "[^"]*" \([A-Z]*\)).*/\1 \2/p' \
    -e 's/^ *set(\([A-Z_]*\) "" CACHE [A-Z]*.*/\1 empty/p' \
    -e 's/^ *find_program(\([A-Z_]*\) \(NAMES \)\{0,1\}\([^)]*\)).*/\1 found: \3/p' \
    CMakeLists.txt tests/CMakeLists.txt cmake/*.cmake |
    sed 's/ DOC ".*//' | awk '$2 != "found:" { print; next }
        { line = $1 " found:"; for (i = 3; i <= NF; i++) line = line (i > 3 ? "," : "") " " $i; print line }' >"$work/options"
[ -s "$work/options" ] || echo "CMakeLists.txt: no cache option found" >>"$found"
# The options table: its rows, | `OPTION` | DEFAULT | ..., in whichever doc holds them.
# shellcheck disable=SC2086 # one word a doc
rows=$(grep -n '^| `[A-Z_]*` | ' $docs /dev/null || true)
table=$(echo "$rows" | cut -d: -f1 | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
[ -n "$table" ] || echo "BUILDING.md:1: no doc has the options table, a row | \`OPTION\` | DEFAULT | for each cache option" >>"$found"
echo "$rows" | while IFS= read -r row; do
    [ -n "$row" ] || continue
    where=${row%%:| *}
    option=$(echo "$row" | sed 's/^[^|]*| `\([A-Z_]*\)` .*/\1/')
    documented=$(echo "$row" | sed 's/^[^|]*| `[A-Z_]*` | \([^|]*\) |.*/\1/; s/`//g; s/ *$//')
    declared=$(sed -n "s/^$option //p" "$work/options" | head -n 1)
    [ "$documented" = "$declared" ] ||
        echo "$where: $option defaults to ${declared:-nothing, for no option has that name}, not $documented"
done >>"$found"
# Each option has its row, which a new one goes after.
last_option=$(echo "$rows" | grep "^$table:" | tail -n 1 | cut -d: -f2)
while read -r option _; do
    echo "$rows" | grep -q "^[^|]*| \`$option\` | " ||
        echo "${table:-BUILDING.md}:$((${last_option:-0} + 1)): the options table has no row for $option, a cache option of the build"
done <"$work/options" >>"$found"
# Every command that installs Debian's packages reads their lists first: a fresh image has none.
for doc in $docs; do
    code_lines "$doc" | awk -F: -v doc="$doc" '/apt-get install/ && !/apt-get update && apt-get install/ { print doc ":" $2 ": apt-get install without apt-get update first" }'
done >>"$found"
# CMakePresets.json's build folder for each configure preset: NAME FOLDER on each line.
awk -F'"' '$2 == "name" { name = $4 } $2 == "binaryDir" { sub(/^\$\{sourceDir\}\//, "", $4); print name, $4 }' \
    CMakePresets.json >"$work/presets"
# The presets table: its rows, | `PRESET` | `build/FOLDER` | ..., in whichever doc holds them.
# shellcheck disable=SC2086 # one word a doc
preset_rows=$(grep -n '^| `[a-z0-9-]*` | `build/' $docs /dev/null || true)
presets_table=$(echo "$preset_rows" | cut -d: -f1 | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
[ -n "$presets_table" ] ||
    echo "HACKING.md:1: no doc has the presets table, a row | \`PRESET\` | \`build/FOLDER\` | for each configure preset" >>"$found"
presets_table=${presets_table:-HACKING.md}
echo "$preset_rows" | while IFS= read -r row; do
    [ -n "$row" ] || continue
    preset=$(echo "$row" | sed 's/^[^|]*| `\([a-z0-9-]*\)` .*/\1/')
    folder=$(echo "$row" | sed 's/^[^|]*| `[a-z0-9-]*` | `\([^`]*\)`.*/\1/')
    grep -qxF "$preset $folder" "$work/presets" ||
        echo "${row%%:| *}: CMakePresets.json has no configure preset $preset that builds in $folder"
done >>"$found"
# Each configure preset has its row, which a new one goes after, and each test preset is named
# in the doc of the table.
last_row=$(echo "$preset_rows" | grep "^$presets_table:" | tail -n 1 | cut -d: -f2)
{
    awk -F'"' '/"configurePresets"/ { inside = 1 } /"buildPresets"/ { inside = 0 } inside && $2 == "name" { print $4 }' \
        CMakePresets.json | while read -r preset; do
        echo "$preset_rows" | grep -q "^[^|]*| \`$preset\` | " ||
            echo "$presets_table:$((${last_row:-0} + 1)): the presets table has no row for $preset, a configure preset of CMakePresets.json"
    done
    awk -F'"' '/"testPresets"/ { tests = 1 } tests && $2 == "name" { print $4 }' CMakePresets.json | while read -r preset; do
        grep -qF "\`$preset\`" "$presets_table" || echo "$presets_table:$((${last_row:-0} + 2)): names no $preset, a test preset of CMakePresets.json"
    done
} >>"$found"

# --- The scripts' settings ---------------------------------------------------
# A doc names a setting as `NAME` in `FILE`, which must set it.
for doc in $docs; do
    grep -noE '`[a-z_]+` in `[^`]+`' "$doc" | while IFS=: read -r number phrase; do
        name=$(echo "$phrase" | sed 's/^`\([a-z_]*\)`.*/\1/')
        file=$(echo "$phrase" | sed 's/.* in `\([^`]*\)`$/\1/')
        grep -qE "^ *$name=" "$file" 2>/dev/null || echo "$doc:$number: $file sets no $name"
    done
done >>"$found"

sed 's/^/FAIL: /' "$found"
[ ! -s "$found" ]
