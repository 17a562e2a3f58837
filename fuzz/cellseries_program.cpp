// cellseries as it ships, run inside the fuzzer: the run started with its
// profile and its steps, which end the run through stop_run; the memory
// platform turns that exit into an exception back to the harness.
#include "extractor/cellseries.hpp"
#include "fuzz/program_harness.hpp"
#include "textrecord/units.hpp"

void cellseries_main() {
    textrecord::start_run(textrecord::cellseries_profile);
    cellseries::run();
}
