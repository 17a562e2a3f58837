// Free-form reading of hostile input, timed against its size: binary
// garbage, lines of NUL bytes, one line of up to 100 MB, millions of empty
// lines, a quoted token that never closes, long runs of repeat forms and
// numbers of many digits. Each file is read to its end through a unit, one
// request after another with a status variable, so every value and every
// diagnostic is met; the time per byte should stay flat as the size grows
// (the fitted complexity is printed after each family).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "support/peak_memory.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;

constexpr UnitNumber unit = 60;

std::string write_input(const std::string& name, const std::string& bytes) {
    std::string path = test_support::scratch_file_name("hostile-" + name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Reads the file to its end: requests of `targets` values until the end
// of the file, each failure returned and the next request on the next line.
std::int64_t read_to_end(const std::string& path, int targets, bool reals) {
    (void)connect_unit(unit, path, {.status = "old"});
    std::int64_t failures = 0;
    for (;;) {
        if (begin_free_read(unit, {.status_variable = true}) == -1) break;
        int status = 0;
        for (int k = 0; k < targets && status == 0; ++k) {
            if (reals) {
                float value = 0.0f;
                status = free_read_item(value);
                benchmark::DoNotOptimize(value);
            } else {
                std::int32_t value = 0;
                status = free_read_item(value);
                benchmark::DoNotOptimize(value);
            }
        }
        if (status == -1) break;
        failures += status != 0;
        end_free_read();
    }
    disconnect_unit(unit);
    return failures;
}

void run(benchmark::State& state, const std::string& name, const std::string& bytes, int targets,
         bool reals = false) {
    use_profile(cellseries_profile);
    const std::string path = write_input(name, bytes);
    // The first pass grows the unit's buffer to the longest line; later
    // passes show the steady cost. Both are shown.
    const auto start = std::chrono::steady_clock::now();
    std::int64_t failures = read_to_end(path, targets, reals);
    const std::chrono::duration<double, std::milli> first =
        std::chrono::steady_clock::now() - start;
    for (auto _ : state) failures = read_to_end(path, targets, reals);
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetComplexityN(static_cast<std::int64_t>(bytes.size()));
    state.counters["diagnostics"] = static_cast<double>(failures);
    state.counters["first_pass_ms"] = first.count();
}

std::size_t size_of(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void BinaryGarbage(benchmark::State& state) {
    std::mt19937 random(7);
    std::string bytes(size_of(state), '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    run(state, "garbage", bytes, 6);
}

void NulLines(benchmark::State& state) {
    std::string bytes;
    while (bytes.size() < size_of(state)) bytes += std::string(79, '\0') + "\n";
    run(state, "nul", bytes, 1);
}

void LongLine(benchmark::State& state) {
    run(state, "long", std::string(size_of(state), ' ') + "7\n", 1);
}

void EmptyLines(benchmark::State& state) {
    run(state, "empty", std::string(size_of(state), '\n') + "42\n", 1);
}

void UnclosedQuote(benchmark::State& state) {
    std::string bytes = "'";
    while (bytes.size() < size_of(state)) bytes += std::string(79, 'q') + "\n";
    run(state, "quote", bytes, 1);
}

void RepeatForms(benchmark::State& state) {
    std::string bytes;
    while (bytes.size() < size_of(state)) bytes += "2* ";
    const auto forms = static_cast<int>(bytes.size() / 3);
    bytes += "9\n";
    run(state, "repeat", bytes, 2 * forms + 1);
}

void ManyDigits(benchmark::State& state) {
    run(state, "digits", "0." + std::string(size_of(state), '3') + "\n", 1, true);
}

constexpr std::int64_t mib = 1 << 20;

BENCHMARK(BinaryGarbage)
    ->Arg(mib)
    ->Arg(4 * mib)
    ->Arg(16 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(NulLines)
    ->Arg(mib)
    ->Arg(4 * mib)
    ->Arg(16 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(LongLine)
    ->Arg(mib)
    ->Arg(10 * mib)
    ->Arg(100 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(EmptyLines)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(UnclosedQuote)
    ->Arg(mib)
    ->Arg(4 * mib)
    ->Arg(16 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(RepeatForms)
    ->Arg(mib / 4)
    ->Arg(mib)
    ->Arg(4 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(ManyDigits)
    ->Arg(10'000)
    ->Arg(mib)
    ->Arg(16 * mib)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
