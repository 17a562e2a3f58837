#!/usr/bin/env bash
# Builds the tools and runs them on the bundled example data in a fresh
# scratch directory: flipstd advances the breaking formula of a copy of
# examples/std.dat, cellseries copies cell 2 2 of examples/selhts.out into
# a new oneline.dat with the answers in examples/cellseries.answers, and
# waveplot draws it as oneline.dat.svg (examples/oneline.svg is that
# picture); cellsplit lists the file's cells and writes every one of them
# to its own oneline_I_J.dat in one pass.
# No file outside the build tree and the scratch directory is touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
echo "== building flipstd, cellseries, waveplot and cellsplit in build/example (a minute or less the first time)"
cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXTRECORD_TESTS=OFF >/dev/null
cmake --build build/example --target flipstd cellseries waveplot cellsplit >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlund-example-XXXXXX")
cp examples/std.dat examples/selhts.out "$scratch"
cd "$scratch"

echo "== std.dat before"
cat std.dat
echo "== flipstd"
"$top/build/example/switcher/flipstd"
echo "== std.dat after"
cat std.dat

echo "== cellseries (answers from examples/cellseries.answers)"
"$top/build/example/extractor/cellseries" < "$top/examples/cellseries.answers"
echo "== oneline.dat"
cat oneline.dat
echo "== waveplot oneline.dat"
"$top/build/example/plotter/waveplot" oneline.dat
echo "oneline.dat.svg: $(wc -c < oneline.dat.svg) bytes, open it in a web browser"

echo "== cellsplit --list selhts.out"
"$top/build/example/extractor/cellsplit" --list selhts.out
echo "== cellsplit --year 10 --orientation 248 selhts.out (every cell, each to its own file)"
"$top/build/example/extractor/cellsplit" --year 10 --orientation 248 selhts.out
echo "== oneline_1_1.dat"
cat oneline_1_1.dat
echo "== scratch directory: $scratch"
