#!/usr/bin/env bash
# The Windows packages as a user meets them, checked under Wine (run by
# .ci/windows, which sets up Wine's environment):
#   - the zip and the installer hold exactly the files listed below, and
#     no DLL; the texts have CR LF line ends, the manuals plain ASCII;
#   - --help names the manual beside the program, --version and the
#     version resource give the project's version;
#   - examples\run.bat, run by Wine's cmd from the unpacked zip and from
#     the installed folder, shows the expected console and leaves its
#     files in a new folder under %TEMP% only;
#   - the README's batch loop over model runs, run by cmd with the
#     installed folder on PATH, makes each run's folder of cells' files,
#     and stops with status 1 at a failing run, its folder empty;
#   - a silent install into a scratch Wine prefix, the tools run from the
#     installed folder on the example data (waveplot's picture the same
#     bytes as examples/oneline.svg), and a silent uninstall that
#     leaves no file, registry key or PATH entry behind.
# The expected bytes in tests/example_expected are what the Linux tools
# make of the example data (console output, std.dat, oneline.dat of cells
# 2 2 and 1 1, cellsplit's list of the cells); examples/oneline.svg is
# waveplot's picture of the first.
#
# Usage: tests/windows_packages.sh PACKAGE_DIRECTORY VERSION
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
packages=$(cd "$1" && pwd)
version=$2
expected=$top/tests/example_expected
zip=$packages/textrecord-tools-$version-win64.zip
installer=$packages/textrecord-tools-$version-win64.exe
scratch=$(mktemp -d "${TMPDIR:-/tmp}/textrec-packages-XXXXXX")
prefix=""
cleanup() {
    if [ -n "$prefix" ]; then
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
        WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "windows packages: $*" >&2
    exit 1
}

# What both packages hold, beside the installer's own Uninstall.exe.
listed="CHANGELOG.txt
LICENSE.txt
README.txt
cellseries.exe
cellseries.txt
cellsplit.exe
cellsplit.txt
examples/cellseries.answers
examples/run.bat
examples/selhts.out
examples/std.dat
flipstd.exe
flipstd.txt
waveplot.exe
waveplot.txt"
texts="CHANGELOG.txt LICENSE.txt README.txt cellseries.txt cellsplit.txt flipstd.txt waveplot.txt examples/run.bat"

files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# check_folder FOLDER: the listed files with the texts and programs as they
# must be.
check_folder() {
    local folder=$1 text tool
    for text in $texts; do
        LC_ALL=C grep -q -v $'\r$' "$folder/$text" && fail "$text has a line end without CR"
    done
    for tool in flipstd cellseries cellsplit waveplot; do
        LC_ALL=C grep -q $'[^\t\r -~]' "$folder/$tool.txt" && fail "$tool.txt is not plain ASCII"
        LC_ALL=C grep -q $'\b' "$folder/$tool.txt" && fail "$tool.txt has overstrikes"
        [ "$(wine "$folder/$tool.exe" --version </dev/null)" = "$tool $version" ] ||
            fail "$tool.exe --version is not $tool $version"
        wine "$folder/$tool.exe" --help </dev/null | grep -c "See $tool.txt, the manual, beside $tool.exe" >/dev/null ||
            fail "$tool.exe --help does not name $tool.txt"
        strings -el "$folder/$tool.exe" | grep -c -x "$version" >/dev/null || fail "$tool.exe has no version resource"
    done
    for file in std.dat selhts.out cellseries.answers; do
        cmp "$folder/examples/$file" "$top/examples/$file"
    done
}

# run_bat FOLDER: examples\run.bat of FOLDER, run by cmd from an empty
# folder, must show the expected console and leave everything it made in
# one new folder under %TEMP%, which is removed after the check.
run_bat() {
    local folder=$1 cwd=$scratch/cwd out=$scratch/run_bat.out last scratch_unix
    rm -rf "$cwd" && mkdir "$cwd"
    (cd "$cwd" && wine cmd /c "$(winepath -w "$folder/examples/run.bat")" >"$out" 2>"$scratch/run_bat.err" </dev/null) ||
        { cat "$out" "$scratch/run_bat.err"; fail "run.bat failed"; }
    [ -s "$scratch/run_bat.err" ] && { cat "$scratch/run_bat.err"; fail "run.bat wrote to standard error"; }
    [ -z "$(ls -A "$cwd")" ] || fail "run.bat left files in the folder it was run from"
    {
        printf '== std.dat before\r\n'
        cat "$top/examples/std.dat"
        printf '== flipstd\r\n'
        cat "$expected/flipstd.console"
        printf '== std.dat after\r\n'
        cat "$expected/std.dat"
        printf '== cellseries (answers from examples\\cellseries.answers)\r\n'
        cat "$expected/cellseries.console"
        printf '== oneline.dat\r\n'
        cat "$expected/oneline_2_2.dat"
        printf '== waveplot oneline.dat\r\n'
        printf 'oneline.dat.svg is the picture: open it in a web browser\r\n'
        printf '== cellsplit --list selhts.out\r\n'
        cat "$expected/cellsplit.list"
        printf '== cellsplit --year 10 --orientation 248 selhts.out (every cell, each to its own file)\r\n'
        printf '== oneline_1_1.dat\r\n'
        cat "$expected/oneline_1_1.dat"
    } >"$scratch/run_bat.expected"
    last=$(tail -n 1 "$out" | tr -d '\r')
    head -n -1 "$out" | cmp - "$scratch/run_bat.expected" ||
        { diff <(head -n -1 "$out") "$scratch/run_bat.expected" || true; fail "run.bat's console differs"; }
    [[ $last =~ ^"== scratch folder: "(.*\\vorlund-example-[0-9]+)$ ]] || fail "run.bat's last line: $last"
    scratch_unix=$(winepath -u "${BASH_REMATCH[1]}")
    [ "$(dirname "$scratch_unix")" -ef "$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")" ] ||
        fail "run.bat's scratch folder is not in %TEMP%"
    [ "$(files_in "$scratch_unix" | tr '\n' ' ')" = "oneline.dat oneline.dat.svg oneline_1_1.dat oneline_1_2.dat oneline_2_1.dat oneline_2_2.dat oneline_3_1.dat oneline_3_2.dat selhts.out std.dat " ] ||
        fail "run.bat's scratch folder holds $(files_in "$scratch_unix")"
    cmp "$scratch_unix/std.dat" "$expected/std.dat"
    cmp "$scratch_unix/oneline.dat" "$expected/oneline_2_2.dat"
    cmp "$scratch_unix/oneline.dat.svg" "$top/examples/oneline.svg"
    cmp "$scratch_unix/oneline_1_1.dat" "$expected/oneline_1_1.dat"
    rm -rf "$scratch_unix"
    echo "run.bat of $folder: as expected"
}

# readme_loop FOLDER: the README's batch loop, with FOLDER on PATH, over
# two model runs' files, then once more with a run whose file fails to read.
readme_loop() {
    local folder=$1 cwd=$scratch/loop status
    rm -rf "$cwd" && mkdir "$cwd"
    # The indented block that starts with "@echo off" in the Windows section.
    sed -n '/^## On Windows/,/^## /p' "$top/README.md" |
        awk '/^    @echo off/ && !done {on = 1} on && !/^    / && !/^$/ {on = 0; done = 1} on' |
        sed 's/^    //' |
        sed 's/$/\r/' >"$cwd/loop.bat"
    grep -q 'cellsplit --quiet' "$cwd/loop.bat" || fail "no batch loop found in README.md"
    cp "$top/examples/selhts.out" "$cwd/selhts_a.out"
    sed 's/$/\r/' "$top/examples/selhts.out" >"$cwd/selhts_b.out"
    (cd "$cwd" && WINEPATH=$(winepath -w "$folder") wine cmd /c loop.bat >"$scratch/loop.out" 2>&1 </dev/null) ||
        { cat "$scratch/loop.out"; fail "the README's loop failed"; }
    for run in selhts_a selhts_b; do
        [ "$(ls "$cwd/$run" | wc -l)" -eq 6 ] || fail "the README's loop made $(ls "$cwd/$run") for $run"
        cmp "$cwd/$run/oneline_1_1.dat" "$expected/oneline_1_1.dat"
    done
    echo "the README's loop: selhts_a and selhts_b split into their cells as expected"
    # A run whose file holds a value that is no number stops the loop.
    rm -r "$cwd"/selhts_a "$cwd"/selhts_b "$cwd"/selhts_a.out "$cwd"/selhts_b.out
    printf '10010100 1 1 1.37 8.5 45.0\n10010100 1 2 1,3x 8.5 45.0\n' >"$cwd/selhts_c.out"
    status=0
    (cd "$cwd" && WINEPATH=$(winepath -w "$folder") wine cmd /c loop.bat >"$scratch/loop.out" 2>&1 </dev/null) ||
        status=$?
    [ "$status" -eq 1 ] || { cat "$scratch/loop.out"; fail "the README's loop ended with $status at a failing run"; }
    grep -q 'severe (59)' "$scratch/loop.out" || fail "the failing run's diagnostic is missing"
    [ -z "$(ls -A "$cwd/selhts_c")" ] || fail "the README's loop left the failing run's files"
    echo "the README's loop: stopped with status 1 at the failing run, its folder empty"
}

# run_tools FOLDER: the tools of FOLDER on the example data.
run_tools() {
    local folder=$1 work=$scratch/work
    rm -rf "$work" && mkdir "$work"
    cp "$top/examples/std.dat" "$top/examples/selhts.out" "$work"
    (cd "$work" && wine "$folder/flipstd.exe" >flipstd.console </dev/null &&
        wine "$folder/cellseries.exe" >cellseries.console <"$top/examples/cellseries.answers" &&
        wine "$folder/waveplot.exe" oneline.dat </dev/null &&
        wine "$folder/cellsplit.exe" --list --quiet selhts.out >cellsplit.list </dev/null &&
        wine "$folder/cellsplit.exe" --quiet --year 10 --orientation 248 selhts.out </dev/null)
    cmp "$work/flipstd.console" "$expected/flipstd.console"
    cmp "$work/cellseries.console" "$expected/cellseries.console"
    cmp "$work/std.dat" "$expected/std.dat"
    cmp "$work/oneline.dat" "$expected/oneline_2_2.dat"
    cmp "$work/oneline.dat.svg" "$top/examples/oneline.svg"
    cmp "$work/cellsplit.list" "$expected/cellsplit.list"
    cmp "$work/oneline_1_1.dat" "$expected/oneline_1_1.dat"
    echo "the tools of $folder on the example data: as expected"
}

echo "== $zip"
unzip -l "$zip"
mkdir "$scratch/unzipped"
unzip -q "$zip" -d "$scratch/unzipped"
[ "$(ls "$scratch/unzipped")" = "textrecord-tools-$version-win64" ] || fail "the zip has no one top folder"
unzipped=$scratch/unzipped/textrecord-tools-$version-win64
[ "$(files_in "$unzipped")" = "$listed" ] || fail "the zip holds $(files_in "$unzipped")"
check_folder "$unzipped"
echo "== version resource of flipstd.exe, cellseries.exe, cellsplit.exe and waveplot.exe"
for tool in flipstd cellseries cellsplit waveplot; do
    strings -el "$unzipped/$tool.exe" |
        grep -A1 -x -E 'CompanyName|FileDescription|FileVersion|LegalCopyright|OriginalFilename|ProductName|ProductVersion' |
        grep -v '^--$' | paste - -
done
run_tools "$unzipped"
run_bat "$unzipped"

# The installer, in a Wine prefix of its own, so that what it leaves is seen.
echo "== $installer"
# Its contents, when 7-Zip is there to list them: the listed files, the
# uninstaller, and NSIS's own plugins, which it unpacks to a folder of
# %TEMP% while it runs and then removes (the check of what the install and
# uninstall leave behind below sees them too).
if command -v 7z >/dev/null; then
    7z l "$installer" | sed -n '/^   Date/,$p'
    # The first path is the installer's own.
    held=$(7z l -slt "$installer" | sed -n 's/^Path = //p' | tail -n +2 | grep -v '^\$PLUGINSDIR/' |
        LC_ALL=C sort)
    [ "$held" = "$(printf '%s\nUninstall.exe' "$listed" | LC_ALL=C sort)" ] ||
        fail "the installer holds $held"
fi
prefix=$scratch/prefix
export WINEPREFIX=$prefix
wine wineboot --init </dev/null >/dev/null 2>&1
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\textrecord-tools'
vendor_key='HKLM\Software\the flipstd and cellseries authors'
machine_path() {
    wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH 2>/dev/null |
        tr -d '\r' | grep PATH || true
}
user_path() { wine reg query 'HKCU\Environment' /v PATH 2>/dev/null | tr -d '\r' | grep PATH || true; }
before_files=$(cd "$prefix/drive_c" && find . | LC_ALL=C sort)
before_paths="$(machine_path) $(user_path)"
installed_windows='C:\Program Files\textrecord tools test'
installed=$(winepath -u "$installed_windows")
# NSIS takes /D= only last and unquoted, as cmd passes it on (wine itself
# would quote a word with blanks).
wine cmd /c "$(winepath -w "$installer") /S /D=$installed_windows" </dev/null
echo "-- installed in $installed_windows:"
(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while read -r file; do
    printf '%9d  %s\n' "$(stat -c %s "$file")" "$file"
done)
[ "$(files_in "$installed")" = "$(printf '%s\nUninstall.exe' "$listed" | LC_ALL=C sort)" ] ||
    fail "the installer installed $(files_in "$installed")"
for file in $listed; do
    cmp "$installed/$file" "$unzipped/$file"
done
wine reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -c "REG_SZ *$version$" >/dev/null ||
    fail "no uninstaller of $version registered"
wine reg query "$uninstall_key" /v UninstallString | tr -d '\r' | grep -c -F "\"$installed_windows\\Uninstall.exe\"" >/dev/null ||
    fail "the uninstaller is registered elsewhere"
run_tools "$installed"
run_bat "$installed"
readme_loop "$installed"

echo "-- silent uninstall"
wine "$installed/Uninstall.exe" /S </dev/null
# The uninstaller runs on from a copy of itself in %TEMP%, which Windows
# removes at the next restart, as NSIS asks: the check comes after one.
for _ in $(seq 1 60); do
    [ -e "$installed" ] || break
    sleep 0.5
done
wineserver -w
wine wineboot --restart </dev/null >/dev/null 2>&1
wineserver -w
after_files=$(cd "$prefix/drive_c" && find . | LC_ALL=C sort)
if [ "$after_files" != "$before_files" ]; then
    diff <(echo "$before_files") <(echo "$after_files") || true
    fail "the uninstall left files behind (above, > is new)"
fi
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller is still registered"
wine reg query "$vendor_key" >/dev/null 2>&1 && fail "$vendor_key is left"
[ "$(machine_path) $(user_path)" = "$before_paths" ] || fail "PATH changed"
echo "-- uninstalled: no file, registry key or PATH entry left"
