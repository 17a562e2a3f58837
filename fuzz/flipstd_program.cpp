// flipstd as it ships, run inside the fuzzer: the run started with its
// profile and its steps, which end the run through stop_run; the memory
// platform turns that exit into an exception back to the harness.
#include "fuzz/program_harness.hpp"
#include "switcher/flipstd.hpp"
#include "textrecord/units.hpp"

void flipstd_main() {
    textrecord::start_run(textrecord::flipstd_profile);
    flipstd::run();
}
