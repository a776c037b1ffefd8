#!/usr/bin/env bash
# Makes the Linux and Windows packages twice, from two clones of the last commit in different
# folders, and checks that both builds give the same bytes; then unpacks each package and
# checks its files, that its program is stripped, and the program's exact output.
set -eu -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# make_packages DIR: clones the last commit into DIR and makes both packages there with the
# README's commands.
make_packages() {
    git clone -q "$root" "$1"
    (cd "$1" && cmake --preset release && cmake --build --preset release --target package &&
        cmake --preset windows && cmake --build --preset windows --target package) >"$work/log" 2>&1 ||
        { cat "$work/log"; echo "FAIL: making the packages in $1"; exit 1; }
}
make_packages "$work/first"
make_packages "$work/second/elsewhere"

cd "$work/first"
linux_package=$(echo build/release/cercatore-*-Linux.tar.gz)
windows_package=$(echo build/windows/cercatore-*-win32.zip)
# The programs as built too: `cmake --install` without --strip installs them so.
for file in "$linux_package" "$windows_package" build/release/cercatore build/windows/cercatore.exe; do
    [ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
    cmp -s "$file" "$work/second/elsewhere/$file" || fail "$file differs between two builds"
done
ls -l "$linux_package" "$windows_package"

# expect_files DIR FILE...: DIR holds exactly these files.
expect_files() {
    local dir=$1
    shift
    (cd "$dir" && find . -type f | sed 's|^\./||' | sort) >"$work/found"
    printf '%s\n' "$@" | sort >"$work/expected"
    diff -u "$work/expected" "$work/found" || fail "$dir does not hold the files it should"
}
# expect_stripped NM PROGRAM
expect_stripped() {
    [ -z "$("$1" "$2" 2>/dev/null)" ] || fail "$2 is not stripped"
}

name=$(basename "$linux_package" .tar.gz)
mkdir "$work/linux"
tar -xzf "$linux_package" -C "$work/linux"
expect_files "$work/linux" "$name/bin/cercatore" "$name/share/doc/cercatore/README.md" \
    "$name/share/man/man1/cercatore.1"
expect_stripped nm "$work/linux/$name/bin/cercatore"
sh "$root/tests/program_test.sh" posix output "$work/linux/$name/bin/cercatore" ||
    fail "the Linux package's program"

name=$(basename "$windows_package" .zip)
mkdir "$work/windows"
(cd "$work/windows" && cmake -E tar xf "$work/first/$windows_package")
expect_files "$work/windows" "$name/cercatore.exe" "$name/README.md"
expect_stripped i686-w64-mingw32-nm "$work/windows/$name/cercatore.exe"
# In the 32-bit wine prefix that the build made for its tests.
WINEARCH=win32 WINEPREFIX="$work/first/build/windows/wine32" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    sh "$root/tests/program_test.sh" windows output wine "$work/windows/$name/cercatore.exe" ||
    fail "the Windows package's program"

[ "$failures" -eq 0 ] && echo "packages: all checks passed"
