#!/usr/bin/env bash
# Whole-process benchmark of cellsplit on model output made by the
# baseline generator (1,000,000 records of 25 cells), beside its peers on
# the same file: one pass of the awk peer that splits the file by cell,
# the floor (record_reader: every record read through a unit as cellsplit
# reads it, nothing written), and cat of the file to /dev/null.
#
# Runs the commands round-robin: several rounds, each one hyperfine call
# over every command, so that a slow spell of the machine falls on all of
# them alike; then reports the median of all runs per command, the ratios
# that the goals name (awk / cellsplit at least 15, cellsplit / floor at
# most 3) and the peak memory of each command (cellsplit at most 16 MiB).
#
# usage: BASELINES=DIR bash bench/cellsplit_bench.sh [ROUNDS] [RUNS_PER_ROUND]
#   BASELINES  the directory of gen_selhts.py and cellsplit.awk
#              (default: ../shared/baselines beside the checkout)
#   SCRATCH    where the files are made and written (default build/bench;
#              a directory on tmpfs leaves the disk's flushes out)
# Needs cmake, ninja, a C++ compiler, Google Benchmark's package (the
# bench build), python3 and awk; installs hyperfine and GNU time when
# missing.
set -euo pipefail

rounds=${1:-5}
runs=${2:-10}

top=$(cd "$(dirname "$0")/.." && pwd)
baselines=$(cd "${BASELINES:-$top/../shared/baselines}" && pwd)
scratch=${SCRATCH:-$top/build/bench}
mkdir -p "$scratch/split"

# shellcheck source=bench/bench_tools.sh
source "$top/bench/bench_tools.sh"

echo "== building cellsplit and the floor (release)"
cmake -S "$top" -B "$scratch/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTEXTRECORD_TESTS=OFF -DTEXTRECORD_BENCH=ON -DTEXTRECORD_STATIC_TOOLS=ON >/dev/null
ninja -C "$scratch/cmake" cellsplit record_reader >/dev/null
cp "$scratch/cmake/extractor/cellsplit" "$scratch/cmake/bench/record_reader" "$scratch/split/"

cd "$scratch/split"
file=selhts_1m_25.txt
echo "== generating model output"
[ -s "$file" ] || python3 "$baselines/gen_selhts.py" --records 1000000 --cells 5x5 --seed 1 >"$file"

# Year 10, orientation 248, every stamp, every cell, each to its own file.
# Each run starts on empty output directories (cellsplit refuses a cell's
# file that is there), made before the run and not timed.
prepare="rm -rf out awk; mkdir out awk"
cellsplit_cmd="./cellsplit --quiet --year 10 --orientation 248 --output out/oneline_{i}_{j}.dat $file"
awk_cmd="awk -v year=10 -v orient=248 -v prefix=awk/oneline_ -f $baselines/cellsplit.awk $file"
floor_cmd="./record_reader $file"
cat_cmd="cat $file > /dev/null"

# The same job: as many files and lines from cellsplit as from awk (awk
# works in double precision and rounds some ties the other way, so its
# lines are held to their count, not their bytes).
sh -c "$prepare"
sh -c "$cellsplit_cmd"
sh -c "$awk_cmd"
if [ "$(ls out | wc -l)" != 25 ] || [ "$(cat out/* | wc -l)" != "$(cat awk/* | wc -l)" ]; then
    echo "cellsplit and the awk peer disagree on $file" >&2
    exit 1
fi
echo "$file: $(cat out/* | wc -l) lines in $(ls out | wc -l) files from each"


report=$scratch/cellsplit_report.txt
: >hyperfine.log
for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 2 --runs "$runs" --prepare "$prepare" \
        --export-json "times_$round.json" \
        -n cellsplit "$cellsplit_cmd" -n awk "$awk_cmd" -n floor "$floor_cmd" \
        -n cat "$cat_cmd" >/dev/null 2>>hyperfine.log || { cat hyperfine.log >&2; exit 1; }
done
peaks="cellsplit=$(peak_kib "$cellsplit_cmd" "$prepare") awk=$(peak_kib "$awk_cmd" "$prepare")"
peaks+=" floor=$(peak_kib "$floor_cmd" "$prepare") cat=$(peak_kib "$cat_cmd" "$prepare")"
python3 - "$file" "$rounds" "$peaks" >"$report" <<'PY'
import json, statistics, sys
file, rounds, peaks = sys.argv[1], int(sys.argv[2]), dict(p.split("=") for p in sys.argv[3].split())
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"times_{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(t) for name, t in times.items()}
print(f"{file}: median of {len(times['cellsplit'])} runs per command, peak resident memory")
for name in ("cellsplit", "awk", "floor", "cat"):
    print(f"  {name:<10}{median[name] * 1000:9.2f} ms  {median[name] / median['floor']:6.2f} x floor"
          f"  {int(peaks[name]) / 1024:7.2f} MiB")
print(f"  awk / cellsplit: {median['awk'] / median['cellsplit']:.1f} (goal: at least 15)")
print(f"  cellsplit / floor: {median['cellsplit'] / median['floor']:.2f} (goal: at most 3)")
print(f"  cellsplit peak memory: {int(peaks['cellsplit']) / 1024:.2f} MiB (goal: at most 16)")
PY
echo "== results (also in $report)"
cat "$report"
