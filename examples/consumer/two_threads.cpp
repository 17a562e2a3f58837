// two_threads: two files read at once, each on a thread of its own and a
// unit of its own: how many lines each held, and the sum of their first
// values.
//   two_threads a.dat b.dat -> "a.dat: 3 values, sum 6" and "b.dat: ..."
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "textrecord/textrecord.hpp"
using namespace textrecord;

struct Sum {
    std::int32_t values = 0;
    double sum = 0;
    std::string failure;
};

// The first value of every line of `file`, on `unit`, which no other
// thread uses.
static Sum sum_of(UnitNumber unit, const char* file) {
    Sum result;
    const RequestOptions options{.end_of_file_branch = true, .status_variable = true};
    if (connect_unit(unit, file, {.status = "old", .status_variable = true}) != 0) {
        result.failure = last_failure()->message();  // this thread's own
        return result;
    }
    for (;;) {
        double value = 0;
        int status = begin_free_read(unit, options);
        if (status == 0) status = free_read_item(value);
        end_free_read();
        if (status == -1) break;
        if (status != 0) {
            result.failure = last_failure()->message();
            break;
        }
        ++result.values;
        result.sum += value;
    }
    disconnect_unit(unit);
    return result;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: two_threads FILE FILE\n");
        return 2;
    }
    Run run(cellseries_profile);  // the profile first, then the threads
    Sum first, second;
    std::thread one([&] { first = sum_of(10, argv[1]); });
    std::thread two([&] { second = sum_of(11, argv[2]); });
    one.join();
    two.join();
    for (const auto& [name, sum] : {std::pair{argv[1], first}, std::pair{argv[2], second}}) {
        if (!sum.failure.empty()) {
            std::printf("%s: %s\n", name, sum.failure.c_str());
        } else {
            std::printf("%s: %d values, sum %g\n", name, sum.values, sum.sum);
        }
    }
    return 0;
}
