#!/usr/bin/env bash
# Fault campaign: runs the real flipstd and cellseries under strace and, one
# fault per run, makes every write, fsync, rename (renameat), ftruncate,
# openat and read call of a run fail (two error numbers each), or kills the process at
# it (before the call, and just after it), then checks what the run left:
#
#   std.dat      its old bytes, or the complete new file;
#   oneline.dat  its old bytes followed by whole new lines, in order;
#   a run that exits 0 produced the complete, correct result (the same
#   files and console output as a run without faults); a run that fails
#   says so on standard error (unless the refused call was that write).
#
# Usage: tests/fault_campaign.sh FLIPSTD CELLSERIES
# Prints the faults injected per program and the runs that lost anything;
# exits non-zero when any run did.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 FLIPSTD CELLSERIES" >&2
    exit 2
fi
flipstd=$(realpath "$1")
cellseries=$(realpath "$2")
examples=$(cd "$(dirname "$0")/../examples" && pwd)
command -v strace >/dev/null || { echo "fault_campaign: strace is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rewrite renames within the directory it holds (renameat; renameat2
# where the C library makes that call).
syscalls=(write fsync rename renameat renameat2 ftruncate openat read)
declare -A errors=([write]="ENOSPC EIO" [fsync]="EIO ENOSPC" [rename]="EIO EACCES"
    [renameat]="EIO EACCES" [renameat2]="EIO EACCES"
    [ftruncate]="EIO EPERM" [openat]="EACCES EMFILE" [read]="EIO EINTR")

old_oneline=$' 100  9  1  1  0  1.00   5.0   5.0   90.  99.0  999.\r\n'
flipstd_setup() { cp "$examples/std.dat" "$1/std.dat"; }
cellseries_setup() {
    cp "$examples/selhts.out" "$1/selhts.out"
    printf '%s' "$old_oneline" >"$1/oneline.dat"
}

# Runs program $1 in directory $2 with the strace arguments that follow;
# leaves stdout, stderr, the exit status and strace's log in the directory.
run_traced() {
    local program=$1 dir=$2
    shift 2
    local input=/dev/null
    [[ $program == "$cellseries" ]] && input=$examples/cellseries.answers
    local status=0
    # The subshell's own stderr goes: it would only announce the kills.
    (cd "$dir" && strace -f -q -o "$dir/.trace" "$@" -- "$program" <"$input" \
        >"$dir/.out" 2>"$dir/.err") 2>/dev/null || status=$?
    echo "$status" >"$dir/.status"
}

# How many calls of each kind a run without faults makes.
count_calls() {
    local program=$1 setup=$2 dir=$work/count
    rm -rf "$dir" && mkdir -p "$dir" && "$setup" "$dir"
    run_traced "$program" "$dir" -e trace="$(IFS=,; echo "${syscalls[*]}")"
    for call in "${syscalls[@]}"; do
        echo "$call $(grep -cE "^[0-9]+ +$call\(" "$dir/.trace" || true)"
    done
}

# The reference: what a run without faults leaves behind.
reference() {
    local program=$1 setup=$2 dir=$work/reference
    rm -rf "$dir" && mkdir -p "$dir" && "$setup" "$dir"
    run_traced "$program" "$dir" -e trace=none
    [[ $(cat "$dir/.status") == 0 ]] || { echo "fault_campaign: reference run failed" >&2; exit 1; }
}

lost=0
# Judges the run in $1 of program $2 ($3: the fault, for the message).
judge() {
    local dir=$1 name=$2 fault=$3 status killed=false problem=""
    status=$(cat "$dir/.status")
    grep -q "+++ killed by SIGKILL" "$dir/.trace" && killed=true
    local ref=$work/reference
    if [[ $name == flipstd ]]; then
        if ! cmp -s "$dir/std.dat" "$examples/std.dat" && ! cmp -s "$dir/std.dat" "$ref/std.dat"; then
            problem="std.dat is neither its old nor its complete new self"
        fi
        if [[ $status == 0 ]] && ! cmp -s "$dir/std.dat" "$ref/std.dat"; then
            problem="exit 0 without the new std.dat"
        fi
    else
        local now new old_size=${#old_oneline}
        now=$(od -An -v -tx1 "$dir/oneline.dat" | tr -d ' \n')
        new=$(od -An -v -tx1 "$ref/oneline.dat" | tr -d ' \n')
        # Whole 55-byte lines (53 columns, CR LF) of the reference, from the start.
        local added=$(((${#now} / 2) - old_size))
        if [[ ${new:0:${#now}} != "$now" || $added -lt 0 || $((added % 55)) -ne 0 ]]; then
            problem="oneline.dat is not its old bytes and whole new lines"
        fi
        if [[ $status == 0 && $now != "$new" ]]; then
            problem="exit 0 without every new line"
        fi
    fi
    if [[ $status == 0 ]] && ! cmp -s "$dir/.out" "$ref/.out"; then
        problem="exit 0 with different console output"
    fi
    if [[ $status != 0 && $killed == false && ! -s $dir/.err ]] &&
        ! grep -qE "^[0-9]+ +write\(2,.*INJECTED" "$dir/.trace"; then
        problem="a failure reported without a diagnostic"
    fi
    if [[ -n $problem ]]; then
        lost=$((lost + 1))
        echo "LOST: $name, $fault: $problem (exit $status)" >&2
    fi
}

campaign() {
    local name=$1 program=$2 setup=$3 injected=0 leftovers=0
    lost=0
    reference "$program" "$setup"
    while read -r call count; do
        for ((n = 1; n <= count; n++)); do
            local faults=()
            for error in ${errors[$call]}; do faults+=("error=$error"); done
            faults+=("error=EIO:signal=SIGKILL" "signal=SIGKILL")
            for fault in "${faults[@]}"; do
                local dir=$work/run
                rm -rf "$dir" && mkdir -p "$dir" && "$setup" "$dir"
                run_traced "$program" "$dir" -e trace="$call" -e inject="$call:$fault:when=$n"
                grep -q "INJECTED\|+++ killed by SIGKILL" "$dir/.trace" || continue
                injected=$((injected + 1))
                judge "$dir" "$name" "$call #$n $fault"
                if compgen -G "$dir/*.textrec-*" >/dev/null; then leftovers=$((leftovers + 1)); fi
            done
        done
    done < <(count_calls "$program" "$setup")
    echo "$name: $injected faults injected, $lost runs lost something," \
        "$leftovers killed runs left a temporary file"
    total_lost=$((total_lost + lost))
}

# Records from a FIFO whose writer has written everything and gone before
# the connection is complete: every close is held back 0.3 s, so the writer
# finishes while cellseries moves from its first handle of the FIFO to its
# read-only one. The records must still all be read, not waited for.
fifo_run() {
    reference "$cellseries" cellseries_setup
    local dir=$work/fifo
    rm -rf "$dir" && mkdir -p "$dir" && cellseries_setup "$dir"
    rm "$dir/selhts.out" && mkfifo "$dir/selhts.out"
    cat "$examples/selhts.out" >"$dir/selhts.out" &
    local writer=$! status=0
    (cd "$dir" && timeout -s KILL 20 strace -f -q -o "$dir/.trace" -e trace=close \
        -e inject=close:delay_enter=300000 -- "$cellseries" <"$examples/cellseries.answers" \
        >"$dir/.out" 2>"$dir/.err") 2>/dev/null || status=$?
    echo "$status" >"$dir/.status"
    # A run left waiting for a writer that is gone is let go: the FIFO
    # opened for reading and writing gives it one, which closes at once.
    if [[ $status != 0 ]]; then : <>"$dir/selhts.out"; fi
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
    lost=0
    judge "$dir" cellseries "records from a FIFO"
    if [[ $lost == 0 && $status != 0 ]]; then
        lost=$((lost + 1))
        echo "LOST: cellseries, records from a FIFO: exit $(cat "$dir/.status")" >&2
    fi
    echo "cellseries: records from a FIFO, $lost runs lost something"
    total_lost=$((total_lost + lost))
}

total_lost=0
campaign flipstd "$flipstd" flipstd_setup
campaign cellseries "$cellseries" cellseries_setup
fifo_run
[[ $total_lost == 0 ]]
