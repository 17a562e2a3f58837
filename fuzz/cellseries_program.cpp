// cellseries' main routine as it ships, built under the name
// cellseries_main, and the reset of its static state between runs.
#include "fuzz/program_harness.hpp"

#define main cellseries_main
#include "extractor/main.cpp"
#undef main

void reset_cellseries_state() {
    file_name = {};
    year = 0;
    orientation = 0.0f;
    ix = 0;
    iy = 0;
    start_stamp = 0;
    end_stamp = 0;
    stamp = 0;
    record_i = 0;
    record_j = 0;
    height = 0.0f;
    period = 0.0f;
    direction = 0.0f;
    passes_left = 0;
}
