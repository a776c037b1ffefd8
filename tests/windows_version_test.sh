#!/bin/sh
# Reads back the oldest Windows that the program's PE header names, as the operating system
# and as the subsystem version, and checks that both are Windows Vista's, 6.0.
# Usage: windows_version_test.sh OBJDUMP EXE
set -eu

objdump=$1
exe=$2
command -v "$objdump" >/dev/null 2>&1 ||
    { echo "skipped: no $objdump (MinGW-w64's binutils; Debian: binutils-mingw-w64-i686)"; exit 77; }

dump=$(mktemp)
trap 'rm -f "$dump" "$dump".*' EXIT
trap 'exit 1' INT TERM HUP QUIT PIPE
"$objdump" -p "$exe" >"$dump"
# mismatches DUMP: each of the four fields in DUMP, objdump's -p output, that is not Vista's.
mismatches() {
    for field in MajorOSystemVersion=6 MinorOSystemVersion=0 MajorSubsystemVersion=6 MinorSubsystemVersion=0; do
        name=${field%=*}
        expected=${field#*=}
        found=$(awk -v name="$name" '$1 == name { print $2 }' "$1")
        [ "$found" = "$expected" ] || echo "$name is ${found:-missing}, expected $expected"
    done
}

# Its own check, first: a header that names Windows 7's subsystem, 6.1.
sed 's/^\(MinorSubsystemVersion[[:space:]]*\).*/\11/' "$dump" >"$dump.planted"
mismatches "$dump.planted" | grep -qxF "MinorSubsystemVersion is 1, expected 0" ||
    { echo "FAIL: the check does not see a header that names another Windows"; exit 1; }

mismatches "$dump" | sed 's/^/FAIL: /' >"$dump.failures"
cat "$dump.failures"
[ ! -s "$dump.failures" ]
