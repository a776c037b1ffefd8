#!/bin/sh
# Reads back the oldest Windows that the program's PE header names, as the operating system
# and as the subsystem version, and checks that both are Windows Vista's, 6.0.
# Usage: windows_version_test.sh OBJDUMP EXE
set -eu

objdump=$1
exe=$2
# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
command -v "$objdump" >/dev/null 2>&1 ||
    skip "no $objdump (MinGW-w64's binutils; Debian: binutils-mingw-w64-i686)"
begin_work

"$objdump" -p "$exe" >"$work/dump"
for field in MajorOSystemVersion=6 MinorOSystemVersion=0 MajorSubsystemVersion=6 MinorSubsystemVersion=0; do
    name=${field%=*}
    expected=${field#*=}
    found=$(awk -v name="$name" '$1 == name { print $2 }' "$work/dump")
    [ "$found" = "$expected" ] || fail "$name is ${found:-missing}, expected $expected"
done

finish
