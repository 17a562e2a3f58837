#!/usr/bin/env bash
# A failed run under Wine ends cleanly: nothing but the tool's own lines
# reaches any error stream. Each failure path runs RUNS times from a
# Windows parent that gives it pipes, as a test harness or a script's loop
# does. The lines Wine itself writes for a process that ends untidily go
# to the error stream the parent was started with, and are counted there;
# every run of a path must end the same way, with its own diagnostic.
#
# usage: clean_end_under_wine.sh CELLSERIES.EXE FLIPSTD.EXE REPEAT_RUNS.EXE SELHTS.OUT [RUNS]
set -euo pipefail
runs=${5:-100}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$1" "$scratch/cellseries.exe"
cp "$2" "$scratch/flipstd.exe"
cp "$3" "$scratch/repeat_runs.exe"
mkdir "$scratch/cell" "$scratch/empty"
cp "$4" "$scratch/cell/selhts.out"
cd "$scratch"

fail=0
total=0
stray=0
# One failure path, run in `directory` with `input` on standard input.
path() {  # name directory input status program [arguments...]
    local name=$1 directory=$2 input=$3 status=$4
    shift 4
    printf '%s' "$input" >"$directory/input"
    (cd "$directory" && wine ../repeat_runs.exe "$runs" input "../$@") >endings 2>wine_errors ||
        true
    local lines
    lines=$(grep -c '' wine_errors || true)
    stray=$((stray + lines))
    total=$((total + runs))
    local ending
    ending=$(tr -d '\r' <endings)
    if [[ "$ending" != "$runs runs: status $status, stderr "*'\r\n' ]] || [[ "$ending" == *wine* ]] ||
        [ "$(wc -l <endings)" -ne 1 ] || [ "$lines" -ne 0 ]; then
        echo "$name: expected $runs runs with status $status and the tool's lines alone"
        cat endings wine_errors
        fail=1
    fi
}
# The statuses are 3221225472 plus the diagnostic's number.
path "an answer that is not a number" cell $'selhts.out\nabc\n' 3221225531 cellseries.exe
path "a file that is not there" cell $'nosuch.out\n10\n248\n12 34\n0 99999999\n' 3221225501 cellseries.exe
path "answers that end early" cell $'selhts.out\n10\n' 3221225496 cellseries.exe
path "std.dat missing" empty "" 3221225496 flipstd.exe
path "a mistyped option" empty "" 2 flipstd.exe --hlep
echo "$stray stray lines in $total failed runs"
exit $fail
