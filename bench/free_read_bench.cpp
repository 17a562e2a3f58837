// Free-form reading of model output records against a baseline that splits
// the same text into lines and tokens and converts each token with
// std::from_chars. Both read every record into its six targets:
//   stamp i j height period direction
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "textrecord/free_read.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;

constexpr std::size_t ten_megabytes = 10u << 20;

// Selected-heights style records with varied values; the same text on every run.
std::string model_output(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    auto next = [&state](std::uint64_t range) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int>((state >> 33) % range);
    };
    char line[96];
    while (text.size() < size) {
        const int stamp = 10010100 + next(12) * 10000 + next(28) * 100 + next(24);
        const int length = std::snprintf(line, sizeof line, "%d %d %d %d.%02d %d.%d %d.%d\n", stamp,
                                         1 + next(200), 1 + next(200), next(10), next(100),
                                         2 + next(18), next(10), next(360), next(10));
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

const std::string& records() {
    static const std::string text = model_output(ten_megabytes);
    return text;
}

struct Record {
    std::int32_t stamp = 0;
    std::int32_t i = 0;
    std::int32_t j = 0;
    float height = 0.0f;
    float period = 0.0f;
    float direction = 0.0f;
};

void BM_FreeReadRecords(benchmark::State& state) {
    const std::string& text = records();
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::TextLines lines(text, true);
        Record r;
        std::int64_t count = 0;
        while (reader.begin(lines, cellseries_profile) == 0) {
            reader.item(r.stamp);
            reader.item(r.i);
            reader.item(r.j);
            reader.item(r.height);
            reader.item(r.period);
            reader.item(r.direction);
            reader.end();
            benchmark::DoNotOptimize(r);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FreeReadRecords)->Unit(benchmark::kMillisecond);

// The baseline: lines at line feeds, tokens at blanks, std::from_chars.
void BM_FromCharsBaseline(benchmark::State& state) {
    const std::string& text = records();
    for (auto _ : state) {
        std::string_view rest = text;
        Record r;
        std::int64_t count = 0;
        while (!rest.empty()) {
            const std::size_t feed = rest.find('\n');
            std::string_view line = rest.substr(0, feed);
            rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
            auto token = [&line] {
                const std::size_t start = line.find_first_not_of(" \t");
                line.remove_prefix(start == std::string_view::npos ? line.size() : start);
                const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
                const std::string_view found = line.substr(0, end);
                line.remove_prefix(end);
                return found;
            };
            auto convert = [](std::string_view t, auto& target) {
                std::from_chars(t.data(), t.data() + t.size(), target);
            };
            convert(token(), r.stamp);
            convert(token(), r.i);
            convert(token(), r.j);
            convert(token(), r.height);
            convert(token(), r.period);
            convert(token(), r.direction);
            benchmark::DoNotOptimize(r);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMillisecond);

// The whole path of cellseries: a connected file, requests through its unit.
void BM_FreeReadRecordsFromFile(benchmark::State& state) {
    const std::string& text = records();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "textrec-free-read-bench.txt";
    std::ofstream(file, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    use_profile(cellseries_profile);
    for (auto _ : state) {
        connect_unit(10, file.string(), {.status = "old"});
        Record r;
        while (begin_free_read(10, {.end_of_file_branch = true}) == 0) {
            free_read_item(r.stamp);
            free_read_item(r.i);
            free_read_item(r.j);
            free_read_item(r.height);
            free_read_item(r.period);
            free_read_item(r.direction);
            end_free_read();
            benchmark::DoNotOptimize(r);
        }
        disconnect_unit(10);
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FreeReadRecordsFromFile)->Unit(benchmark::kMillisecond);

// Cost against input: one request over a line of arg megabytes of values.
void BM_OneLongLine(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    std::string line;
    line.reserve(size);
    while (line.size() < size) line += "1.5 ";
    const std::size_t values = line.size() / 4;
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::TextLines lines(line, true);
        reader.begin(lines, cellseries_profile);
        float value = 0.0f;
        for (std::size_t k = 0; k < values; ++k) reader.item(value);
        reader.end();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_OneLongLine)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A value found after arg megabytes of blanks.
void BM_BlanksBeforeTheValue(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string line = std::string(size, ' ') + "7";
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::TextLines lines(line, true);
        reader.begin(lines, cellseries_profile);
        std::int32_t value = 0;
        reader.item(value);
        reader.end();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_BlanksBeforeTheValue)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A quoted token of arg characters, on one line or one character per line;
// the longest (2049) is what a request may hold.
void BM_QuotedToken(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    const bool spread = state.range(1) != 0;
    std::string text = "'";
    for (std::size_t k = 0; k < length; ++k) text += spread ? "q\n" : "q";
    text += "'\n";
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::TextLines lines(text, true);
        reader.begin(lines, cellseries_profile);
        float value = 0.0f;
        benchmark::DoNotOptimize(reader.item(value));
        reader.end();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_QuotedToken)->Args({256, 0})->Args({2049, 0})->Args({256, 1})->Args({2049, 1});

// A repeat count far beyond the targets costs no more than a small one.
void BM_RepeatCount(benchmark::State& state) {
    const std::string text = std::to_string(state.range(0)) + "*1.5\n";
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::TextLines lines(text, true);
        reader.begin(lines, cellseries_profile);
        Record r;
        reader.item(r.height);
        reader.item(r.period);
        reader.item(r.direction);
        reader.end();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RepeatCount)->Arg(3)->Arg(2147483647);

}  // namespace

BENCHMARK_MAIN();
