// Two runs started together on the same files, many times over: two
// cellseries appending to one oneline.dat, two flipstd rewriting one
// std.dat. A connection keeps other runs from writing its file, so each run
// either completes or is refused with its diagnostic; no line is lost or
// interleaved and the parameter file is never torn.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.hpp"

namespace {

using test_support::read_file;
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

// Starts two runs at once in `dir`, each given as a shell command, and waits
// for both; each run's stdout, stderr and status go to o1, e1, s1 and o2,
// e2, s2 in the directory.
void start_two(const TempDir& dir, const std::string& one, const std::string& two) {
    const std::string script =
        "(" + one + " >o1 2>e1; echo $? >s1) & (" + two + " >o2 2>e2; echo $? >s2) & wait";
    const test_support::Outcome outcome =
        test_support::run("/bin/sh", {.directory = dir.path(), .arguments = {"-c", script}});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
}

// Two engineers extract from two selected-heights files into one
// oneline.dat. (Two runs on one selected-heights file do not reach
// oneline.dat together: its connection, read-write, keeps the second run
// out with diagnostic 30 for unit 10.)
TEST(Concurrency, TwoCellseriesAppendWholeRunsOrAreRefused) {
    TEXTRECORD_NOT_ON_WINDOWS("the runs are started through the POSIX shell");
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
        std::string command[2];
        for (int run = 0; run < 2; ++run) {
            const std::string name = "selhts" + std::to_string(run + 1) + ".out";
            write_file(dir / name, selected_heights(run));
            write_file(dir / (name + ".answers"), answers(name));
            command[run] = "'" + test_support::cellseries_path + "' <" + name + ".answers";
        }
        start_two(dir, command[0], command[1]);
        bool completed[2] = {};
        for (int run = 0; run < 2; ++run) {
            const std::string number = std::to_string(run + 1);
            const int status = std::stoi(read_file(dir / ("s" + number)));
            const std::string err = read_file(dir / ("e" + number));
            completed[run] = status == 0;
            if (status == 0) {
                EXPECT_EQ(err, "");
                continue;
            }
            ++refused;
            EXPECT_EQ(status, 30);
            EXPECT_NE(err.find("textrec: severe (30): open failure, unit 12, file " +
                               (dir / "oneline.dat").string() + "\r\n"),
                      std::string::npos)
                << err;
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
    TEXTRECORD_NOT_ON_WINDOWS("the runs are started through the POSIX shell");
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        write_file(dir / "std.dat", "1 0 1 1 0 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n");
        const std::string flipstd = "'" + test_support::flipstd_path + "' </dev/null";
        start_two(dir, flipstd, flipstd);
        int completed = 0;
        for (const char* run : {"1", "2"}) {
            const int status = std::stoi(read_file(dir / (std::string("s") + run)));
            const std::string err = read_file(dir / (std::string("e") + run));
            if (status == 0) {
                ++completed;
                EXPECT_EQ(err, "");
                continue;
            }
            ++refused;
            // Refused at the first connection (its status is not examined,
            // so the header read falls back to dflt.2, which is missing), or
            // when connecting unit 20 for the rewrite.
            const bool at_read =
                status == 29 && err == "textrec: severe (29): file not found, unit 2, file " +
                                           (dir / "dflt.2").string() + "\r\n";
            const bool at_rewrite =
                status == 30 && err.find("textrec: severe (30): open failure, unit 20, file " +
                                         (dir / "std.dat").string() + "\r\n") != std::string::npos;
            // Or after its read, when the other run advanced std.dat meanwhile.
            const bool changed =
                status == 38 && err ==
                                    "textrec: std.dat changed during the run\r\n"
                                    "textrec: severe (38): error during write, unit 20, file " +
                                        (dir / "std.dat").string() + "\r\n";
            EXPECT_TRUE(at_read || at_rewrite || changed) << status << ": " << err;
        }
        // Every run that reports success has advanced the selector: no
        // two runs complete on the same old file.
        EXPECT_EQ(read_file(dir / "std.dat"), rewritten(completed));
    }
    std::printf("flipstd pairs: %d runs of %d refused\n", refused, 2 * rounds);
}

}  // namespace
