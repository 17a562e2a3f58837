#!/usr/bin/env bash
# The interrupt key on Windows, as far as Wine lets a test reach it: Wine
# turns SIGINT to a Windows program's process into the console's
# CTRL_C_EVENT. cellseries.exe waiting at its first prompt must end with
# the 200 line, no oneline.dat, and the system's control-C status
# 3221225786 read in full.
#
# usage: interrupt_under_wine.sh CELLSERIES.EXE EXIT_STATUS.EXE
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A name of its own, so the signal goes to this run's process only.
program="cellseries-$$.exe"
cp "$1" "$scratch/$program"
cp "$2" "$scratch/exit_status.exe"
cd "$scratch"
mkfifo console
# Held open for writing, so the prompt waits for an answer that never comes.
exec 3<>console
wine exit_status.exe status "$program" <&3 >out 2>err &
launcher=$!
for _ in $(seq 200); do
    grep -q "(e.g., selhts.out)" out 2>/dev/null && break
    sleep 0.05
done
pid=$(ps -eo pid=,args= | awk -v name="$program" '$2 == name && NF == 2 {print $1}')
if [ -z "$pid" ]; then
    echo "no process $program found"
    exit 1
fi
sleep 0.2
kill -INT "$pid"
wait "$launcher"
exec 3>&-
fail=0
expect() {  # what expected actual
    if [ "$2" != "$3" ]; then
        printf '%s: expected %q, got %q\n' "$1" "$2" "$3"
        fail=1
    fi
}
expect_bytes() {  # file expected: the file's whole content, line ends and all
    local content
    content=$(cat "$1"; printf x)
    expect "$1" "$2" "${content%x}"
}
expect_bytes out " type a selhts filename"$'\r\n'" (e.g., selhts.out)"$'\r\n'
expect_bytes err "textrec: error (200): program aborting due to control-C event"$'\r\n'
expect "exit status" "3221225786" "$(tr -d '\r\n' <status)"
expect "oneline.dat" "absent" "$([ -e oneline.dat ] && echo present || echo absent)"
exit $fail
