// How a run ends in surroundings that job schedulers, shells and
// administrators make: a closed standard output or error, a FIFO where a
// file is expected, a limit on the size of files, too little address space
// for the interrupt thread. The real programs, run as processes, end with their one
// diagnostic and leave std.dat, oneline.dat and the selected-heights file
// whole.
#include <gtest/gtest.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "textrecord/platform.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::RunOptions;
using test_support::TempDir;
using test_support::write_file;

const std::string example_records = read_file(fs::path(TEXTRECORD_EXAMPLES_DIR) / "selhts.out");
// All of cell 2 2 in the example records.
const std::string cell_answers = "selhts.out\n10\n248\n2 2\n0 99999999\n";

const std::string parameter_file =
    "1 0 1 1 3 0 0 1 0 0\n"
    "0.1 0.25 0.05 0.5 1 9 9\n"
    "12 34 56\n"
    "78\n"
    "90 12 99\n";

// Serves only tests that need POSIX.
[[maybe_unused]] const auto diagnostic = test_support::expected_diagnostic;

std::vector<std::string> files_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A run that hangs fails its test instead of stopping the suite.
constexpr std::chrono::milliseconds patience(15'000);

// What cellseries makes of `records` and `answers` in a directory of its own,
// with nothing in its way: the reference for the hostile runs.
struct Reference {
    Outcome outcome;
    std::string lines;
};
[[maybe_unused]] Reference undisturbed_cellseries(const std::string& records,
                                                  const std::string& answers,
                                                  const std::string& old_lines = {}) {
    TempDir dir;
    write_file(dir / "selhts.out", records);
    if (!old_lines.empty()) write_file(dir / "oneline.dat", old_lines);
    Outcome outcome = test_support::run(test_support::cellseries_path,
                                        {.directory = dir.path(), .input = answers});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    return {outcome, read_file(dir / "oneline.dat")};
}

// With descriptor 2 closed at start, the first file a run opens would get
// it and take every diagnostic line. Here the console input ends before the
// third answer, after the selected-heights file was connected.
TEST(Ending, ClosedStandardErrorLeavesTheSelectedHeightsFile) {
    const std::string records =
        "10010100 1 1 1.71 7.5 153.8\n"
        "10010100 1 2 2.36 11.2 237.2\n"
        "10010100 2 1 2.40 9.4 -118.4\n";
    TempDir dir;
    write_file(dir / "selhts.out", records);
    const std::string answers = "selhts.out\n10\n248\n";
    const Outcome with_stderr = test_support::run(test_support::cellseries_path,
                                                  {.directory = dir.path(), .input = answers});
    ASSERT_EQ(with_stderr.status, 24);
    const Outcome outcome =
        test_support::run(test_support::cellseries_path,
                          {.directory = dir.path(), .input = answers, .closed_descriptors = {2}});
    EXPECT_EQ(outcome.status, 24);
    EXPECT_EQ(outcome.out, with_stderr.out);
    EXPECT_EQ(read_file(dir / "selhts.out"), records);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"selhts.out"});
}

TEST(Ending, ClosedStandardErrorLeavesStdDat) {
    struct Case {
        const char* what;
        std::string input;
        std::string program;
        std::string fault;  // TEXTREC_TEST_FAULT of the test build, or empty
        int status;
    };
    const std::string head = "1 0 1 1 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n";
    const Case cases[] = {
        {"header ends early", "1 0 1 1 2 0 0\n", test_support::flipstd_path, "", 24},
        {"bad pair token", head + "1 2 3 x4\n", test_support::flipstd_path, "", 59},
        {"flush of the rewrite refused", parameter_file, test_support::flipstd_faults_path,
         "sync:1:5", 38},
        {"write of the rewrite refused", parameter_file, test_support::flipstd_faults_path,
         "write:2:28", 38},
        // The refusal's own lines are meant for standard error: their write
        // fails as on a full device, and the run ends with 38, not 65.
        {"value too wide for its field", "1 0 1 12 2 0 0 1 0 0 0.1 0.25 0.05 0.5 1\n",
         test_support::flipstd_path, "", 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "std.dat", c.input);
        RunOptions options{.directory = dir.path(), .closed_descriptors = {2}};
        if (!c.fault.empty()) options.environment = {"TEXTREC_TEST_FAULT=" + c.fault};
        const Outcome outcome = test_support::run(c.program, options);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(read_file(dir / "std.dat"), c.input);
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"std.dat"});
    }
}

// A closed standard output is opened on the null device, but what the run
// writes there fails as on the closed stream: diagnostic 38 for the
// console unit, with the system's reason, at the first line meant for it.
// flipstd fails at its switch report, before the rewrite; cellseries at
// its first prompt, before any answer is read or oneline.dat connected.
TEST(Ending, ClosedStandardOutputEndsTheRunAtItsFirstLine) {
#ifdef _WIN32
    const int bad_handle = ERROR_INVALID_HANDLE;
#else
    const int bad_handle = EBADF;
#endif
    const std::string reason =
        "textrec: " + textrecord::system_platform().process.error_text(bad_handle) + "\r\n";
    struct Case {
        const char* what;
        std::string program;
        std::string file;  // the file the run finds, and its bytes
        std::string bytes;
        std::string input;
        int unit;  // the console unit of the failed write
    };
    const Case cases[] = {
        {"flipstd", test_support::flipstd_path, "std.dat", parameter_file, "", 6},
        {"cellseries", test_support::cellseries_path, "selhts.out", example_records, cell_answers,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / c.file, c.bytes);
        const Outcome outcome = test_support::run(c.program, {.directory = dir.path(),
                                                              .input = c.input,
                                                              .closed_descriptors = {1},
                                                              .time_limit = patience});
        EXPECT_EQ(outcome.err, reason + test_support::expected_diagnostic(38, "error during write",
                                                                          c.unit, "CONOUT$"));
        EXPECT_EQ(outcome.status, 38);
        EXPECT_EQ(read_file(dir / c.file), c.bytes);
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{c.file});
    }
}

// Windows: no FIFOs in the file system.
#ifndef _WIN32
// Makes a FIFO `name` in `dir` and, on a thread, writes `bytes` into it once
// a reader has it open, then closes it: the end of the data is the writer
// going away. Gives up when no reader comes within the patience.
class FifoWriter {
  public:
    FifoWriter(const fs::path& fifo, std::string bytes) {
        if (mkfifo(fifo.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
        thread_ = std::thread([fifo, bytes = std::move(bytes)] {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            int fd = -1;
            while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
                if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    ~FifoWriter() { thread_.join(); }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

  private:
    std::thread thread_;
};

TEST(Ending, CellseriesReadsAFifoToItsEnd) {
    const Reference reference = undisturbed_cellseries(example_records, cell_answers);
    TempDir dir;
    Outcome outcome;
    {
        FifoWriter writer(dir / "selhts.out", example_records);
        outcome = test_support::run(
            test_support::cellseries_path,
            {.directory = dir.path(), .input = cell_answers, .time_limit = patience});
    }
    EXPECT_FALSE(outcome.timed_out) << "the run waited for ever at the end of the FIFO";
    EXPECT_EQ(outcome.out, reference.outcome.out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir / "oneline.dat"), reference.lines);
}

// A FIFO can never be replaced by a file: refused before it is opened, so
// a FIFO without a writer does not keep the run waiting, and nothing is
// reported as switched.
TEST(Ending, FlipstdRefusesAFifoBeforeReadingIt) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "std.dat").c_str(), 0666), 0);
    const Outcome outcome = test_support::run(test_support::flipstd_path,
                                              {.directory = dir.path(), .time_limit = patience});
    EXPECT_FALSE(outcome.timed_out) << "the run waited for a writer";
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "textrec: not a regular file\r\n" +
                               diagnostic(38, "error during write", 2, (dir / "std.dat").string()));
    EXPECT_EQ(outcome.status, 38);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "std.dat")));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"std.dat"});
}
#endif

// Windows: no resource limits (file size, address space) on a process.
#ifndef _WIN32
// Under a limit on the size of files the line that would cross it is
// refused as a full disk refuses it: taken back whole, diagnostic 38.
TEST(Ending, FileSizeLimitLeavesWholeLines) {
    constexpr std::size_t line_size = 55;  // 53 columns and CR LF
    std::string records;
    for (int hour = 0; hour < 300; ++hour) {
        records += std::to_string(10010000 + hour) + " 12 34 1." + std::to_string(hour % 90 + 10) +
                   " 8.5 45.0\n";
    }
    const std::string answers = "selhts.out\n10\n248\n12 34\n0 99999999\n";
    const std::string old_lines =
        "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.\r\n"
        "   0 10  1  2  6   1.42   8.7   8.7  117.  99.0  999.\r\n";
    const Reference reference = undisturbed_cellseries(records, answers, old_lines);
    ASSERT_EQ(reference.lines.size(), old_lines.size() + 300 * line_size);
    for (unsigned long limit : {4096ul, 5000ul, 8192ul}) {
        SCOPED_TRACE(limit);
        TempDir dir;
        write_file(dir / "selhts.out", records);
        write_file(dir / "oneline.dat", old_lines);
        const Outcome outcome =
            test_support::run(test_support::cellseries_path, {.directory = dir.path(),
                                                              .input = answers,
                                                              .limits = {{RLIMIT_FSIZE, limit}},
                                                              .time_limit = patience});
        EXPECT_EQ(outcome.signal, 0) << "ended by the limit's signal";
        EXPECT_EQ(outcome.out, reference.outcome.out);
        EXPECT_EQ(outcome.err,
                  "textrec: " + std::string(std::strerror(EFBIG)) + "\r\n" +
                      diagnostic(38, "error during write", 12, (dir / "oneline.dat").string()));
        EXPECT_EQ(outcome.status, 38);
        const std::string now = read_file(dir / "oneline.dat");
        EXPECT_LE(now.size(), limit);
        EXPECT_EQ((now.size() - old_lines.size()) % line_size, 0u) << "a line cut short";
        EXPECT_EQ(reference.lines.substr(0, now.size()), now);
    }
}

// The smallest address-space limits, in KiB, tried for a run whose
// interrupt thread cannot be started: the lowest one at which the program
// itself can still be loaded.
constexpr unsigned long address_space_limits[] = {8000, 10000, 12000, 16000, 24000, 32000};

// Whether the program never reached its own code under the limit: the
// loader could not map a library, or a sanitizer runtime could not reserve
// its memory.
bool not_loaded(const Outcome& outcome) {
    return outcome.err.find("error while loading shared libraries") != std::string::npos ||
           outcome.err.find("Sanitizer") != std::string::npos;
}

TEST(Ending, ThreadThatCannotStartIsDiagnosed) {
    struct Case {
        const char* what;
        std::string program;
        std::string file;  // the program's file, present
        std::string bytes;
        std::string input;
        std::vector<std::string> files;  // all the directory holds afterwards
    };
    const Case cases[] = {
        {"flipstd", test_support::flipstd_path, "std.dat", parameter_file, "", {"std.dat"}},
        {"cellseries",
         test_support::cellseries_path,
         "selhts.out",
         example_records,
         cell_answers,
         {"selhts.out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome;
        unsigned long loaded_at = 0;
        TempDir dir;
        write_file(dir / c.file, c.bytes);
        for (unsigned long limit : address_space_limits) {
            outcome = test_support::run(c.program, {.directory = dir.path(),
                                                    .input = c.input,
                                                    .limits = {{RLIMIT_AS, limit * 1024}},
                                                    .time_limit = patience});
            if (!not_loaded(outcome)) {
                loaded_at = limit;
                break;
            }
        }
        if (loaded_at == 0) GTEST_SKIP() << "the program cannot be loaded under these limits";
        SCOPED_TRACE(loaded_at);
        if (outcome.status == 0 && outcome.err.empty()) {
            GTEST_SKIP() << "the interrupt thread starts at the lowest limit the program loads at";
        }
        EXPECT_EQ(outcome.err, "textrec: severe (41): insufficient virtual memory\r\n");
        EXPECT_EQ(outcome.status, 41);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(read_file(dir / c.file), c.bytes);
        EXPECT_EQ(files_in(dir.path()), c.files);
    }
}
#endif

}  // namespace
