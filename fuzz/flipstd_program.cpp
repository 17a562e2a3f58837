// flipstd as it ships, run inside the fuzzer: the run started with its
// profile, its steps, and the end of the run, whose exit the memory
// platform turns into an exception back to the harness.
#include "fuzz/program_harness.hpp"
#include "switcher/flipstd.hpp"
#include "textrecord/units.hpp"

int flipstd_main() {
    textrecord::start_run(textrecord::flipstd_profile);
    flipstd::run();
    textrecord::stop_run();
}
