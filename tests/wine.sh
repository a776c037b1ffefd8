#!/bin/sh
# Runs a Windows program under wine in a prefix that belongs to the build tree, never the user's:
# BUILD_DIR/wine32, or with WINEARCH=win64 BUILD_DIR/wine64, where it runs through WoW64.
# Usage: wine.sh BUILD_DIR PROGRAM [ARGUMENT...]
#        wine.sh BUILD_DIR --make-prefix    makes the prefix and checks its architecture
set -eu

# wine takes only an absolute prefix.
build_dir=$(cd "$1" && pwd)
shift

WINEARCH=${WINEARCH:-win32}
case $WINEARCH in
win32 | win64) WINEPREFIX=$build_dir/wine${WINEARCH#win} ;;
*) echo "wine.sh: WINEARCH must be win32 or win64, not $WINEARCH" >&2; exit 1 ;;
esac
# Quiet; no menu entries or file types written into the user's home (winemenubuilder); no
# offer to install .NET or Gecko.
WINEDEBUG=-all
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

command -v wine >/dev/null 2>&1 || {
    echo "wine.sh: wine is not installed (Debian: wine and wine32:i386, and wine64 for win64)" >&2
    exit 1
}
if [ "${1-}" != --make-prefix ]; then
    exec wine "$@"
fi

# Making a prefix can take a minute; wait until wine has written all of it.
wine wineboot --init
wineserver --wait
# Only a 64-bit prefix has a folder for 32-bit system files.
if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then made=win64; else made=win32; fi
echo "$WINEPREFIX: a $made prefix"
if [ "$made" != "$WINEARCH" ]; then
    echo "FAIL: expected a $WINEARCH prefix; remove $WINEPREFIX, which this build made, to have it made anew"
    exit 1
fi
