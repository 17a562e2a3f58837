// Free-form reading of model output records beside the usual ways of doing
// the same job on the same text, each reading every record into its six
// targets (stamp i j height period direction):
//   - the tight pipeline: one pass over the bytes finding token ends with a
//     character table, std::from_chars into int32_t and float;
//   - a hand loop for plain decimals (sign, digits, point, digits), not
//     correctly rounded: how fast the conversion can be made at all;
//   - boundaries only: every token's start and end found, nothing converted,
//     the limit of one pass over the bytes;
//   - the old baseline, which finds tokens with find_first_of and so costs
//     more than its conversions; kept so earlier figures can be compared;
//   - the reader object over the same text (RecordReader::read).
// Each reports bytes per second and time per token.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "textrecord/detail/free_reader.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/record_reader.hpp"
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

constexpr std::int64_t targets_per_record = 6;

std::int64_t record_count(std::string_view text) {
    return std::count(text.begin(), text.end(), '\n');
}

// Bytes per second, and time per token (shown in seconds: "9.4n" is 9.4 ns).
void report(benchmark::State& state, std::string_view text) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["per_token"] = benchmark::Counter(
        static_cast<double>(record_count(text) * targets_per_record),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const Profile& profile_of(const benchmark::State& state) {
    return state.range(0) == 0 ? flipstd_profile : cellseries_profile;
}

void BM_FreeReadRecords(benchmark::State& state) {
    const std::string& text = records();
    const Profile& profile = profile_of(state);
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::LineBuffer lines(text, true);
        Record r;
        std::int64_t count = 0;
        while (reader.begin(lines, nullptr, profile) == 0) {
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
    report(state, text);
}
BENCHMARK(BM_FreeReadRecords)->ArgName("cellseries")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same records through the reader object: one read() a record, each
// with its result.
void BM_RecordReaderRecords(benchmark::State& state) {
    const std::string& text = records();
    const Profile& profile = profile_of(state);
    for (auto _ : state) {
        state.PauseTiming();
        RecordReader reader = RecordReader::from_text(text, profile);
        state.ResumeTiming();
        Record r;
        std::int64_t count = 0;
        while (reader.read(r.stamp, r.i, r.j, r.height, r.period, r.direction).ok()) {
            benchmark::DoNotOptimize(r);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    report(state, text);
}
BENCHMARK(BM_RecordReaderRecords)
    ->ArgName("cellseries")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Characters that end a token in the pipelines below: blanks, commas, line
// ends. One table lookup per byte, no branch on which separator it is.
constexpr std::array<bool, 256> separators = [] {
    std::array<bool, 256> table{};
    for (const char c : {' ', '\t', ',', '\n', '\r'}) table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool is_separator(char c) {
    return separators[static_cast<unsigned char>(c)];
}

// One pass over the text: the next token between `p` and `end`.
struct Tokens {
    const char* p;
    const char* end;

    std::string_view next() {
        while (p != end && is_separator(*p)) ++p;
        const char* const start = p;
        while (p != end && !is_separator(*p)) ++p;
        return {start, static_cast<std::size_t>(p - start)};
    }
    bool done() {
        while (p != end && is_separator(*p)) ++p;
        return p == end;
    }
};

// The tight pipeline: token ends from the table, std::from_chars.
void BM_FromCharsPipeline(benchmark::State& state) {
    const std::string& text = records();
    for (auto _ : state) {
        Tokens tokens{text.data(), text.data() + text.size()};
        Record r;
        std::int64_t count = 0;
        auto convert = [&tokens](auto& target) {
            const std::string_view t = tokens.next();
            std::from_chars(t.data(), t.data() + t.size(), target);
        };
        while (!tokens.done()) {
            convert(r.stamp);
            convert(r.i);
            convert(r.j);
            convert(r.height);
            convert(r.period);
            convert(r.direction);
            benchmark::DoNotOptimize(r);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    report(state, text);
}
BENCHMARK(BM_FromCharsPipeline)->Unit(benchmark::kMillisecond);

// A plain decimal by hand: sign, digits, point, digits, scaled by one
// division. Fast, but not the nearest float for every input.
template <class Target>
Target hand_value(std::string_view t) {
    const char* p = t.data();
    const char* const end = p + t.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    std::int64_t digits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) digits = digits * 10 + (*p - '0');
    if constexpr (std::is_same_v<Target, float>) {
        double scale = 1.0;
        if (p != end && *p == '.') {
            for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
                digits = digits * 10 + (*p - '0');
                scale *= 10.0;
            }
        }
        const auto value = static_cast<float>(static_cast<double>(digits) / scale);
        return negative ? -value : value;
    } else {
        return static_cast<Target>(negative ? -digits : digits);
    }
}

void BM_HandLoopPipeline(benchmark::State& state) {
    const std::string& text = records();
    for (auto _ : state) {
        Tokens tokens{text.data(), text.data() + text.size()};
        Record r;
        std::int64_t count = 0;
        auto convert = [&tokens](auto& target) {
            target = hand_value<std::remove_reference_t<decltype(target)>>(tokens.next());
        };
        while (!tokens.done()) {
            convert(r.stamp);
            convert(r.i);
            convert(r.j);
            convert(r.height);
            convert(r.period);
            convert(r.direction);
            benchmark::DoNotOptimize(r);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    report(state, text);
}
BENCHMARK(BM_HandLoopPipeline)->Unit(benchmark::kMillisecond);

// The limit: every token's start and end found, nothing converted.
void BM_BoundariesOnly(benchmark::State& state) {
    const std::string& text = records();
    for (auto _ : state) {
        Tokens tokens{text.data(), text.data() + text.size()};
        std::size_t lengths = 0;
        while (!tokens.done()) {
            for (std::int64_t k = 0; k < targets_per_record; ++k) lengths += tokens.next().size();
        }
        benchmark::DoNotOptimize(lengths);
    }
    report(state, text);
}
BENCHMARK(BM_BoundariesOnly)->Unit(benchmark::kMillisecond);

// The old baseline: lines at line feeds, tokens found with find_first_of
// (slower than the conversions it feeds), std::from_chars.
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
    report(state, text);
}
BENCHMARK(BM_FromCharsBaseline)->Unit(benchmark::kMillisecond);

// The whole path of cellseries: a connected file, requests through its unit.
void BM_FreeReadRecordsFromFile(benchmark::State& state) {
    const std::string& text = records();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "textrec-free-read-bench.txt";
    std::ofstream(file, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    use_profile(profile_of(state));
    for (auto _ : state) {
        (void)connect_unit(10, file.string(), {.status = "old"});
        Record r;
        while (begin_free_read(10, {.end_of_file_branch = true}) == 0) {
            (void)free_read_item(r.stamp);
            (void)free_read_item(r.i);
            (void)free_read_item(r.j);
            (void)free_read_item(r.height);
            (void)free_read_item(r.period);
            (void)free_read_item(r.direction);
            end_free_read();
            benchmark::DoNotOptimize(r);
        }
        disconnect_unit(10);
    }
    std::filesystem::remove(file);
    report(state, text);
}
BENCHMARK(BM_FreeReadRecordsFromFile)
    ->ArgName("cellseries")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Cost against input: one request over a line of arg megabytes of values.
void BM_OneLongLine(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    std::string line;
    line.reserve(size);
    while (line.size() < size) line += "1.5 ";
    const std::size_t values = line.size() / 4;
    detail::FreeReader reader;
    for (auto _ : state) {
        detail::LineBuffer lines(line, true);
        reader.begin(lines, nullptr, cellseries_profile);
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
        detail::LineBuffer lines(line, true);
        reader.begin(lines, nullptr, cellseries_profile);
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
        detail::LineBuffer lines(text, true);
        reader.begin(lines, nullptr, cellseries_profile);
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
        detail::LineBuffer lines(text, true);
        reader.begin(lines, nullptr, cellseries_profile);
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
