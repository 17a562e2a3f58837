// cellseries' main routine as it ships, built under the name
// cellseries_main. Its state is made afresh inside main, so every run in
// the fuzzer starts as a process does.
#include "fuzz/program_harness.hpp"

#define main cellseries_main
#include "extractor/main.cpp"
#undef main

// The fuzzers run the program as it is started with no arguments.
int cellseries_main() {
    char program_name[] = "cellseries";
    char* arguments[] = {program_name, nullptr};
    return cellseries_main(1, arguments);
}
