#!/usr/bin/env bash
# Makes the Linux, Windows and source packages twice, from two clones of the last commit in
# different folders, checks that both give the same bytes and that each checksum holds; then
# that the packaged programs are the tested ones, and unpacks and installs each package.
set -eu -o pipefail
# A CDPATH would have cd print the folder, or go elsewhere.
unset CDPATH

root=$(cd -- "$(dirname -- "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# make_packages DIR: clones the last commit into DIR, puts a file that git does not track in
# it, and makes the packages there with the commands that BUILDING.md gives.
make_packages() {
    git clone -q "$root" "$1"
    echo "notes that are not part of the source" >"$1/untracked.txt"
    (cd "$1" && cmake --preset release && cmake --build --preset release --target package package_source &&
        cmake --preset windows-release && cmake --build --preset windows-release --target package) \
        >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: making the packages in $1"; exit 1; }
}
make_packages "$work/first"
# A folder named build above the checkout, spaces, and characters that mean something to a
# regular expression, a glob or make. The tools have limits beyond these: BUILDING.md says which.
second="$work/build/a folder+{odd} #1/cercatore"
make_packages "$second"

cd "$work/first"
linux=(build/release/cercatore-*-Linux.tar.gz)
windows=(build/windows-release/cercatore-*-win32.zip)
source=(build/release/cercatore-*-Source.tar.gz)
for package in "${linux[0]}" "${windows[0]}" "${source[0]}"; do
    [ -f "$package" ] || { echo "FAIL: no $package"; exit 1; }
    cmp -s "$package" "$second/$package" || fail "$package differs between two builds"
    (cd "$(dirname "$package")" && sha256sum -c "$(basename "$package").sha256") ||
        fail "$package does not match its checksum"
done
ls -l "${linux[0]}" "${windows[0]}" "${source[0]}"

# The packaged programs are the tested ones: the test trees build the same bytes.
(cmake --preset test && cmake --build --preset test && cmake --preset windows && cmake --build --preset windows) \
    >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: building the test trees"; exit 1; }
cmp build/release/cercatore build/test/cercatore || fail "the Linux program is not the tested one"
cmp build/windows-release/cercatore.exe build/windows/cercatore.exe || fail "the Windows program is not the tested one"
# So is the exe that `cmake --install --strip` installs.
cmake --install build/windows-release --prefix "$work/installed" --strip >/dev/null
unzip -p "${windows[0]}" "$(basename "${windows[0]}" .zip)/cercatore.exe" | cmp - "$work/installed/cercatore.exe" ||
    fail "cmake --install --strip gives another exe than the .zip's"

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
# expect_line_ends FILE ENDING: every line of FILE ends with ENDING (LF or CRLF).
expect_line_ends() {
    local lines crlf
    lines=$(wc -l <"$1")
    crlf=$(grep -c $'\r$' "$1" || true)
    if [ "$2" = CRLF ]; then [ "$crlf" -eq "$lines" ]; else [ "$crlf" -eq 0 ]; fi ||
        fail "$1: $crlf of $lines lines end with CR LF, expected every line to end with $2"
}

name=$(basename "${linux[0]}" .tar.gz)
mkdir "$work/linux"
tar -xzf "${linux[0]}" -C "$work/linux"
expect_files "$work/linux" "$name/bin/cercatore" "$name/share/doc/cercatore/README.txt" \
    "$name/share/man/man1/cercatore.1"
expect_stripped nm "$work/linux/$name/bin/cercatore"
expect_line_ends "$work/linux/$name/share/doc/cercatore/README.txt" LF
sh "$root/tests/program_test.sh" posix output "$work/linux/$name/bin/cercatore" ||
    fail "the Linux package's program"

name=$(basename "${windows[0]}" .zip)
mkdir "$work/windows"
(cd "$work/windows" && cmake -E tar xf "$work/first/${windows[0]}")
expect_files "$work/windows" "$name/cercatore.exe" "$name/README.txt"
expect_stripped i686-w64-mingw32-nm "$work/windows/$name/cercatore.exe"
expect_line_ends "$work/windows/$name/README.txt" CRLF
# In the wine prefix of the test tree, started first: making it has wine say so on standard error.
sh "$root/tests/wine.sh" build/windows --start >"$work/log" 2>&1 || { cat "$work/log"; fail "starting wine"; }
sh "$root/tests/program_test.sh" windows output sh "$root/tests/wine.sh" build/windows \
    "$work/windows/$name/cercatore.exe" || fail "the Windows package's program"
sh "$root/tests/wine.sh" build/windows --stop || fail "stopping wine"

# The source package: the commit's tracked files, the same bytes, and nothing else.
name=$(basename "${source[0]}" .tar.gz)
mkdir "$work/source" "$work/commit"
tar -xzf "${source[0]}" -C "$work/source"
git archive HEAD | tar -x -C "$work/commit"
[ "$(ls "$work/source")" = "$name" ] || fail "the source package does not hold just the folder $name"
diff -r "$work/commit" "$work/source/$name" || fail "the source package is not the commit's tracked files"

# Installing as BUILDING.md says, as root, into a prefix whose folders belong to someone else:
# they keep their owner and mode.
name=$(basename "${linux[0]}" .tar.gz)
tar_options="--strip-components=1 --no-same-owner --no-overwrite-dir"
grep -qxF "sudo tar -xzf build/release/$name.tar.gz -C /usr/local $tar_options" BUILDING.md ||
    fail "BUILDING.md does not give the install command that is checked here"
if [ "$(id -u)" -eq 0 ]; then
    prefix=$work/prefix
    mkdir -p "$prefix/bin" "$prefix/share"
    chown nobody: "$prefix/bin" "$prefix/share"
    chmod 0700 "$prefix/bin" "$prefix/share"
    # shellcheck disable=SC2086 # the options are words of their own
    tar -xzf "build/release/$name.tar.gz" -C "$prefix" $tar_options
    for folder in bin share; do
        [ "$(stat -c '%U %a' "$prefix/$folder")" = "nobody 700" ] ||
            fail "installing changed $folder/ to $(stat -c '%U %a' "$prefix/$folder"), from nobody 700"
    done
    sh "$root/tests/program_test.sh" posix output "$prefix/bin/cercatore" || fail "the installed program"
else
    echo "not checked: installing as root (run this as root)"
fi

[ "$failures" -eq 0 ] && echo "packages: all checks passed"
