// flipstd's whole run on an arbitrary std.dat, in memory, once as it is and
// once more with one fault: a refused call or a kill at a chosen call.
//
// Input: a setup byte (std.dat present, read-only, the fault's kind), the
// fault (call, which one, error number), a read size, then std.dat.
//
// What every run must keep: std.dat is its old self or a well-formed
// rewrite (a 62-column header line and pair count 9-column pair lines,
// each ended by CR LF), which reads back to the same values with the
// selector advanced once more; a failure is reported (non-zero status, a
// line on standard error) and leaves std.dat as it was; a faulted run that
// reports success made exactly what the run without the fault made; a
// kill leaves the old or the complete new file; no file stays open.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/memory_platform.hpp"
#include "fuzz/oracle.hpp"
#include "fuzz/program_harness.hpp"

namespace {

using fuzzing::expect;
using fuzzing::FaultChoice;
using fuzzing::RunResult;

constexpr std::size_t header_columns = 62;
constexpr std::size_t pair_columns = 9;

struct Setup {
    std::optional<std::string> std_dat;
    bool read_only = false;
};

RunResult run_flipstd(const Setup& setup, const FaultChoice& fault) {
    fuzzing::MemoryPlatform platform;
    if (setup.std_dat) platform.put_file("std.dat", *setup.std_dat, setup.read_only);
    return fuzzing::run_program(platform, fault, flipstd_main);
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        expect(end != std::string::npos, "every line of the rewrite ends with CR LF");
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The columns of the header line that its Skips leave blank (from 1).
bool header_blanks_kept(const std::string& header) {
    for (std::size_t column :
         {2u,  3u,  5u,  6u,  8u,  9u,  11u, 12u, 17u, 18u, 20u, 21u, 23u, 24u,
          26u, 27u, 29u, 30u, 32u, 33u, 39u, 40u, 46u, 47u, 53u, 54u, 60u, 61u}) {
        if (header[column - 1] != ' ') return false;
    }
    return true;
}

// Checks a rewritten std.dat and returns its lines.
std::vector<std::string> check_rewrite(const std::string& bytes) {
    const std::vector<std::string> lines = split_lines(bytes);
    expect(!lines.empty(), "the rewrite has a header line");
    const std::string& header = lines[0];
    expect(header.size() == header_columns, "the header line has 62 columns");
    expect(header_blanks_kept(header), "the header's skipped columns are blank");
    expect(header.find('*') == std::string::npos, "no field of the rewrite overflows");
    const int pair_count = std::stoi(header.substr(12, 4));
    const std::size_t pairs = pair_count > 0 ? static_cast<std::size_t>(pair_count) : 0;
    expect(lines.size() == 1 + pairs, "the rewrite has one line per pair");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        expect(lines[k].size() == pair_columns && lines[k][4] == ' ' &&
                   lines[k].find('*') == std::string::npos,
               "a pair line has 9 columns, two fields and a blank");
    }
    return lines;
}

std::string report_for(char selector) {
    const std::string frame = " ----------------------------\r\n";
    return frame + " !! Wave breaking formula changed to:            " + selector + "\r\n" + frame;
}

char advanced(char selector) {
    return selector >= '0' && selector <= '2' ? static_cast<char>(selector + 1) : selector;
}

// std.dat after a failed run: as it was (a missing one may have been
// created, empty, by the first connection).
bool left_as_it_was(const std::optional<std::string>& now, const Setup& setup) {
    if (setup.std_dat) return now == setup.std_dat;
    return !now || now->empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzInput in(data, size);
    const std::uint8_t options = in.byte();
    const FaultChoice fault = fuzzing::read_fault(in, static_cast<std::uint8_t>(options >> 2));
    Setup setup;
    if ((options & 1) == 0) setup.std_dat = std::string(in.rest());
    setup.read_only = (options & 2) != 0;

    const RunResult reference = run_flipstd(setup, {.read_chunk = fault.read_chunk});
    const std::optional<std::string> rewritten = fuzzing::file_of(reference.files, "std.dat");
    expect(reference.open_files == 0, "a run leaves no file open");
    expect(!fuzzing::temporary_left(reference.files), "a run leaves no temporary file");
    std::string header;
    if (reference.status == 0) {
        expect(rewritten.has_value(), "a completed run leaves std.dat");
        const std::vector<std::string> lines = check_rewrite(*rewritten);
        header = lines[0];
        expect(reference.err.empty(), "a completed run shows no diagnostic");
        expect(reference.out == report_for(header.back()), "the report shows the new selector");
        // The rewrite reads back as the same record, the selector advanced.
        const RunResult again = run_flipstd({.std_dat = *rewritten}, {});
        expect(again.status == 0, "a rewritten std.dat is read again");
        const std::optional<std::string> twice = fuzzing::file_of(again.files, "std.dat");
        std::string expected = *rewritten;
        expected[header_columns - 1] = advanced(header.back());
        expect(twice == expected, "a rewrite reads back to the same values");
    } else {
        expect(left_as_it_was(rewritten, setup), "a failed run leaves std.dat as it was");
        expect(!reference.err.empty(), "a failed run says why");
        expect(reference.status != 65 || reference.out.empty(), "a refused run shows no report");
    }
    if (fault.mode == FaultChoice::Mode::none) return 0;

    const RunResult faulted = run_flipstd(setup, fault);
    expect(faulted.open_files == 0, "a run leaves no file open, whatever fails");
    const std::optional<std::string> after = fuzzing::file_of(faulted.files, "std.dat");
    if (fault.mode == FaultChoice::Mode::kill) {
        if (!faulted.files_at_kill) return 0;
        const std::optional<std::string> at_kill =
            fuzzing::file_of(*faulted.files_at_kill, "std.dat");
        expect(left_as_it_was(at_kill, setup) || (reference.status == 0 && at_kill == rewritten),
               "a kill leaves std.dat old or completely new");
        return 0;
    }
    if (faulted.status == 0) {
        expect(reference.status == 0 && after == rewritten && faulted.out == reference.out,
               "a run that reports success made the complete result");
    } else {
        expect(left_as_it_was(after, setup), "a failed run leaves std.dat as it was");
        expect(!faulted.err.empty() || faulted.fault_met_console, "a failed run says why");
    }
    if (fault.call != test_support::Call::remove) {
        expect(!fuzzing::temporary_left(faulted.files), "a failed run leaves no temporary file");
    }
    return 0;
}
