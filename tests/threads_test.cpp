// Requests from several threads at once: each thread reads and writes its
// own units (and its own reader objects) and gets its own values; a second
// thread on a unit with a request in progress gets a diagnostic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "textrecord/textrecord.hpp"

namespace {

using namespace textrecord;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr int records_per_thread = 20000;
constexpr auto copy_layout = make_layout(IntField(6), Skip(1), IntField(3), FixedField(9, 2));

// The records of thread `t`: a record number, the thread, a real, in free
// form with the separators varying.
std::string records_of(int t) {
    std::string text;
    for (int k = 0; k < records_per_thread; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, k % 3 == 0 ? "%d,%d,%d.%02d\n" : "%d %d  %d.%02d\n", k, t,
                      k % 1000, k % 100);
        text += line;
    }
    return text;
}

// What one thread does: read its records on one unit, write each again
// in fixed columns on another, and read them once more through its own
// reader object; the first wrong value, or an empty text.
std::string copy_records(const std::string& in, const std::string& out, int t) {
    const UnitNumber input = 100 + t;
    const UnitNumber output = 200 + t;
    if (connect_unit(input, in, {.status = "old", .status_variable = true}) != 0) return "connect";
    if (connect_unit(output, out, {.status = "replace", .status_variable = true}) != 0) {
        return "connect output";
    }
    std::string expected;
    for (int k = 0;; ++k) {
        std::int32_t number = -1, thread = -1;
        float value = -1;
        if (begin_free_read(input, {.end_of_file_branch = true}) == -1) {
            if (k != records_per_thread) return "ended at " + std::to_string(k);
            break;
        }
        if (free_read_item(number) != 0 || free_read_item(thread) != 0 ||
            free_read_item(value) != 0) {
            return "failed at " + std::to_string(k);
        }
        end_free_read();
        if (number != k || thread != t) {
            return "record " + std::to_string(k) + " read as " + std::to_string(number) + " " +
                   std::to_string(thread);
        }
        if (begin_fixed_write(output, copy_layout) != 0 || fixed_write_item(number) != 0 ||
            fixed_write_item(thread) != 0 || fixed_write_item(value) != 0 ||
            end_fixed_write() != 0) {
            return "write failed at " + std::to_string(k);
        }
        expected += render_line(cellseries_profile, copy_layout, number, thread, value) + "\r\n";
    }
    disconnect_unit(input);
    disconnect_unit(output);
    if (read_file(out) != expected) return "output differs";

    RecordReader reader = RecordReader::open(in, cellseries_profile);
    for (int k = 0; k < records_per_thread; ++k) {
        std::int32_t number = -1, thread = -1;
        double value = -1;
        if (!reader.read(number, thread, value).ok() || number != k || thread != t) {
            return "reader at " + std::to_string(k);
        }
    }
    return {};
}

class Threads : public testing::TestWithParam<int> {};

TEST_P(Threads, EachOnItsOwnUnits) {
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    const int count = GetParam();
    std::vector<std::string> results(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        const std::string in = (dir / ("in" + std::to_string(t))).string();
        write_file(in, records_of(t));
    }
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            results[static_cast<std::size_t>(t)] =
                copy_records((dir / ("in" + std::to_string(t))).string(),
                             (dir / ("out" + std::to_string(t))).string(), t);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < count; ++t) EXPECT_EQ(results[static_cast<std::size_t>(t)], "") << t;
}

INSTANTIATE_TEST_SUITE_P(TwoAndEight, Threads, testing::Values(2, 8));

TEST(ThreadsOnOneUnit, TheSecondGetsADiagnostic) {
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    const std::string file = (dir / "shared.dat").string();
    write_file(file, "1 2 3\n4 5 6\n");
    ASSERT_EQ(connect_unit(50, file, {.status = "old"}), 0);

    // This thread's request is in progress on unit 50 while another
    // thread begins one there, connects it and disconnects it.
    std::int32_t value = 0;
    ASSERT_EQ(begin_free_read(50), 0);
    ASSERT_EQ(free_read_item(value), 0);
    const RequestOptions status{.status_variable = true};
    std::vector<int> seen;
    std::string message;
    std::thread([&] {
        seen.push_back(begin_free_read(50, status));
        message = last_failure() ? last_failure()->message() : "";
        seen.push_back(connect_unit(50, file, {.status = "old", .status_variable = true}));
    }).join();
    EXPECT_EQ(seen, (std::vector<int>{40, 40}));
    EXPECT_EQ(message, "unit in use by another thread, unit 50, file " + file);
    // The request goes on undisturbed.
    ASSERT_EQ(free_read_item(value), 0);
    EXPECT_EQ(value, 2);
    end_free_read();

    // A thread's record loop keeps its unit between its reads; once the
    // thread has disconnected it, the unit is the other thread's to take.
    seen.clear();
    std::thread([&] { seen.push_back(begin_free_read(50, status)); }).join();
    disconnect_unit(50);
    std::int32_t taken = 0;
    std::thread([&] {
        seen.push_back(connect_unit(50, file, {.status = "old", .status_variable = true}));
        if (begin_free_read(50, status) == 0 && free_read_item(taken) == 0) end_free_read();
        disconnect_unit(50);
    }).join();
    EXPECT_EQ(seen, (std::vector<int>{40, 0}));
    EXPECT_EQ(taken, 1);

    // A read that meets the end of the file lets go of the unit too.
    ASSERT_EQ(connect_unit(50, file, {.status = "old"}), 0);
    while (begin_free_read(50, {.end_of_file_branch = true}) == 0) end_free_read();
    int after_the_end = -2;
    std::thread([&] {
        after_the_end = begin_fixed_write(50, copy_layout, status);
        if (after_the_end == 0) (void)end_fixed_write();
    }).join();
    EXPECT_NE(after_the_end, 40);
    disconnect_unit(50);

    // Without a status variable the diagnostic ends the run.
    const test_support::Outcome outcome = test_support::run_in_child([&] {
        use_profile(cellseries_profile);
        (void)connect_unit(50, file, {.status = "old"});
        (void)begin_free_read(50);
        std::thread([] { (void)begin_fixed_write(50, copy_layout); }).join();
        std::_Exit(0);
    });
    EXPECT_EQ(outcome.err, "textrec: severe (40): unit in use by another thread, unit 50, file " +
                               file + "\r\n");
    EXPECT_EQ(outcome.status, 40);
}

}  // namespace
