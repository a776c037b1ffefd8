#!/bin/sh
# Reads back the oldest Windows that the program's PE header names, as the operating system
# and as the subsystem version, and checks that both are Windows Vista's, 6.0.
# Usage: windows_version_test.sh OBJDUMP EXE
set -eu

objdump=$1
exe=$2
command -v "$objdump" >/dev/null 2>&1 ||
    { echo "skipped: no $objdump (MinGW-w64's binutils; Debian: binutils-mingw-w64-i686)"; exit 77; }

"$objdump" -p "$exe" >/dev/null
failures=0
for field in MajorOSystemVersion=6 MinorOSystemVersion=0 MajorSubsystemVersion=6 MinorSubsystemVersion=0; do
    name=${field%=*}
    expected=${field#*=}
    found=$("$objdump" -p "$exe" | awk -v name="$name" '$1 == name { print $2 }')
    if [ "$found" != "$expected" ]; then
        echo "FAIL: $name is ${found:-missing}, expected $expected"
        failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ]
