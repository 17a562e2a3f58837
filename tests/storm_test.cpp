// Console signals at random moments into whole runs: SIGINT, SIGQUIT,
// SIGHUP, SIGTERM or SIGKILL sent to flipstd while it rewrites a std.dat of
// 5,000 pairs and to cellseries while it appends 10,000 lines to
// oneline.dat. Whatever the moment, a run has one ending: it completes, or
// it ends by the event that the signal stands for with that event's one
// line and status; std.dat is the old file or the complete new one, and
// oneline.dat holds its old bytes plus whole lines of the complete run.
//
// The number of trials per program is TEXTRECORD_STORM_TRIALS (2000 when
// unset); the seed of a storm is printed, and TEXTRECORD_STORM_SEED repeats
// it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_file;
using Clock = std::chrono::steady_clock;

struct ConsoleSignal {
    int number;
    const char* name;
};
constexpr ConsoleSignal console_signals[] = {
    {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGHUP, "SIGHUP"},
    {SIGTERM, "SIGTERM"}, {SIGKILL, "SIGKILL"},
};

std::string aborting(std::string_view event) {
    return "textrec: error (200): program aborting due to " + std::string(event) + " event\r\n";
}

// How a run interrupted by a signal ends: its diagnostic line and exit
// status, or (empty line, status -1) killed by the signal itself.
struct Ending {
    std::string diagnostic;
    int status = -1;
};

Ending flipstd_ending(int signal) {
    switch (signal) {
        case SIGINT:
            return {aborting("control-C"), 130};
        case SIGQUIT:
            return {aborting("control-BREAK"), 1};
        case SIGHUP:
            return {aborting("menu-CLOSE"), 2};
        case SIGTERM:
            return {aborting("unknown"), 6};
        default:
            return {};
    }
}

// cellseries leaves the system's end (SIGTERM) to the platform: the run
// ends killed by it, at a line boundary.
Ending cellseries_ending(int signal) {
    switch (signal) {
        case SIGINT:
            return {aborting("control-C"), 130};
        case SIGQUIT:
            return {aborting("control-BREAK"), 1};
        case SIGHUP:
            return {aborting("window-CLOSE"), 2};
        default:
            return {};
    }
}

int storm_trials() {
    const char* text = std::getenv("TEXTRECORD_STORM_TRIALS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : 2000;
}

unsigned storm_seed() {
    const char* text = std::getenv("TEXTRECORD_STORM_SEED");
    if (text != nullptr && *text != '\0')
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

// A signal that lands before the program's main has run (between fork and
// exec, or while the program is loaded) meets no program that could answer
// it. The children start with the console signals blocked, as a process
// started by the system does not, so that a signal sent that early waits:
// the program blocks them itself first thing (the mask is kept across the
// exec) and its interrupt thread takes them from there.
const std::vector<int> blocked_at_start = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// What the trials of one program found, shared by the worker threads.
class Tally {
  public:
    void trial(const char* signal_name, bool completed) {
        std::lock_guard lock(mutex_);
        ++trials_;
        ++by_signal_[std::string(signal_name) + (completed ? " completed" : " ended")];
    }
    void violation(const std::string& kind, const std::string& details) {
        std::lock_guard lock(mutex_);
        // A few runs of each kind, to reproduce them by.
        if (++violations_[kind] <= 3) examples_.push_back(kind + ": " + details);
    }
    void torn_after_kill() {
        std::lock_guard lock(mutex_);
        ++torn_after_kill_;
    }
    int violations() const {
        int total = 0;
        for (const auto& [kind, count] : violations_) total += count;
        return total;
    }
    std::string summary(const std::string& program, unsigned seed, double seconds,
                        std::chrono::microseconds window) const {
        std::string text = program + " storm: " + std::to_string(trials_) + " trials, " +
                           std::to_string(violations()) + " violations";
        for (const auto& [kind, count] : violations_) {
            text += "; " + kind + ": " + std::to_string(count);
        }
        text += "; torn last lines after SIGKILL: " + std::to_string(torn_after_kill_);
        text += "; signals within " + std::to_string(window.count() / 1000) + " ms";
        text += "; seed " + std::to_string(seed);
        char wall[32];
        std::snprintf(wall, sizeof wall, "%.1f", seconds);
        text += "; " + std::string(wall) + " s\n  runs:";
        for (const auto& [what, count] : by_signal_)
            text += " " + what + " " + std::to_string(count) + ",";
        text.back() = '\n';
        return text;
    }
    std::string examples() const {
        std::string text;
        for (const std::string& example : examples_) text += "  " + example + "\n";
        return text;
    }

  private:
    std::mutex mutex_;
    int trials_ = 0;
    std::map<std::string, int> violations_;
    std::map<std::string, int> by_signal_;
    std::vector<std::string> examples_;
    int torn_after_kill_ = 0;
};

// A trial: the signal and the moment it is sent, after the child started.
struct Trial {
    ConsoleSignal signal;
    std::chrono::microseconds delay;

    std::string describe(const Outcome& outcome) const {
        std::string text =
            std::string(signal.name) + " after " + std::to_string(delay.count()) + " us: ";
        if (outcome.timed_out) text += "timed out, ";
        if (outcome.signal != 0) {
            text += "killed by signal " + std::to_string(outcome.signal);
        } else {
            text += "status " + std::to_string(outcome.status);
        }
        return text + ", stderr " + testing::PrintToString(outcome.err);
    }
};

// Runs `trial` `trials` times on two worker threads, each with its own
// random sequence drawn from `seed`.
void storm(int trials, unsigned seed, const std::function<void(std::mt19937&)>& trial) {
    constexpr int workers = 2;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        const int share = trials / workers + (worker < trials % workers ? 1 : 0);
        threads.emplace_back([&trial, share, worker, seed] {
            std::mt19937 random(seed + static_cast<unsigned>(worker));
            for (int k = 0; k < share; ++k) trial(random);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

Trial draw_trial(std::mt19937& random, std::chrono::microseconds window) {
    std::uniform_int_distribution<std::size_t> which(0, std::size(console_signals) - 1);
    std::uniform_int_distribution<long> moment(0, window.count());
    const ConsoleSignal signal = console_signals[which(random)];
    return {signal, std::chrono::microseconds(moment(random))};
}

// The median time of clean runs made two at a time, as the trials are:
// the signals are sent within 1.2 times that. `clean_run` returns the file
// the run made; the runs must all make the same.
struct CleanRuns {
    std::string result;
    std::chrono::microseconds window;
};
CleanRuns measure_clean_runs(const std::function<std::string()>& clean_run) {
    constexpr int rounds = 3, workers = 2;
    std::vector<Clock::duration> times(rounds * workers);
    std::vector<std::string> results(rounds * workers);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (int worker = 0; worker < workers; ++worker) {
            const auto k = static_cast<std::size_t>(round * workers + worker);
            threads.emplace_back([&, k] {
                const Clock::time_point start = Clock::now();
                results[k] = clean_run();
                times[k] = Clock::now() - start;
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    for (const std::string& result : results) EXPECT_EQ(result, results[0]);
    std::sort(times.begin(), times.end());
    return {results[0],
            std::chrono::duration_cast<std::chrono::microseconds>(times[times.size() / 2] * 6 / 5)};
}

RunOptions signalled_run(const fs::path& directory, std::string input, const Trial& trial,
                         std::chrono::microseconds window) {
    RunOptions options;
    options.directory = directory;
    options.input = std::move(input);
    options.blocked_signals = blocked_at_start;
    // A run that hangs is a violation too, not a stuck test.
    options.time_limit = std::chrono::milliseconds(30'000) +
                         20 * std::chrono::duration_cast<std::chrono::milliseconds>(window);
    options.while_running = [trial](int pid) {
        std::this_thread::sleep_for(trial.delay);
        kill(pid, trial.signal.number);
    };
    return options;
}

// Files in `directory` other than `expected`, and other than a stray
// temporary file of the rewrite when `temporary_allowed`.
std::vector<std::string> stray_files(const fs::path& directory,
                                     const std::vector<std::string>& expected,
                                     bool temporary_allowed) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
        if (temporary_allowed && name.rfind("std.dat.textrec-", 0) == 0) continue;
        stray.push_back(name);
    }
    return stray;
}

// Checks the ending of a run that was not killed: completed, or ended by
// the signal's event with its one line and status.
void check_exit(const Trial& trial, const Outcome& outcome, const Ending& expected, Tally& tally) {
    if (outcome.status == 0 && outcome.err.empty()) return;
    if (std::count(outcome.err.begin(), outcome.err.end(), '\n') > 1) {
        tally.violation("more than one diagnostic line", trial.describe(outcome));
    } else if (expected.diagnostic.empty() || outcome.err != expected.diagnostic) {
        tally.violation("wrong diagnostic", trial.describe(outcome));
    }
    if (outcome.status != expected.status) {
        tally.violation("wrong exit status", trial.describe(outcome));
    }
}

// A std.dat of 5,000 pairs whose values all fit their fields.
std::string large_parameter_file() {
    std::mt19937 random(20'240'601);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> pair_value(-999, 9999);
    std::string text;
    for (int k = 1; k <= 10; ++k) {
        text +=
            (k == 5 ? std::string("5000") : std::to_string(digit(random))) + (k < 10 ? " " : "\n");
    }
    text += "0.1 0.25 0.05 0.5 1\n";
    for (int pair = 0; pair < 5000; ++pair) {
        text +=
            std::to_string(pair_value(random)) + " " + std::to_string(pair_value(random)) + "\n";
    }
    return text;
}

TEST(Storm, FlipstdEndsOnceWhateverTheSignalAndMoment) {
    const std::string old_file = large_parameter_file();
    const auto clean_run = [&] {
        TempDir dir;
        write_file(dir / "std.dat", old_file);
        const Outcome outcome =
            test_support::run(test_support::flipstd_path,
                              {.directory = dir.path(), .blocked_signals = blocked_at_start});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        return read_file(dir / "std.dat");
    };
    // Named, not bound in a structured binding: the storm's lambda takes
    // them, which not every compiler yet allows of a binding.
    const CleanRuns clean = measure_clean_runs(clean_run);
    const std::string& new_file = clean.result;
    const std::chrono::microseconds window = clean.window;
    ASSERT_EQ(new_file.size(), 64u + 5000u * 11u);
    ASSERT_NE(new_file, old_file);

    Tally tally;
    const unsigned seed = storm_seed();
    const Clock::time_point start = Clock::now();
    storm(storm_trials(), seed, [&](std::mt19937& random) {
        const Trial trial = draw_trial(random, window);
        TempDir dir;
        write_file(dir / "std.dat", old_file);
        const Outcome outcome = test_support::run(test_support::flipstd_path,
                                                  signalled_run(dir.path(), "", trial, window));
        const std::string now = read_file(dir / "std.dat");
        const bool killed = trial.signal.number == SIGKILL;
        const bool completed = outcome.signal == 0 && outcome.status == 0 && outcome.err.empty();
        tally.trial(trial.signal.name, completed);

        if (outcome.timed_out) tally.violation("hang", trial.describe(outcome));
        if (now != old_file && now != new_file) {
            tally.violation("std.dat neither old nor new", trial.describe(outcome));
        }
        if (outcome.signal != 0) {
            if (!killed || outcome.signal != SIGKILL) {
                tally.violation("crash or killed by a caught signal", trial.describe(outcome));
            }
        } else if (completed) {
            if (now != new_file)
                tally.violation("completed without the new std.dat", trial.describe(outcome));
        } else {
            check_exit(trial, outcome, flipstd_ending(trial.signal.number), tally);
            if (now != old_file)
                tally.violation("interrupted but std.dat rewritten", trial.describe(outcome));
        }
        const std::vector<std::string> stray = stray_files(dir.path(), {"std.dat"}, killed);
        if (!stray.empty()) {
            tally.violation("stray file",
                            trial.describe(outcome) + ", " + testing::PrintToString(stray));
        }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string summary = tally.summary("flipstd", seed, seconds, window);
    std::printf("%s", summary.c_str());
    EXPECT_EQ(tally.violations(), 0) << summary << tally.examples();
}

// Selected heights of cell 12 34 only, hourly, in ascending stamp order:
// every record is copied.
std::string many_selected_heights(int records) {
    std::string text;
    for (int k = 0; k < records; ++k) {
        const int year = 10 + k / 8928, month = 1 + k / 744 % 12, day = 1 + k / 24 % 31,
                  hour = k % 24;
        char record[96];
        std::snprintf(record, sizeof record, "%02d%02d%02d%02d 12 34 %d.%02d %d.%d %d.%d\n", year,
                      month, day, hour, k % 6, k % 100, 2 + k % 18, k % 10, k * 7 % 540 - 180,
                      k % 10);
        text += record;
    }
    return text;
}

TEST(Storm, CellseriesEndsOnALineWhateverTheSignalAndMoment) {
    constexpr std::size_t line_size = 55;  // 53 columns and CR LF
    const std::string records = many_selected_heights(10'000);
    const std::string answers = "selhts.out\n10\n248\n12 34\n0 99999999\n";
    const std::string old_lines =
        "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.\r\n"
        "   0 10  1  2  6   1.42   8.7   8.7  117.  99.0  999.\r\n";
    const auto clean_run = [&] {
        TempDir dir;
        write_file(dir / "selhts.out", records);
        write_file(dir / "oneline.dat", old_lines);
        const Outcome outcome = test_support::run(
            test_support::cellseries_path,
            {.directory = dir.path(), .input = answers, .blocked_signals = blocked_at_start});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        const std::string now = read_file(dir / "oneline.dat");
        return now.substr(std::min(now.size(), old_lines.size()));
    };
    const CleanRuns clean = measure_clean_runs(clean_run);
    const std::string& new_lines = clean.result;
    const std::chrono::microseconds window = clean.window;
    ASSERT_EQ(new_lines.size(), 10'000u * line_size);

    Tally tally;
    const unsigned seed = storm_seed();
    const Clock::time_point start = Clock::now();
    storm(storm_trials(), seed, [&](std::mt19937& random) {
        const Trial trial = draw_trial(random, window);
        TempDir dir;
        write_file(dir / "selhts.out", records);
        write_file(dir / "oneline.dat", old_lines);
        const Outcome outcome = test_support::run(
            test_support::cellseries_path, signalled_run(dir.path(), answers, trial, window));
        const std::string now = read_file(dir / "oneline.dat");
        const bool killed = trial.signal.number == SIGKILL;
        const bool completed = outcome.signal == 0 && outcome.status == 0 && outcome.err.empty();
        tally.trial(trial.signal.name, completed);

        if (outcome.timed_out) tally.violation("hang", trial.describe(outcome));
        const std::string appended = now.substr(std::min(now.size(), old_lines.size()));
        if (now.compare(0, old_lines.size(), old_lines) != 0 ||
            new_lines.compare(0, appended.size(), appended) != 0) {
            tally.violation("oneline.dat not the old lines plus the run's lines",
                            trial.describe(outcome));
        } else if (appended.size() % line_size != 0) {
            if (killed && outcome.signal == SIGKILL) {
                tally.torn_after_kill();
            } else {
                tally.violation("torn last line", trial.describe(outcome));
            }
        }
        if (outcome.signal != 0) {
            const bool by_its_signal =
                outcome.signal == trial.signal.number &&
                (trial.signal.number == SIGKILL || trial.signal.number == SIGTERM);
            if (!by_its_signal) {
                tally.violation("crash or killed by a caught signal", trial.describe(outcome));
            } else if (!outcome.err.empty()) {
                tally.violation("diagnostic before the end by the signal", trial.describe(outcome));
            }
        } else if (completed) {
            if (appended != new_lines) {
                tally.violation("completed without every line", trial.describe(outcome));
            }
        } else {
            check_exit(trial, outcome, cellseries_ending(trial.signal.number), tally);
        }
        const std::vector<std::string> stray =
            stray_files(dir.path(), {"selhts.out", "oneline.dat"}, false);
        if (!stray.empty()) {
            tally.violation("stray file",
                            trial.describe(outcome) + ", " + testing::PrintToString(stray));
        }
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string summary = tally.summary("cellseries", seed, seconds, window);
    std::printf("%s", summary.c_str());
    EXPECT_EQ(tally.violations(), 0) << summary << tally.examples();
}

}  // namespace
