#!/usr/bin/env bash
# Whole-process benchmark of waveplot on a year of hourly records of one
# cell (8,760 one-line wave lines), beside cellseries making that file
# from its model output and cat of the file to /dev/null, on the same
# machine in the same rounds. The goals: the picture drawn in under a
# second and under 2 MB.
#
# usage: bash bench/waveplot_bench.sh [ROUNDS] [RUNS_PER_ROUND]
# Writes only under build/bench-waveplot. Needs cmake, ninja, a C++
# compiler, python3; installs hyperfine and GNU time when missing.
set -euo pipefail

rounds=${1:-3}
runs=${2:-20}

top=$(cd "$(dirname "$0")/.." && pwd)
scratch="$top/build/bench-waveplot"
mkdir -p "$scratch/run"

# shellcheck source=bench/bench_tools.sh
source "$top/bench/bench_tools.sh"

echo "== building waveplot and cellseries (release)"
cmake -S "$top" -B "$scratch/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTEXTRECORD_TESTS=OFF -DTEXTRECORD_BENCH=OFF -DTEXTRECORD_STATIC_TOOLS=ON >/dev/null
ninja -C "$scratch/cmake" waveplot cellseries >/dev/null
cp "$scratch/cmake/plotter/waveplot" "$scratch/cmake/extractor/cellseries" "$scratch/run"

cd "$scratch/run"
echo "== a year of hourly records of cell 1 1"
# A storm every ten days or so over a swell, the direction swinging with it.
python3 - >selhts_year.out <<'PY'
import math
days = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
hour_of_year = 0
for month, count in enumerate(days, 1):
    for day in range(1, count + 1):
        for hour in range(24):
            t = hour_of_year / 240.0
            height = max(0.05, 1.2 + 0.9 * math.sin(t * 6.283) + 0.4 * math.sin(t * 37.0))
            period = 8.0 + 2.5 * math.sin(t * 6.283 + 0.7)
            direction = (180 + 120 * math.sin(t * 3.1)) % 360 - 180
            print("10%02d%02d%02d 1 1 %.2f %.1f %.1f" % (month, day, hour, height, period, direction))
            hour_of_year += 1
PY
printf '%s\n' selhts_year.out 10 248 "1 1" "0 99999999" >answers
rm -f oneline.dat
./cellseries <answers >/dev/null
test "$(wc -l <oneline.dat)" = 8760
cp oneline.dat year.dat

waveplot_cmd="./waveplot year.dat"
# cellseries appends: each run's lines go after the last run's, as the
# append costs the same at any length.
cellseries_cmd="./cellseries < answers > /dev/null"
cat_cmd="cat year.dat > /dev/null"

: >hyperfine.log
for round in $(seq "$rounds"); do
    hyperfine --style none --warmup 3 --runs "$runs" --export-json "times_$round.json" \
        -n waveplot "$waveplot_cmd" -n cellseries "$cellseries_cmd" -n cat "$cat_cmd" \
        >/dev/null 2>>hyperfine.log || { cat hyperfine.log >&2; exit 1; }
done
peaks="waveplot=$(peak_kib "$waveplot_cmd") cellseries=$(peak_kib "$cellseries_cmd") cat=$(peak_kib "$cat_cmd")"
size=$(wc -c <year.dat.svg)
python3 - "$rounds" "$peaks" "$size" <<'PY'
import json, statistics, sys
rounds, size = int(sys.argv[1]), int(sys.argv[3])
peaks = dict(p.split("=") for p in sys.argv[2].split())
times = {}
for r in range(1, rounds + 1):
    for result in json.load(open(f"times_{r}.json"))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
median = {name: statistics.median(t) for name, t in times.items()}
print(f"8,760 records: median of {len(times['waveplot'])} runs per command, peak resident memory")
for name in ("waveplot", "cellseries", "cat"):
    print(f"  {name:<11}{median[name] * 1000:8.2f} ms  {median[name] / median['cellseries']:5.2f} x cellseries"
          f"  {int(peaks[name]) / 1024:7.2f} MiB")
print(f"  picture: {size} bytes ({size / 2_000_000:.0%} of 2 MB); goal under a second: "
      f"{'met' if median['waveplot'] < 1 else 'MISSED'}")
sys.exit(0 if median["waveplot"] < 1 and size < 2_000_000 else 1)
PY
