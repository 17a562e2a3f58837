// Two runs started together on the same files, many times over: two
// cellseries appending to one oneline.dat, two flipstd rewriting one
// std.dat. A connection keeps other runs from writing its file, so each run
// either completes or is refused with its diagnostic; no line is lost or
// interleaved and the parameter file is never torn.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "support/test_support.hpp"
#include "textrecord/platform.hpp"

namespace {

using test_support::Outcome;
using test_support::read_file;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_file;

constexpr int rounds = 50;

// A selected-heights file of 2000 records in which every fourth is of the
// wanted cell: long enough that two runs overlap.
std::string selected_heights(int first_hour) {
    std::string records;
    for (int k = 0; k < 2000; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%d %d 34 1.%02d 8.5 45.0\n", 10010000 + first_hour + k,
                      k % 4 == 0 ? 12 : 11, k % 100);
        records += line;
    }
    return records;
}

std::string answers(const std::string& file_name) {
    return file_name + "\n10\n248\n12 34\n0 99999999\n";
}

// Starts two runs of `program` at once, each with its own options, and
// waits for both.
std::array<Outcome, 2> run_two(const std::string& program, const RunOptions& one,
                               const RunOptions& two) {
    std::array<Outcome, 2> outcomes;
    std::thread second([&] { outcomes[1] = test_support::run(program, two); });
    outcomes[0] = test_support::run(program, one);
    second.join();
    return outcomes;
}

// The whole exit status of a run ended by a severe diagnostic: all 32 bits
// on Windows, the low 8 bits that a POSIX parent sees.
std::uint32_t severe_exit(int number) {
#ifdef _WIN32
    return 3221225472u + static_cast<std::uint32_t>(number);
#else
    return static_cast<std::uint32_t>(number);
#endif
}

// The system's line for a file that another run's connection holds: the
// share mode on Windows, the lock of the connection on POSIX.
#ifdef _WIN32
const std::string held_line =
    "textrec: " + textrecord::system_platform().process.error_text(ERROR_SHARING_VIOLATION) +
    "\r\n";
#else
const std::string held_line =
    "textrec: " + textrecord::system_platform().process.error_text(EAGAIN) + "\r\n";
#endif

// Two engineers extract from two selected-heights files into one
// oneline.dat. (Two runs on one selected-heights file do not reach
// oneline.dat together: its connection, read-write, keeps the second run
// out with diagnostic 30 for unit 10.)
TEST(Concurrency, TwoCellseriesAppendWholeRunsOrAreRefused) {
    // The lines each run appends, from a run on its own.
    std::string blocks[2];
    for (int run = 0; run < 2; ++run) {
        TempDir solo;
        write_file(solo / "selhts.out", selected_heights(run));
        const test_support::Outcome alone =
            test_support::run(test_support::cellseries_path,
                              {.directory = solo.path(), .input = answers("selhts.out")});
        ASSERT_EQ(alone.status, 0);
        blocks[run] = read_file(solo / "oneline.dat");
        ASSERT_EQ(blocks[run].size(), 500u * 55u);
    }

    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        RunOptions options[2];
        for (int run = 0; run < 2; ++run) {
            const std::string name = "selhts" + std::to_string(run + 1) + ".out";
            write_file(dir / name, selected_heights(run));
            options[run] = {.directory = dir.path(), .input = answers(name)};
        }
        const std::array<Outcome, 2> outcomes =
            run_two(test_support::cellseries_path, options[0], options[1]);
        bool completed[2] = {};
        for (std::size_t run = 0; run < 2; ++run) {
            const Outcome& outcome = outcomes[run];
            completed[run] = outcome.status == 0;
            if (completed[run]) {
                EXPECT_EQ(outcome.err, "");
                continue;
            }
            // The second run is refused by the first's connection, with
            // the system's own line before the diagnostic.
            ++refused;
            EXPECT_EQ(outcome.exit_code, severe_exit(30));
            EXPECT_EQ(outcome.err, held_line +
                                       "textrec: severe (30): open failure, unit 12, file " +
                                       (dir / "oneline.dat").string() + "\r\n");
        }
        // Whole runs, one after the other, in either order.
        const std::string now = read_file(dir / "oneline.dat");
        if (completed[0] && completed[1]) {
            EXPECT_TRUE(now == blocks[0] + blocks[1] || now == blocks[1] + blocks[0]);
        } else {
            EXPECT_EQ(now, (completed[0] ? blocks[0] : "") + (completed[1] ? blocks[1] : ""));
        }
    }
    std::printf("cellseries pairs: %d runs of %d refused while the other appended\n", refused,
                2 * rounds);
}

// The std.dat that `advances` runs make of a header whose selector is 0.
std::string rewritten(int advances) {
    return "1  0  1  1     0  0  0  1  0  0  0.100  .2500  .0500  .5000  " +
           std::to_string(advances) + "\r\n";
}

TEST(Concurrency, TwoFlipstdNeverTearStdDat) {
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        write_file(dir / "std.dat", "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n");
        const RunOptions options{.directory = dir.path()};
        int completed = 0;
        for (const Outcome& outcome : run_two(test_support::flipstd_path, options, options)) {
            if (outcome.status == 0) {
                ++completed;
                EXPECT_EQ(outcome.err, "");
                continue;
            }
            ++refused;
            // Refused at the first connection (its status is not examined,
            // so the header read falls back to dflt.2, which is missing, and
            // says first why std.dat was not read), or when connecting unit
            // 20 for the rewrite.
            // Here the held file is refused by its lock; on Windows by the
            // system, whose own text says why.
#ifdef _WIN32
            const std::string held =
                textrecord::system_platform().process.error_text(ERROR_SHARING_VIOLATION);
#else
            const std::string held = "held by another program";
#endif
            const bool at_read = outcome.exit_code == severe_exit(29) &&
                                 outcome.err == "textrec: std.dat: " + held +
                                                    "\r\ntextrec: severe (29): file not found, "
                                                    "unit 2, file " +
                                                    (dir / "dflt.2").string() + "\r\n";
            const bool at_rewrite =
                outcome.exit_code == severe_exit(30) &&
                outcome.err.find("textrec: severe (30): open failure, unit 20, file " +
                                 (dir / "std.dat").string() + "\r\n") != std::string::npos;
            // Or after its read, when the other run advanced std.dat meanwhile.
            const bool changed = outcome.exit_code == severe_exit(38) &&
                                 outcome.err ==
                                     "textrec: std.dat changed during the run\r\n"
                                     "textrec: severe (38): error during write, unit 20, file " +
                                         (dir / "std.dat").string() + "\r\n";
            // Or, on Windows, where the old std.dat is let go just before
            // the new one takes its place, when the other run connected it
            // in that moment: the system denies the rename over a file in
            // use and the old std.dat stays.
#ifdef _WIN32
            const bool at_replacement =
                outcome.exit_code == severe_exit(38) &&
                outcome.err ==
                    "textrec: " +
                        textrecord::system_platform().process.error_text(ERROR_ACCESS_DENIED) +
                        "\r\ntextrec: severe (38): error during write, unit 20, file " +
                        (dir / "std.dat").string() + "\r\n";
#else
            const bool at_replacement = false;
#endif
            EXPECT_TRUE(at_read || at_rewrite || changed || at_replacement)
                << outcome.exit_code << ": " << outcome.err;
        }
        // Every run that reports success has advanced the selector: no
        // two runs complete on the same old file.
        EXPECT_EQ(read_file(dir / "std.dat"), rewritten(completed));
    }
    std::printf("flipstd pairs: %d runs of %d refused\n", refused, 2 * rounds);
}

}  // namespace
