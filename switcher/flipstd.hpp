// flipstd as a callable routine: the program's steps, for its main and
// for the fault builds and fuzzers that run it as it ships.
#pragma once

namespace flipstd {

// Runs flipstd in a run started with flipstd's profile: reads std.dat,
// advances the breaking selector, shows the switch report and rewrites
// std.dat. Returns 0; the closing at the end of the run (textrecord::Run,
// or stop_run) puts the new std.dat in place of the old one. Every failure
// ends the run with its diagnostic, or with status 65 for a refusal.
int run();

}  // namespace flipstd
