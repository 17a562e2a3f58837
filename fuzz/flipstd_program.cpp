// flipstd's main routine as it ships, built under the name flipstd_main.
// Its end-of-run closing object is swapped for one whose destructor may let
// the end of the "process" through: when closing the rewritten std.dat
// fails, the memory platform's exit throws, and a destructor of the
// library's own kind would have to end the fuzzer instead.
#include <exception>

#include "fuzz/program_harness.hpp"
#include "textrecord/textrecord.hpp"

class HarnessRun {
  public:
    explicit HarnessRun(const textrecord::Profile& profile) { textrecord::start_run(profile); }
    // A run already ending has closed its units before its exit.
    ~HarnessRun() noexcept(false) {
        if (std::uncaught_exceptions() == 0) textrecord::close_all_units();
    }
    HarnessRun(const HarnessRun&) = delete;
    HarnessRun& operator=(const HarnessRun&) = delete;
};

#define main flipstd_main
#define Run HarnessRun
#include "switcher/main.cpp"
#undef Run
#undef main

// The fuzzers run the program as it is started with no arguments.
int flipstd_main() {
    char program_name[] = "flipstd";
    char* arguments[] = {program_name, nullptr};
    return flipstd_main(1, arguments);
}
