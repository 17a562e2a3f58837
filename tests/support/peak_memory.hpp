// What the benchmarks ask of the system beyond the library: the peak
// memory of this process, and names for their scratch files.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// The largest resident size this process has had, in MiB.
double peak_resident_mib();
// The largest resident size any child this process has waited for has
// had, in MiB.
double peak_children_resident_mib();

// A name for a scratch file of this process in the system's temporary
// directory, ending in `name`.
std::string scratch_file_name(std::string_view name);

}  // namespace test_support
