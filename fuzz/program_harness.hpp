// Runs a program's main routine inside the fuzzer on a memory platform:
// what the run left behind (files, console, exit status) and, when a kill
// was asked for, the files as the kill found them.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/memory_platform.hpp"

// The programs' main routines, built into the fuzzers under these names.
// Each ends its run through the library, never by returning.
[[noreturn]] void flipstd_main();
[[noreturn]] void cellseries_main();

namespace fuzzing {

// One fault for a run, read from the input.
struct FaultChoice {
    enum class Mode { none, error, kill } mode = Mode::none;
    test_support::Call call = test_support::Call::open;
    int nth = 1;
    int error = EIO;
    std::size_t read_chunk = 0;
};

inline FaultChoice read_fault(FuzzInput& in, std::uint8_t mode_bits) {
    static constexpr int errors[] = {EIO,   ENOSPC, EACCES, EAGAIN, ENOENT, quota_exceeded,
                                     EROFS, EMFILE, EBADF,  EPERM,  EFBIG,  ENOMEM};
    FaultChoice fault;
    fault.mode = static_cast<FaultChoice::Mode>(mode_bits % 3);
    fault.call = static_cast<test_support::Call>(in.byte() %
                                                 (static_cast<int>(test_support::Call::temp) + 1));
    fault.nth = 1 + in.byte();
    fault.error = errors[in.byte() % std::size(errors)];
    fault.read_chunk = in.byte();
    return fault;
}

struct RunResult {
    std::uint32_t status = 0;
    FileMap files;
    std::string out;
    std::string err;
    std::size_t open_files = 0;
    bool fault_met = false;
    bool fault_met_console = false;
    std::optional<FileMap> files_at_kill;
};

// Runs `main_routine` on `platform` with `fault` to the end of its run,
// whose exit the memory platform throws back here as ProcessExit.
inline RunResult run_program(MemoryPlatform& platform, const FaultChoice& fault,
                             void (*main_routine)()) {
    platform.set_read_chunk(fault.read_chunk);
    if (fault.mode == FaultChoice::Mode::error) platform.fail(fault.call, fault.nth, fault.error);
    if (fault.mode == FaultChoice::Mode::kill) platform.kill_at(fault.call, fault.nth);
    RunResult result;
    {
        UsePlatform use(platform.as_platform());
        try {
            main_routine();
        } catch (const ProcessExit& exit) {
            result.status = exit.status;
        }
    }
    result.files = platform.files();
    result.out = platform.console_output();
    result.err = platform.console_errors();
    result.open_files = platform.open_files();
    result.fault_met = platform.fault_met();
    result.fault_met_console = platform.fault_met_console();
    result.files_at_kill = platform.files_at_kill();
    return result;
}

inline std::string in_memory(const std::string& name) {
    return std::string(MemoryPlatform::directory) + "/" + name;
}

inline std::optional<std::string> file_of(const FileMap& files, const std::string& name) {
    auto found = files.find(in_memory(name));
    if (found == files.end()) return std::nullopt;
    return found->second;
}

// Whether any replacement's temporary file was left in the directory.
inline bool temporary_left(const FileMap& files) {
    for (const auto& [path, bytes] : files) {
        if (path.find(".textrec-") != std::string::npos) return true;
    }
    return false;
}

}  // namespace fuzzing
