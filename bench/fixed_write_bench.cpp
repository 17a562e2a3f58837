// Building fixed-field lines in memory: the one-line wave record (eleven
// values) and the parameter file header (15 values) through the programs'
// own layouts, beside snprintf with the nearest printf formats in the same
// run. Both build the line only; nothing is written to a file.
//
// Baseline: snprintf. The printf formats round the same exact binary
// values, but know neither the leading-zero rule nor overflow asterisks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "extractor/wave_record.hpp"
#include "switcher/parameter_file.hpp"
#include "textrecord/detail/inlining.hpp"
#include "textrecord/detail/line_writer.hpp"
#include "textrecord/field.hpp"
#include "textrecord/fixed_write.hpp"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

// Counts allocations so that the layout benchmarks can show none per line.
// Kept out of line: inlined into a caller, the pairing of malloc with a
// replaced operator new looks mismatched to the compiler.
TEXTRECORD_NOINLINE void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
TEXTRECORD_NOINLINE void operator delete(void* memory) noexcept {
    std::free(memory);
}
TEXTRECORD_NOINLINE void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using namespace textrecord;

// The layouts the programs write with.
using cellseries::one_line_layout;
using flipstd::header_layout;

struct WaveRecord {
    std::int32_t month, day, hour;
    float height, period, direction;
};

struct Header {
    std::int32_t integers[10];
    float reals[4];
    std::int32_t selector;
};

// Records like a model run's: heights of a few metres with two decimals'
// worth of detail, periods of seconds, directions in degrees.
std::vector<WaveRecord> wave_records() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0.05f, 8.0f);
    std::uniform_real_distribution<float> period(2.0f, 18.0f);
    std::uniform_real_distribution<float> direction(0.0f, 360.0f);
    std::vector<WaveRecord> records;
    for (std::int32_t i = 0; i < 1024; ++i) {
        records.push_back(
            {1 + i % 12, 1 + i % 28, i % 24, height(random), period(random), direction(random)});
    }
    return records;
}

std::vector<Header> headers() {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> digit(0, 9);
    std::uniform_real_distribution<float> fraction(0.0f, 0.9999f);
    std::vector<Header> result;
    for (int i = 0; i < 1024; ++i) {
        Header h{};
        for (std::int32_t& value : h.integers) value = digit(random);
        h.integers[4] = digit(random) * 37;
        h.reals[0] = 9.0f * fraction(random);
        for (int k = 1; k < 4; ++k) h.reals[k] = fraction(random);
        h.selector = digit(random) % 4;
        result.push_back(h);
    }
    return result;
}

void report(benchmark::State& state, std::int64_t allocations_before) {
    const auto lines = static_cast<double>(state.iterations());
    state.counters["allocations_per_line"] =
        static_cast<double>(allocations.load() - allocations_before) / lines;
}

void one_line_record_layout(benchmark::State& state) {
    const std::vector<WaveRecord> records = wave_records();
    std::string line;
    line.reserve(128);
    std::size_t next = 0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        const WaveRecord& r = records[next++ % records.size()];
        detail::LineWriter writer(one_line_layout, line, Halfway::to_even);
        bool placed = true;
        for (const std::int32_t value : {0, 10, r.month, r.day, r.hour}) {
            placed &= writer.put(value) == detail::Placement::placed;
        }
        for (const float value : {r.height, r.period, r.period, r.direction, 99.0f, 999.0f}) {
            placed &= writer.put(value) == detail::Placement::placed;
        }
        if (!placed) state.SkipWithError("a value found no field");
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    report(state, before);
}
BENCHMARK(one_line_record_layout);

// The same line as a string of its own, through render_line.
void one_line_record_render_line(benchmark::State& state) {
    const std::vector<WaveRecord> records = wave_records();
    std::size_t next = 0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        const WaveRecord& r = records[next++ % records.size()];
        const std::string line =
            render_line(cellseries_profile, one_line_layout, 0, 10, r.month, r.day, r.hour,
                        r.height, r.period, r.period, r.direction, 99.0f, 999.0f);
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    report(state, before);
}
BENCHMARK(one_line_record_render_line);

void one_line_record_snprintf(benchmark::State& state) {
    const std::vector<WaveRecord> records = wave_records();
    char line[128];
    std::size_t next = 0;
    for (auto _ : state) {
        const WaveRecord& r = records[next++ % records.size()];
        std::snprintf(line, sizeof line, " %3d %2d %2d %2d %2d %6.2f%6.1f%6.1f%#6.0f%6.1f%#6.0f", 0,
                      10, r.month, r.day, r.hour, static_cast<double>(r.height),
                      static_cast<double>(r.period), static_cast<double>(r.period),
                      static_cast<double>(r.direction), 99.0, 999.0);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(one_line_record_snprintf);

void header_line_layout(benchmark::State& state) {
    const std::vector<Header> lines = headers();
    std::string line;
    line.reserve(128);
    std::size_t next = 0;
    const std::int64_t before = allocations.load();
    for (auto _ : state) {
        const Header& h = lines[next++ % lines.size()];
        detail::LineWriter writer(header_layout, line, Halfway::away_from_zero);
        bool placed = true;
        for (const std::int32_t value : h.integers) {
            placed &= writer.put(value) == detail::Placement::placed;
        }
        for (const float value : h.reals) placed &= writer.put(value) == detail::Placement::placed;
        placed &= writer.put(h.selector) == detail::Placement::placed;
        if (!placed) state.SkipWithError("a value found no field");
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    report(state, before);
}
BENCHMARK(header_line_layout);

void header_line_snprintf(benchmark::State& state) {
    const std::vector<Header> lines = headers();
    char line[128];
    std::size_t next = 0;
    for (auto _ : state) {
        const Header& h = lines[next++ % lines.size()];
        const std::int32_t* n = h.integers;
        std::snprintf(line, sizeof line,
                      "%1d  %1d  %1d  %1d  %4d  %1d  %1d  %1d  %1d  %1d  %5.3f  %5.4f  %5.4f  "
                      "%5.4f  %1d",
                      n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9],
                      static_cast<double>(h.reals[0]), static_cast<double>(h.reals[1]),
                      static_cast<double>(h.reals[2]), static_cast<double>(h.reals[3]), h.selector);
        benchmark::DoNotOptimize(line);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(header_line_snprintf);

}  // namespace

BENCHMARK_MAIN();
