// The peak memory of this process and the names of the benchmarks'
// scratch files, asked of the system.
#include "support/peak_memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

namespace test_support {

double peak_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB: 20480 gives 20.0.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double peak_children_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string scratch_file_name(std::string_view name) {
    const auto directory = std::filesystem::temp_directory_path();
    return (directory / ("textrec-bench-" + std::to_string(getpid()) + "-" + std::string(name)))
        .string();
}

}  // namespace test_support
