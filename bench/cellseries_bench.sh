#!/usr/bin/env bash
# Whole-process benchmark of cellseries on model output made by the
# baseline generator, beside the baseline peers on the same files: the C
# floor (the least a C program can do for the job), the awk peer, and cat
# of the file to /dev/null. The peers get the same 10,000-record limit.
#
# Runs the commands round-robin: several rounds, each one hyperfine call
# over every command, so that a slow spell of the machine falls on all of
# them alike; then reports the median of all runs per command, the ratios
# to the floor and to awk, and the peak memory of each command.
#
# usage: bash bench/cellseries_bench.sh [ROUNDS] [RUNS_PER_ROUND]
# Writes only under build/bench. Needs cmake, ninja, a C and a C++
# compiler, python3; installs hyperfine and GNU time when missing.
set -euo pipefail

rounds=${1:-5}
runs=${2:-20}

top=$(cd "$(dirname "$0")/.." && pwd)
baselines="$top/../shared/baselines"
scratch="$top/build/bench"
mkdir -p "$scratch/run"

# shellcheck source=bench/bench_tools.sh
source "$top/bench/bench_tools.sh"

echo "== building cellseries (release) and the C floor"
cmake -S "$top" -B "$scratch/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTEXTRECORD_TESTS=OFF -DTEXTRECORD_BENCH=OFF -DTEXTRECORD_STATIC_TOOLS=ON >/dev/null
ninja -C "$scratch/cmake" cellseries >/dev/null
cp "$scratch/cmake/extractor/cellseries" "$scratch/run/cellseries"
cc -O2 -o "$scratch/run/floor" "$baselines/floor.c"

cd "$scratch/run"
echo "== generating model output"
[ -s selhts_10k.txt ] || python3 "$baselines/gen_selhts.py" --records 10000 --seed 1 >selhts_10k.txt
[ -s selhts_1m.txt ] || python3 "$baselines/gen_selhts.py" --records 1000000 --seed 1 >selhts_1m.txt

# Cell 3 2, year 10, orientation 248, the whole window: every peer does
# the same job on the same records.
ix=3 iy=2 year=10 orientation=248 start=0 end=99999999 limit=10000

commands_for() {  # file
    printf '%s\n' "$1" "$year" "$orientation" "$ix $iy" "$start $end" >"answers_$1"
    # Every program appends its lines to a file, as cellseries does to
    # oneline.dat (emptying a file each run would add the file system's
    # own work on truncation to the peers' times). The files grow from run
    # to run; appending costs the same at any length.
    cellseries_cmd="./cellseries < answers_$1 > /dev/null"
    floor_cmd="./floor $1 $ix $iy $year $orientation $start $end $limit >> floor.out"
    awk_cmd="awk -v ix=$ix -v iy=$iy -v year=$year -v orient=$orientation -v t0=$start -v t1=$end -v maxrec=$limit -f $baselines/cellseries.awk $1 >> awk.out"
    cat_cmd="cat $1 > /dev/null"
}

# The peers print the lines that cellseries appends, so the figures
# compare the same work: the floor's lines are the same bytes; awk works in
# double precision and rounds a few three-decimal heights the other way,
# so only its line count is held to.
check_same_output() {  # file
    commands_for "$1"
    rm -f oneline.dat floor.out awk.out
    sh -c "$cellseries_cmd"
    sh -c "$floor_cmd"
    sh -c "$awk_cmd"
    if ! cmp -s oneline.dat floor.out || [ "$(wc -l <oneline.dat)" != "$(wc -l <awk.out)" ]; then
        echo "cellseries and its peers disagree on $1" >&2
        exit 1
    fi
    echo "$1: $(wc -l <oneline.dat) lines from each program"
}


report=$scratch/report.txt
: >"$report"
# hyperfine's warnings (outliers on a busy machine) go here, not to the console.
: >hyperfine.log
for file in selhts_10k.txt selhts_1m.txt; do
    check_same_output "$file"
    commands_for "$file"
    for round in $(seq "$rounds"); do
        hyperfine --style none --warmup 3 --runs "$runs" \
            --export-json "times_${file}_$round.json" \
            -n cellseries "$cellseries_cmd" -n floor "$floor_cmd" -n awk "$awk_cmd" \
            -n cat "$cat_cmd" >/dev/null 2>>hyperfine.log || { cat hyperfine.log >&2; exit 1; }
    done
    peaks="cellseries=$(peak_kib "$cellseries_cmd")"
    peaks+=" floor=$(peak_kib "$floor_cmd") awk=$(peak_kib "$awk_cmd") cat=$(peak_kib "$cat_cmd")"
    python3 - "$file" "$rounds" "$peaks" >>"$report" <<'EOF'
import json, statistics, sys
file, rounds, peaks = sys.argv[1], int(sys.argv[2]), dict(p.split("=") for p in sys.argv[3].split())
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"times_{file}_{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(t) for name, t in times.items()}
print(f"{file}: median of {len(times['floor'])} runs per command, peak resident memory")
for name in ("cellseries", "floor", "awk", "cat"):
    print(f"  {name:<11}{median[name] * 1000:8.2f} ms  {median[name] / median['floor']:5.2f} x floor"
          f"  {median[name] / median['awk']:5.2f} x awk  {int(peaks[name]) / 1024:7.2f} MiB")
print(f"  cellseries - floor peak memory: {(int(peaks['cellseries']) - int(peaks['floor'])) / 1024:+.2f} MiB")
EOF
done
echo "== results (also in build/bench/report.txt)"
cat "$report"
