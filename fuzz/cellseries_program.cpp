// cellseries' main routine as it ships, built under the name
// cellseries_main. Its state is made afresh inside main, so every run in
// the fuzzer starts as a process does.
#include "fuzz/program_harness.hpp"

#define main cellseries_main
#include "extractor/main.cpp"
#undef main
