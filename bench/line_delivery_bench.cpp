// Line delivery from a file: one very long line and a great many empty
// lines. Time per byte should stay flat as the input grows, and the
// buffer should follow the longest line, not the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/peak_memory.hpp"
#include "textrecord/detail/unit_table.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;

std::string make_file(const std::string& name, std::size_t bytes, bool empty_lines) {
    std::string path = test_support::scratch_file_name(name);
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, empty_lines ? '\n' : 'x');
    for (std::size_t left = bytes; left > 0;) {
        std::size_t now = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(now));
        left -= now;
    }
    out << '\n';
    return path;
}

void deliver_all(benchmark::State& state, bool empty_lines) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const std::string path = make_file(empty_lines ? "empty" : "long", bytes, empty_lines);
    std::size_t lines = 0;
    for (auto _ : state) {
        (void)connect_unit(50, path, {.status = "old"});
        int status = 0;
        detail::Unit* unit = detail::take_unit(50, detail::Use::read, false, status);
        lines = 0;
        while (unit->lines.next_line(&unit->input).kind == detail::Line::Kind::line) ++lines;
        disconnect_unit(50);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["peak_MiB"] = test_support::peak_resident_mib();
}

void LongLine(benchmark::State& state) {
    deliver_all(state, false);
}
void EmptyLines(benchmark::State& state) {
    deliver_all(state, true);
}

// The peak only grows within a process: the small inputs go first.
BENCHMARK(EmptyLines)->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(LongLine)
    ->Arg(10 << 20)
    ->Arg(50 << 20)
    ->Arg(100 << 20)
    ->MinTime(1.0)  // the first pass grows the buffer; later ones show the steady cost
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
