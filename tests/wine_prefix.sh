#!/bin/sh
# Creates the wine prefix that the Windows tests run in and checks its architecture: win32
# unless WINEARCH asks for win64, where 32-bit programs run through WoW64.
# Usage: wine_prefix.sh WINE
set -eu

wine=$1
prefix=${WINEPREFIX:-$HOME/.wine}
expected=${WINEARCH:-win32}

# Creating a prefix can take a minute; wait for wine to write all of it.
"$wine" wineboot --init
wineserver --wait

# Only a 64-bit prefix has a folder for 32-bit system files.
if [ -d "$prefix/drive_c/windows/syswow64" ]; then arch=win64; else arch=win32; fi
echo "$prefix: a $arch prefix"
if [ "$arch" != "$expected" ]; then
    echo "FAIL: expected a $expected prefix; remove $prefix to have it made anew"
    exit 1
fi
