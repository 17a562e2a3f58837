// waveplot on a year of hourly records, 8,760 one-line wave lines: each
// line taken apart by its columns, then the whole picture drawn. The
// goal is under a second and under 2 MB for the picture (the counter
// picture_bytes); the whole process is timed beside cellseries in the
// README's figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plotter/picture.hpp"
#include "plotter/wave_series.hpp"

namespace {

// A year of hourly lines as cellseries writes them: a storm every ten
// days or so over a swell, the direction swinging with it.
std::vector<std::string> year_of_lines() {
    std::vector<std::string> lines;
    const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int hour_of_year = 0;
    for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= days_in_month[month - 1]; ++day) {
            for (int hour = 0; hour < 24; ++hour, ++hour_of_year) {
                const double t = hour_of_year / 240.0;
                const double height = 1.2 + 0.9 * std::sin(t * 6.283) + 0.4 * std::sin(t * 37.0);
                const double period = 8.0 + 2.5 * std::sin(t * 6.283 + 0.7);
                const double direction =
                    std::fmod(180.0 + 120.0 * std::sin(t * 3.1) + 360.0, 360.0);
                char line[80];
                std::snprintf(line, sizeof line,
                              "   0 10 %2d %2d %2d %6.2f%6.1f%6.1f%5.0f.  99.0  999.", month, day,
                              hour, height < 0.05 ? 0.05 : height, period, period, direction);
                lines.emplace_back(line);
            }
        }
    }
    return lines;
}

void YearOfHourlyRecords(benchmark::State& state) {
    const std::vector<std::string> lines = year_of_lines();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<waveplot::WaveRecord> records;
        records.reserve(lines.size());
        for (const std::string& line : lines) {
            records.push_back(*waveplot::read_wave_line(line).record);
        }
        const std::string picture = waveplot::draw_picture("year.dat", records);
        bytes = picture.size();
        benchmark::DoNotOptimize(picture.data());
    }
    state.counters["records"] = static_cast<double>(lines.size());
    state.counters["picture_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(YearOfHourlyRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
