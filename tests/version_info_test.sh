#!/bin/sh
# Reads the version information back from the Windows program with windres and checks it.
# Usage: version_info_test.sh WINDRES EXE NAME VERSION (the name and major.minor.patch, as in project())
set -eu

windres=$1
exe=$2
name=$3
version=$4
command -v "$windres" >/dev/null 2>&1 ||
    { echo "skipped: no $windres (MinGW-w64's binutils; Debian: binutils-mingw-w64-i686)"; exit 77; }

# windres writes the resource back as .rc text; compare its lines without their indents.
resource=$(mktemp)
trap 'rm -f "$resource" "$resource".*' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
"$windres" -i "$exe" -O rc | sed 's/^ *//' >"$resource"

numeric="$(echo "$version" | sed 's/\./, /g'), 0"
cat >"$resource.expected" <<EXPECTED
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
# missing RESOURCE: each expected line that the file RESOURCE does not have, whole.
missing() {
    while IFS= read -r line; do
        grep -qxF "$line" "$1" || echo "$line"
    done <"$resource.expected"
}

# Its own check, first: a resource whose language line has one more digit, and holds the line
# expected, but not whole.
sed 's/^LANGUAGE 16, 1$/LANGUAGE 16, 11/' "$resource" >"$resource.planted"
missing "$resource.planted" | grep -qxF "LANGUAGE 16, 1" ||
    { echo "FAIL: the check does not see a resource with another language"; exit 1; }

missing "$resource" | sed 's/^/FAIL: no line: /' >"$resource.missing"
cat "$resource.missing"
[ ! -s "$resource.missing" ]
