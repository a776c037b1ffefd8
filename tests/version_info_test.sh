#!/bin/sh
# Reads the version information back from the Windows program with windres and checks it.
# Usage: version_info_test.sh WINDRES EXE NAME VERSION (the name and major.minor.patch, as in project())
set -eu

windres=$1
exe=$2
name=$3
version=$4
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
command -v "$windres" >/dev/null 2>&1 ||
    skip "no $windres (MinGW-w64's binutils; Debian: binutils-mingw-w64-i686)"
begin_work

# windres writes the resource back as .rc text; compare its lines without their indents.
"$windres" -i "$exe" -O rc | sed 's/^ *//' >"$work/resource"

numeric="$(echo "$version" | sed 's/\./, /g'), 0"
cat >"$work/expected" <<EXPECTED
LANGUAGE 16, 1
FILEVERSION $numeric
PRODUCTVERSION $numeric
BLOCK "041004B0"
VALUE "FileDescription", "Dice la lunghezza di due testi fissi e se il secondo sta nel primo"
VALUE "FileVersion", "$version"
VALUE "InternalName", "$name"
VALUE "OriginalFilename", "$name.exe"
VALUE "ProductName", "$name"
VALUE "ProductVersion", "$version"
VALUE "Translation", 0x410, 1200
EXPECTED
# Each expected line, whole.
while IFS= read -r line; do
    grep -qxF "$line" "$work/resource" || fail "no line: $line"
done <"$work/expected"

finish
