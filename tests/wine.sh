#!/bin/sh
# Runs a Windows program under wine in a prefix that belongs to the build tree, never the user's:
# BUILD_DIR/wine32, or with WINEARCH=win64 BUILD_DIR/wine64, where it runs through WoW64.
# Usage: wine.sh BUILD_DIR PROGRAM [ARGUMENT...]
#        wine.sh BUILD_DIR --start   makes the prefix if need be, and starts a wineserver for it
#                                    that serves every program until --stop
#        wine.sh BUILD_DIR --stop    ends that wineserver; fails if it is gone already
# WINE_RELAY_TRACE=1 has wine trace every call the program makes into Windows' DLLs, and the
# DLLs it loads, on standard error.
set -eu

# wine takes only an absolute prefix. A CDPATH would have cd print the folder, or go elsewhere.
build_dir=$(CDPATH='' cd -- "$1" && pwd)
shift

WINEARCH=${WINEARCH:-win32}
case $WINEARCH in
win32 | win64) WINEPREFIX=$build_dir/wine${WINEARCH#win} ;;
*) echo "wine.sh: WINEARCH must be win32 or win64, not $WINEARCH" >&2; exit 1 ;;
esac
# Quiet; no menu entries or file types written into the user's home (winemenubuilder); no
# offer to install .NET or Gecko.
if [ "${WINE_RELAY_TRACE-}" = 1 ]; then WINEDEBUG=+pid,+relay,+loaddll; else WINEDEBUG=-all; fi
WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
export WINEARCH WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

command -v wine >/dev/null 2>&1 || {
    echo "wine.sh: wine is not installed (Debian: wine and wine32:i386, and wine64 for win64)" >&2
    exit 1
}

case ${1-} in
--start)
    # wineboot makes and starts the prefix, and Windows' services. They must hold none of the
    # test's descriptors, or ctest would wait for them to end: they get a file instead.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    boot() { wine wineboot --init </dev/null >>"$log" 2>&1 || { cat "$log"; exit 1; }; }
    # A new prefix takes up to a minute; its server saves it as it ends.
    [ -f "$WINEPREFIX/system.reg" ] || { boot; wineserver -w; }
    # A wineserver ends a few seconds after its last program, and a program that meets it as it
    # goes fails ("recvmsg: Connection reset by peer"). So one server serves the whole run: it
    # stays until --stop, or two minutes after its last program if --stop never comes. Any
    # server of the prefix still running (ctest's listing of the unit tests started one) is
    # ended first, since a second one cannot start beside it.
    attempt=1
    until wineserver -k 2>/dev/null; wineserver -w && wineserver -p120 </dev/null >/dev/null 2>&1; do
        [ "$attempt" -lt 5 ] || { echo "wine.sh: cannot start a wineserver for $WINEPREFIX" >&2; exit 1; }
        attempt=$((attempt + 1))
    done
    boot
    cat "$log"
    echo "$WINEPREFIX: its wineserver and services run"
    ;;
--stop)
    wineserver -k || { echo "wine.sh: the wineserver of $WINEPREFIX was gone before the end" >&2; exit 1; }
    wineserver -w
    ;;
*)
    exec wine "$@"
    ;;
esac
