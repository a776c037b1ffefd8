#!/usr/bin/env bash
# Makes the Linux, Windows and source packages from clones of the last commit, by different
# builders: in different folders, one of them with letters beyond ASCII, under different umasks,
# on tmpfs and on the disk, and as root and as another user. Checks that all give the same bytes;
# that each archive lists its entries sorted by name, its top folder first, owned by 0/0, with the
# modes and files it should hold; their checksums; that the packaged programs are the tested
# ones, stripped; that the Windows guide's steps reach the program in the folder that Explorer's
# Extract All makes; that BUILDING.md's install commands, each from an empty home, put the files
# where they belong, keeping a prefix's linked folder; that packaging stops under a path with a
# [, * or ?; and what dates a build: the last commit, SOURCE_DATE_EPOCH, or in a build of the
# source package the commit it was made from, and that configuring warns where it has no time.
# Run as another user than root, it leaves out what only root can do, and says so; without a
# tmpfs that it may write on at /dev/shm, it leaves out the builder there, and says so.
set -eu -o pipefail
# A CDPATH would have cd print the folder, or go elsewhere.
unset CDPATH

root=$(cd -- "$(dirname -- "$0")/.." && pwd)
# shellcheck source=tests/lib.sh
. "$root/tests/lib.sh"
begin_work
# tmpfs lists a folder's files in another order than ext4, which an archive must not show.
shm=
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then shm=$(mktemp -d /dev/shm/packages.XXXXXX); fi
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
trap 'exit 1' INT TERM HUP QUIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# quietly WHAT COMMAND...: runs COMMAND with its output kept, and shows it only if it fails,
# which ends the checks.
quietly() {
    local what=$1
    shift
    "$@" >"$work/log" 2>&1 || { cat "$work/log"; echo "FAIL: $what"; exit 1; }
}
# The scripts that it runs, which must be there: a check whose script is missing says so alone.
for script in tests/program_test.sh tests/wine.sh; do
    [ -f "$root/$script" ] || { echo "FAIL: there is no $script, which this runs"; exit 1; }
done

# --- Several builders --------------------------------------------------------
# Every check below runs the commit's own scripts, from the first clone, never the working tree's.
# make_packages DIR UMASK [USER]: clones the last commit into DIR and makes the packages there,
# as USER if given, with the commands that BUILDING.md gives, all under UMASK, with a file in
# the clone that git does not track. Its output goes to DIR.log.
make_packages() {
    mkdir -p "$(dirname "$1")"
    local build='cmake --preset release && cmake --build --preset release --target package package_source &&
        cmake --preset windows-release && cmake --build --preset windows-release --target package'
    (umask "$2" && git clone -q "$root" "$1" && echo "notes that are not part of the source" >"$1/untracked.txt" &&
        if [ -n "${3-}" ]; then
            # The clone is the builder's, as a checkout of their own would be; the builder's
            # home is a folder of its own.
            mkdir "$1.home" && chown -R "$3": "$1" "$1.home" &&
                runuser -u "$3" -- env HOME="$1.home" sh -c "umask $2 && cd \"\$1\" && $build" sh "$1"
        else
            cd "$1" && sh -c "$build"
        fi) >"$1.log" 2>&1
}
# A folder named build above the checkout, one named after a test program, spaces, letters beyond
# ASCII, as an Italian's folders have, and characters that mean something to a regular expression,
# a glob, make or a shell. The tools have limits beyond these: BUILDING.md says which. The README's
# test command runs in the first, below.
builders=("$work/classe_test/first #1 =2" "${shm:-$work}/build/a folder+{odd}&2/città è/checkout")
make_packages "${builders[0]}" 022 &
pids=($!)
make_packages "${builders[1]}" 077 &
pids+=($!)
[ -n "$shm" ] || echo "not checked: packages made on tmpfs, as /dev/shm is no tmpfs that this user may write on"
if [ "$(id -u)" -eq 0 ]; then
    chmod 755 "$work" # so that the other user reaches its clone
    builders+=("$work/another user")
    make_packages "${builders[2]}" 022 nobody &
    pids+=($!)
else
    echo "not checked: packages made by another user (run this as root)"
fi
# Two builders, and a third as root: fewer would compare less than this says.
[ ${#builders[@]} -eq $((2 + $([ "$(id -u)" -eq 0 ] && echo 1 || echo 0))) ] ||
    fail "${#builders[@]} builders, not two and, as root, another user"
# Every builder ends before any failure is told: the clean-up must not race one still building.
failed_builders=0
for i in "${!builders[@]}"; do
    wait "${pids[$i]}" || { cat "${builders[$i]}.log"; echo "FAIL: making the packages in ${builders[$i]}"; failed_builders=1; }
done
[ "$failed_builders" -eq 0 ] || exit 1
cd "${builders[0]}"
tests=${builders[0]}/tests
# The program's name and the packages' as the build gives them: project(), and CPack's settings.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
cpack_value() { sed -n "s/^set($2 \"\(.*\)\")$/\1/p" "$1"; }
program=$(cache_value build/release CMAKE_PROJECT_NAME)
linux_package=build/release/$(cpack_value build/release/CPackConfig.cmake CPACK_PACKAGE_FILE_NAME).tar.gz
windows_package=build/windows-release/$(cpack_value build/windows-release/CPackConfig.cmake CPACK_PACKAGE_FILE_NAME).zip
# The source configuration has CMake's name where the folder's path holds a # (Packaging.cmake).
source_config=build/release/CPackSourcePackage.cmake
[ -f "$source_config" ] || source_config=build/release/CPackSourceConfig.cmake
source_package=build/release/$(cpack_value "$source_config" CPACK_SOURCE_PACKAGE_FILE_NAME).tar.gz
packages=("$linux_package" "$windows_package" "$source_package")
for package in "${packages[@]}"; do
    [ -f "$package" ] || { echo "FAIL: no $package, which BUILDING.md's packaging commands make, as CPack's settings name it"; exit 1; }
done
# differs_from_first BUILDER...: names each package of each builder after the first that is not
# the same bytes as the first builder's.
differs_from_first() {
    local builder package
    for builder in "${@:2}"; do
        for package in "${packages[@]}"; do
            cmp -s "$1/$package" "$builder/$package" || echo "$package differs between $1 and $builder"
        done
    done
}
differs_from_first "${builders[@]}" >"$work/differ"
while IFS= read -r differing; do fail "$differing"; done <"$work/differ"
ls -l "${packages[@]}"
# Each package matches its checksum file, by BUILDING.md's commands as written, which must check
# every package's.
mapfile -t checksum_commands < <(commands BUILDING.md 'sha256sum -c')
for package in "${packages[@]}"; do
    checked=no
    for command in "${checksum_commands[@]}"; do
        case $command in *" $(basename "$package").sha256"*) checked=yes ;; esac
    done
    [ "$checked" = yes ] || fail "BUILDING.md does not say how to check $package against its checksum"
done
for command in "${checksum_commands[@]}"; do
    bash -c "$command" || fail "BUILDING.md's checksum command fails: $command"
done
linux=${packages[0]}
windows=${packages[1]}
source=${packages[2]}

# --- How each archive records its entries ----------------------------------
# entry_names PACKAGE: the names of its entries, in the archive's order.
entry_names() {
    case $1 in
    *.zip) unzip -Z1 "$1" ;;
    *) tar -tzf "$1" ;;
    esac
}
# expect_recorded PACKAGE: its top folder is its first entry, and every entry follows in order
# of name, folder by folder, whatever order the file system listed them in: with / taken as
# the lowest character, that is the order of sort. Each is owned by 0/0, named root or not at
# all, and in the .zip no extra field records a Unix uid or gid. Each .tar.gz entry is dated
# by the commit.
expect_recorded() {
    local package=$1 top
    top=$(basename "$1" | sed 's/\.tar\.gz$//; s/\.zip$//')
    entry_names "$package" >"$work/names"
    [ "$(head -n 1 "$work/names")" = "$top/" ] || fail "$package does not start with its top folder, $top/"
    tr / '\001' <"$work/names" | LC_ALL=C sort -c 2>/dev/null ||
        { fail "$package does not list its entries in order of name:"; cat "$work/names"; }
    case $package in
    *.zip)
        if zipinfo -v "$package" | grep -E 'ID 0x(7875|5855|000d) '; then
            fail "$package records a Unix uid or gid, above"
        fi
        ;;
    *)
        tar -tvzf "$package" | awk '$2 != "0/0" && $2 != "root/root"' >"$work/owners"
        tar --numeric-owner -tvzf "$package" | awk '$2 != "0/0"' >>"$work/owners"
        [ ! -s "$work/owners" ] || { fail "$package records owners other than 0/0 and root:"; cat "$work/owners"; }
        TZ=UTC0 tar --full-time -tvzf "$package" | awk -v date="$commit_time" '$4 " " $5 != date' >"$work/dates"
        [ ! -s "$work/dates" ] || { fail "$package dates entries otherwise than by the commit, $commit_time:"; cat "$work/dates"; }
        ;;
    esac
}
commit_time=$(TZ=UTC0 git log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S')
for package in "${packages[@]}"; do expect_recorded "$package"; done

# entry_modes PACKAGE: each entry's mode and name, without the package's top folder.
entry_modes() {
    case $1 in
    *.zip) unzip -Z "$1" | awk '$1 ~ /^[d-][rwx-]+$/ { print $1, $NF }' ;;
    *) tar -tvzf "$1" | awk '{ print $1, $6 }' ;;
    esac | sed 's| [^/]*/| |'
}
# expect_modes PACKAGE PROGRAM...: whatever the umask of the builder, the package's folders
# are rwxr-xr-x, its programs rwxr-xr-x, and every other file rw-r--r--.
expect_modes() {
    local package=$1
    shift
    entry_modes "$package" >"$work/entries"
    [ -s "$work/entries" ] || { fail "no entries read from $package"; return; }
    awk -v programs=" $* " '
        /\/$/ || $2 == "" { if ($1 != "drwxr-xr-x") print; next }
        index(programs, " " $2 " ") > 0 { if ($1 != "-rwxr-xr-x") print; next }
        $1 != "-rw-r--r--"' "$work/entries" >"$work/modes"
    [ ! -s "$work/modes" ] || { fail "$package records other modes:"; cat "$work/modes"; }
}
expect_modes "$linux" "bin/$program"
expect_modes "$windows" "$program.exe"
# shellcheck disable=SC2046 # one word a file
expect_modes "$source" $(git ls-tree -r HEAD | awk '$1 == "100755" { print $4 }')

# --- The packaged programs are the tested ones, stripped ---------------------
# README.md's test command, as it stands there, then the Windows test build. A path with an =
# once made env take the program for a setting.
readme_tests=$(commands README.md '^cmake --preset test ')
build_test_trees() { bash -c "$readme_tests" && cmake --preset windows && cmake --build --preset windows; }
quietly "running README.md's test command under a path with classe_test, a # and an =, and building the Windows tests" build_test_trees
strip_as_packaged() { # BUILD_TREE PROGRAM OUT: strips as cpack does, in the tree's time
    local strip
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$1/CMakeCache.txt")
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) "$strip" -o "$3" "$1/$2"
}
strip_as_packaged build/test "$program" "$work/tested"
tar -xzOf "$linux" --wildcards "*/bin/$program" | cmp - "$work/tested" ||
    fail "the Linux package's program is not the tested one, stripped"
strip_as_packaged build/windows "$program.exe" "$work/tested.exe"
unzip -p "$windows" "*/$program.exe" | cmp - "$work/tested.exe" ||
    fail "the Windows package's program is not the tested one, stripped"
# So is the exe that `cmake --install --strip` installs.
cmake --install build/windows-release --prefix "$work/installed" --strip >/dev/null
unzip -p "$windows" "*/$program.exe" | cmp - "$work/installed/$program.exe" ||
    fail "cmake --install --strip gives another exe than the .zip's"

# --- What each package holds -------------------------------------------------
# expect_files DIR FILE...: DIR holds exactly these files.
expect_files() {
    local dir=$1
    shift
    (cd "$dir" && find -L . -type f | sed 's|^\./||' | sort) >"$work/found"
    printf '%s\n' "$@" | sort >"$work/expected"
    diff -u "$work/expected" "$work/found" || fail "$dir does not hold the files it should"
}
# expect_stripped NM PROGRAM: GNU nm finds no symbols in it, and says so on standard error.
expect_stripped() {
    local symbols
    if ! symbols=$("$1" "$2" 2>&1); then
        fail "$1 cannot read $2: $symbols"
    elif [ "$symbols" != "$1: $2: no symbols" ]; then
        fail "$2 is not stripped"
    fi
}
# expect_static PROGRAM: it asks for no program interpreter, the dynamic linker, as readelf shows
# one where there is one: for readelf itself, which is linked dynamically.
asks_for_interpreter() { readelf -l "$1" | grep -q 'Requesting program interpreter'; }
expect_static() {
    readelf -l "$1" >/dev/null || { fail "readelf cannot read $1"; return; }
    asks_for_interpreter "$(command -v readelf)" || fail "readelf shows no program interpreter even for itself"
    if asks_for_interpreter "$1"; then fail "$1 is not statically linked"; fi
}
# expect_line_ends FILE ENDING: every line of FILE ends with ENDING (LF or CRLF).
expect_line_ends() {
    local lines crlf
    lines=$(wc -l <"$1")
    crlf=$(grep -c $'\r$' "$1" || true)
    if [ "$2" = CRLF ]; then [ "$crlf" -eq "$lines" ]; else [ "$crlf" -eq 0 ]; fi ||
        fail "$1: $crlf of $lines lines end with CR LF, expected every line to end with $2"
}

name=$(basename "$linux" .tar.gz)
mkdir "$work/linux"
tar -xzf "$linux" -C "$work/linux"
expect_files "$work/linux" "$name/bin/$program" "$name/share/doc/$program/README.txt" \
    "$name/share/man/man1/$program.1"
expect_stripped nm "$work/linux/$name/bin/$program"
expect_static "$work/linux/$name/bin/$program"
expect_line_ends "$work/linux/$name/share/doc/$program/README.txt" LF
sh "$tests/program_test.sh" posix output "$work/linux/$name/bin/$program" ||
    fail "the Linux package's program"

name=$(basename "$windows" .zip)
mkdir "$work/windows"
(cd "$work/windows" && cmake -E tar xf "${builders[0]}/$windows")
expect_files "$work/windows" "$name/$program.exe" "$name/README.txt"
expect_stripped i686-w64-mingw32-nm "$work/windows/$name/$program.exe"
expect_line_ends "$work/windows/$name/README.txt" CRLF
# The guide's steps, from Downloads, where Explorer's Extract All has put the package's folder inside
# one named after the .zip, reach the program: each cd, with %USERPROFILE%\Downloads that folder.
downloads=$work/Downloads
mkdir -p "$downloads/$name"
(cd "$downloads/$name" && cmake -E tar xf "${builders[0]}/$windows")
here=$downloads
while IFS= read -r folder; do
    case $folder in /*) here=$folder ;; *) here=$here/$folder ;; esac
done < <(tr -d '\r' <"$work/windows/$name/README.txt" | sed -n 's/^ *cd "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' |
    sed "s|^%USERPROFILE%\\\\Downloads|$downloads|; s|\\\\|/|g")
[ -f "$here/$program.exe" ] ||
    fail "the Windows guide's steps do not reach $program.exe in the folder that Explorer's Extract All makes: they end in ${here#"$work/"}"
# In the wine prefix of the test tree, started first: making it has wine say so on standard error.
sh "$tests/wine.sh" build/windows --start >"$work/log" 2>&1 || { cat "$work/log"; fail "starting wine"; }
sh "$tests/program_test.sh" windows output sh "$tests/wine.sh" build/windows \
    "$work/windows/$name/$program.exe" || fail "the Windows package's program"
sh "$tests/wine.sh" build/windows --stop || fail "stopping wine"

# expect_commit_files CHECKOUT PACKAGE: the source package holds the tracked files of the
# checkout's last commit, the same bytes, and nothing else.
expect_commit_files() {
    local name dir
    name=$(basename "$2" .tar.gz)
    dir=$(mktemp -d "$work/source.XXXXXX")
    mkdir "$dir/package" "$dir/commit"
    tar -xzf "$2" -C "$dir/package"
    git -C "$1" archive HEAD | tar -x -C "$dir/commit"
    [ "$(ls "$dir/package")" = "$name" ] || fail "$2 does not hold just the folder $name"
    diff -r "$dir/commit" "$dir/package/$name" || fail "$2 is not the last commit's tracked files"
}
expect_commit_files . "$source"

# --- Installing and uninstalling as BUILDING.md says -------------------------
# Each install command there, run as written but into an empty home and a /usr/local of its own,
# must put the program, its man page and its guide under that prefix; each uninstall command
# for that prefix must then take them away again, whatever else BUILDING.md gives ran between. As root, the /usr/local one goes into a
# prefix whose bin/ and share/ belong to someone else: they keep their owner and mode, and the
# folders it makes are rwxr-xr-x.
usr_local=$work/usr-local
mkdir -p "$usr_local/bin" "$usr_local/share"
if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$usr_local/bin" "$usr_local/share"
    chmod 0700 "$usr_local/bin" "$usr_local/share"
else
    echo "not checked: installing as root (run this as root)"
fi
mapfile -t installs < <(commands BUILDING.md 'tar -x|cmake --install')
mapfile -t uninstalls < <(commands BUILDING.md '^rm ')
# What may run between an install and its uninstall: BUILDING.md's commands that make packages,
# which install into a folder of CPack's own, and its other installs, into other prefixes. (Its
# cpack command is for a path where no package_source target can be had, which this is not.)
mapfile -t packagings < <(commands BUILDING.md '^cmake .*--target package')
[ ${#installs[@]} -gt 0 ] || fail "BUILDING.md gives no install command"
[ ${#uninstalls[@]} -gt 0 ] || fail "BUILDING.md gives no uninstall command"
# run_as_written COMMAND [HOME USR_LOCAL]: runs it with HOME=$home, and in $usr_local for
# /usr/local, or in the two folders given.
run_as_written() {
    local here=${1//\/usr\/local/${3:-$usr_local}}
    HOME=${2:-$home} bash -c "${here#sudo }"
}
# in_between: runs what may run between an install and its uninstall, the other installs into
# a home and a /usr/local of their own.
in_between() {
    local command elsewhere
    elsewhere=$(mktemp -d "$work/elsewhere.XXXXXX")
    mkdir -p "$elsewhere/usr-local"
    for command in "${packagings[@]}"; do
        echo "    then: $command"
        quietly "BUILDING.md's command: $command" bash -c "$command"
    done
    for command in "${installs[@]}"; do
        echo "    then, elsewhere: $command"
        run_as_written "$command" "$elsewhere" "$elsewhere/usr-local" >/dev/null || fail "BUILDING.md's command failed: $command"
    done
}
# prefix_of COMMAND: the prefix it names, or nothing.
prefix_of() {
    case $1 in
    *" /usr/local"*) echo "$usr_local" ;;
    *"~/.local"*) echo "$home/.local" ;;
    esac
}
installed_files="bin/$program share/doc/$program/README.txt share/man/man1/$program.1"
for install in "${installs[@]}"; do
    undone=0
    for uninstall in "${uninstalls[@]}"; do
        home=$(mktemp -d "$work/home.XXXXXX")
        prefix=$(prefix_of "$install")
        [ -n "$prefix" ] || { fail "BUILDING.md installs elsewhere than /usr/local or ~/.local: $install"; break; }
        [ "$(prefix_of "$uninstall")" = "$prefix" ] || continue
        # A home whose ~/.local/bin links to a folder of dotfiles: the link must stay one.
        if [ "$prefix" = "$home/.local" ]; then
            mkdir -p "$home/dotfiles/bin" "$home/.local"
            ln -s ../dotfiles/bin "$home/.local/bin"
        fi
        echo "as BUILDING.md says: $install"
        run_as_written "$install" || { fail "BUILDING.md's command failed: $install"; continue; }
        if [ "$prefix" = "$home/.local" ] && [ ! -L "$home/.local/bin" ]; then
            fail "$install replaced the link ~/.local/bin, to ../dotfiles/bin, with a folder of its own"
        fi
        # shellcheck disable=SC2086 # one word a file
        expect_files "$prefix" $installed_files
        sh "$tests/program_test.sh" posix output "$prefix/bin/$program" || fail "the program that $install installs"
        if [ "$prefix" = "$usr_local" ] && [ "$(id -u)" -eq 0 ]; then
            for folder in bin share; do
                [ "$(stat -c '%U %a' "$usr_local/$folder")" = "nobody 700" ] ||
                    fail "installing changed $folder/ to $(stat -c '%U %a' "$usr_local/$folder"), from nobody 700"
            done
            for folder in share/doc "share/doc/$program" share/man share/man/man1; do
                [ "$(stat -c '%a' "$usr_local/$folder")" = 755 ] ||
                    fail "installing as root made $folder/ with mode $(stat -c '%a' "$usr_local/$folder"), not 755"
            done
        fi
        in_between
        echo "    and then: $uninstall"
        run_as_written "$uninstall" || { fail "BUILDING.md's command failed: $uninstall"; continue; }
        for file in $installed_files; do
            [ ! -e "$prefix/$file" ] || fail "$uninstall leaves $file"
        done
        undone=$((undone + 1))
    done
    [ "$undone" -gt 0 ] || fail "BUILDING.md does not say how to uninstall what this installs: $install"
done

# --- Where the tools stop ----------------------------------------------------
# cpack would make an empty package under a path with a [, and one holding other folders' files
# under a path with a * or ?: packaging stops there, and says why. CMake wraps its messages, so
# the words are sought with the lines joined. No Windows path holds a * or ?, and wine would not
# run there: the Windows tests stop at once, before wine starts.
for odd in '[1]' '*1' '?1'; do
    clone="$work/odd $odd/checkout"
    if (git clone -q "$root" "$clone" && cd "$clone" &&
        cmake --preset release && cmake --build --preset release --target package) >"$work/log" 2>&1; then
        fail "packaging under a path with $odd does not stop"
    elif ! tr -s ' \n' '  ' <"$work/log" | grep -q 'its path holds a \[, \], \* or ?'; then
        cat "$work/log"
        fail "packaging under a path with $odd stops without saying why"
    fi
    case $odd in
    [*?]*)
        if sh "$tests/wine.sh" "$clone/build/release" "$clone/build/release/$program.exe" 2>"$work/log"; then
            fail "wine.sh runs under a path with $odd"
        elif ! grep -qF "wine.sh: $clone/build/release holds a ${odd%1}, which no Windows path can" "$work/log"; then
            cat "$work/log"
            fail "wine.sh stops under a path with $odd without saying why"
        fi
        ;;
    esac
done

# --- What dates a build ------------------------------------------------------
# th_date PAGE: the date on the man page's title line, which names the program in capitals.
th_date() { sed -n "s/^\\.TH $(echo "$program" | tr '[:lower:]' '[:upper:]') 1 \\([0-9-]*\\) .*/\\1/p" "$1"; }
# commit_on DIR DAY: a new commit in the checkout DIR, made on DAY.
commit_on() {
    (cd "$1" && GIT_AUTHOR_DATE="${2}T12:00:00Z" GIT_COMMITTER_DATE="${2}T12:00:00Z" \
        git -c user.name=packages -c user.email=packages@localhost commit -q --allow-empty -m "On $2")
}
in_dir() { (cd "$1" && shift && "$@"); } # DIR COMMAND...
dated=$work/dated
git clone -q "$root" "$dated"
commit_on "$dated" 2021-03-04
quietly "configuring a clone" in_dir "$dated" cmake --preset release
[ "$(th_date "$dated/build/release/$program.1")" = 2021-03-04 ] ||
    fail "the man page is dated $(th_date "$dated/build/release/$program.1"), not by the last commit, 2021-03-04"
# A build folder that an earlier version of the project configured holds CMake's own name for the
# source configuration, which kept the name package_source for CMake's target.
cp "$dated/build/release/CPackSourcePackage.cmake" "$dated/build/release/CPackSourceConfig.cmake"
configure_and_make_source_package() { cmake --preset release && cmake --build --preset release --target package_source; }
quietly "making the source package in a build folder that an earlier version configured" \
    in_dir "$dated" configure_and_make_source_package
# A new commit, which removes a file: the next build configures again, takes its date, and makes
# the source package again in the same folder, without the file.
git -C "$dated" rm -q .clang-format
commit_on "$dated" 2022-05-06
quietly "building after a commit" in_dir "$dated" cmake --build --preset release --target package package_source
[ "$(th_date "$dated/build/release/$program.1")" = 2022-05-06 ] ||
    fail "after a new commit the man page is dated $(th_date "$dated/build/release/$program.1"), not 2022-05-06"
expect_commit_files "$dated" "$dated/$source_package"
quietly "configuring with SOURCE_DATE_EPOCH" in_dir "$dated" \
    env SOURCE_DATE_EPOCH="$(date -u -d 2019-07-08T12:00:00Z +%s)" cmake --preset release -B "$work/epoch"
[ "$(th_date "$work/epoch/$program.1")" = 2019-07-08 ] ||
    fail "with SOURCE_DATE_EPOCH the man page is dated $(th_date "$work/epoch/$program.1"), not 2019-07-08"

# Where configuring cannot have the commit's time, it warns, saying why: in a checkout that git will
# not read, as one of another user's is to root, naming git's own words; and without git.
# no_time_warning WHY WORDS COMMAND...: configuring with COMMAND warns so, and gives WORDS as why.
no_time_warning() {
    local why=$1 words=$2
    shift 2
    "$@" >"$work/log" 2>&1 || { cat "$work/log"; fail "configuring $why fails"; return; }
    if ! grep -q '^CMake Warning' "$work/log" || ! tr -s ' \n' '  ' <"$work/log" | grep -qF "The commit's time could not be had"; then
        cat "$work/log"
        fail "configuring $why does not warn that the commit's time could not be had"
    elif ! tr -s ' \n' '  ' <"$work/log" | grep -qF "$words"; then
        cat "$work/log"
        fail "configuring $why warns that the commit's time could not be had, but not why: $words"
    fi
}
if [ "$(id -u)" -eq 0 ]; then
    unread=$work/unread
    git clone -q "$root" "$unread"
    chown -R nobody: "$unread"
    no_time_warning "in a checkout of another user's" "detected dubious ownership" \
        in_dir "$unread" env -u SOURCE_DATE_EPOCH cmake --preset release
else
    echo "not checked: a checkout of another user's, which git will not read (run this as root)"
fi
no_time_warning "without git" "git is not installed" \
    in_dir "$dated" env -u SOURCE_DATE_EPOCH cmake --preset release -B "$work/without_git" -D CMAKE_DISABLE_FIND_PACKAGE_Git=ON

# The source package of that commit, built twice in different folders and at different times,
# and once inside another git repository, whose last commit is of another day: the same bytes
# as the checkout's Linux package, dated by the package's commit.
other=$work/other
git init -q "$other"
commit_on "$other" 2020-01-01
build_linux_package() { cmake --preset release && cmake --build --preset release --target package; }
for folder in "$work/unpacked" "$work/unpacked again" "$other/vendor"; do
    mkdir -p "$folder"
    tar -xzf "$dated/$source_package" -C "$folder"
    quietly "building the source package in $folder" in_dir "$folder/$(basename "$source" .tar.gz)" build_linux_package
    build=$folder/$(basename "$source" .tar.gz)/build/release
    [ "$(th_date "$build/$program.1")" = 2022-05-06 ] ||
        fail "the source package, built in $folder, dates the man page $(th_date "$build/$program.1"), not 2022-05-06"
    cmp -s "$dated/$linux_package" "$build/$(basename "$linux")" ||
        fail "the source package, built in $folder, gives another Linux package than its checkout"
    sleep 1
done

# --- A packing tool that fails, or is missing --------------------------------
# Packaging stops and names the tool, and leaves no package or checksum that looks whole, not even
# the one that an earlier build made.
# packing_stops PACKAGE NAME=VALUE WORDS: with the tool NAME set to VALUE, making the package fails
# and says WORDS, and neither the package nor its checksum is left.
packing_stops() {
    local preset setting=$2 words=$3
    preset=$(basename "$(dirname "$1")")
    quietly "making the $preset package" sh -c "cmake --preset $preset -U CERCATORE_TAR -U CERCATORE_GZIP \
        -U CERCATORE_ZIP && cmake --build --preset $preset --target package"
    if (cmake --preset "$preset" -D "$setting" && cmake --build --preset "$preset" --target package) >"$work/log" 2>&1; then
        fail "packaging passes with $setting"
    elif ! tr -s ' \n' '  ' <"$work/log" | grep -qF "$words"; then
        cat "$work/log"
        fail "packaging with $setting does not say: $words"
    fi
    left=$(leftovers "$1")
    [ -z "$left" ] || fail "packaging with $setting leaves $left"
}
# leftovers PACKAGE: the package, and every file named after it: its checksum, and any other.
leftovers() { ls -d "$1"* 2>/dev/null || true; }
packing_stops "$windows_package" CERCATORE_ZIP=/bin/false "stopped: zip (/bin/false) failed: 1"
packing_stops "$windows_package" CERCATORE_ZIP= "stopped: it needs zip, which configuring did not find"
packing_stops "$windows_package" CERCATORE_ZIP="$work/gone" "stopped: it needs zip, and $work/gone, which configuring found, is gone"
packing_stops "$linux_package" CERCATORE_GZIP=/bin/false "stopped: gzip (/bin/false) failed: 1"
packing_stops "$linux_package" CERCATORE_TAR=/bin/false "stopped: GNU tar (/bin/false) failed: 1"

finish && echo "packages: all checks passed"
