// flipstd as a callable routine: the program's steps, for its main and
// for the fault builds and fuzzers that run it as it ships.
#pragma once

namespace flipstd {

// Runs flipstd in a run started with flipstd's profile: reads std.dat,
// advances the breaking selector, shows the switch report, rewrites
// std.dat and ends the run through stop_run (status 0), whose closing puts
// the new std.dat in place of the old one. Every failure ends the run with
// its diagnostic, or with status 65 for a refusal.
[[noreturn]] void run();

}  // namespace flipstd
