// cellseries as a callable routine: the program's steps, for its main and
// for the fault builds and fuzzers that run it as it ships.
#pragma once

namespace cellseries {

// Runs cellseries in a run started with cellseries' profile: holds the
// dialogue on the console, appends the chosen cell's records inside the
// window to oneline.dat and ends the run through stop_run (status 0).
// Every failure ends the run with its diagnostic.
[[noreturn]] void run();

}  // namespace cellseries
