#!/bin/sh
# Asks Windows, under wine, whether it is 32-bit or 64-bit Windows, and checks that it is the
# one the test preset wants (CERCATORE_WINDOWS, 32-bit or 64-bit), else the one that WINEARCH
# names (win32, wine.sh's default, or win64).
# Usage: windows_kind_test.sh COMMAND...   (COMMAND runs the windows_kind program)
set -eu

case ${CERCATORE_WINDOWS:-${WINEARCH:-win32}} in
32-bit | win32) expected="32-bit Windows" ;;
64-bit | win64) expected="64-bit Windows" ;;
*) echo "FAIL: CERCATORE_WINDOWS must be 32-bit or 64-bit, WINEARCH win32 or win64"; exit 1 ;;
esac

# is_expected ANSWER: whether the program's answer, its line ends as wine gives them, names the
# Windows expected.
is_expected() { [ "$(printf '%s\n' "$1" | tr -d '\r')" = "$expected" ]; }

# The status is the command's own: under wine, tests/wine.sh's, which fails (125) when the program
# did not run to its end on its run.
status=0
said=$("$@") || status=$?
echo "Windows says: $(printf '%s\n' "$said" | tr -d '\r')"
[ "$status" -eq 0 ] || { echo "FAIL: the program failed with status $status"; exit 1; }
is_expected "$said" || { echo "FAIL: expected $expected"; exit 1; }
