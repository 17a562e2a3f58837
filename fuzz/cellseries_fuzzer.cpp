// cellseries' whole run on an arbitrary selected-heights file and
// arbitrary console answers, in memory, once as it is and once more with
// one fault: a refused call or a kill at a chosen call.
//
// Input: a setup byte (which files exist, oneline.dat read-only, the
// fault's kind), the fault, a read size, the length of the answers and the
// answers, the length of oneline.dat's old bytes and those bytes, then the
// selected-heights file. The file is stored under the name the first answer
// gives, so that most inputs reach the record loop.
//
// What every run must keep: oneline.dat holds its old bytes followed by
// whole 53-column lines ended by CR LF, nothing else; a failure is reported
// (non-zero status, a line on standard error); a faulted run that reports
// success made exactly what the run without the fault made, and one that
// fails appended a part of those lines, whole lines only; a kill leaves the
// old bytes and whole lines; no file stays open.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/memory_platform.hpp"
#include "fuzz/oracle.hpp"
#include "fuzz/program_harness.hpp"

namespace {

using fuzzing::expect;
using fuzzing::FaultChoice;
using fuzzing::RunResult;

constexpr std::size_t record_bytes = 55;  // 53 columns, CR, LF

struct Setup {
    std::string answers;
    std::optional<std::string> selected_heights;
    std::string selected_heights_name = "selhts.out";
    std::optional<std::string> one_line;
    bool one_line_read_only = false;
};

// The name the first answer gives: its first 80 characters, blanks around
// them dropped; empty when it names nothing the memory directory can hold.
std::string answered_name(const std::string& answers) {
    std::string line = answers.substr(0, answers.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, 80);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (line.find('/') != std::string::npos || line == "." || line == ".." ||
        line == "oneline.dat") {
        return {};
    }
    return line;
}

RunResult run_cellseries(const Setup& setup, const FaultChoice& fault) {
    fuzzing::MemoryPlatform platform;
    if (setup.selected_heights) {
        platform.put_file(setup.selected_heights_name, *setup.selected_heights);
    }
    if (setup.one_line) platform.put_file("oneline.dat", *setup.one_line, setup.one_line_read_only);
    platform.set_console_input(setup.answers);
    return fuzzing::run_program(platform, fault, cellseries_main);
}

// The lines a run appended to oneline.dat: the bytes after the old ones,
// checked to be whole one-line wave records.
std::string appended_records(const std::optional<std::string>& now, const Setup& setup) {
    if (!now) {
        expect(!setup.one_line, "oneline.dat is never removed");
        return {};
    }
    const std::string old = setup.one_line.value_or("");
    expect(now->compare(0, old.size(), old) == 0, "oneline.dat keeps its old bytes");
    const std::string added = now->substr(old.size());
    expect(added.size() % record_bytes == 0, "oneline.dat grows by whole lines only");
    for (std::size_t at = 0; at < added.size(); at += record_bytes) {
        const std::string line = added.substr(at, record_bytes);
        expect(line.compare(53, 2, "\r\n") == 0, "a one-line record ends with CR LF");
        expect(line.find_first_of("\r\n") == 53, "a one-line record is one line of 53 columns");
        for (std::size_t column : {1u, 5u, 8u, 11u, 14u, 17u}) {
            expect(line[column - 1] == ' ', "a one-line record's skipped columns are blank");
        }
        expect(line.compare(1, 3, "  0") == 0, "a one-line record begins with the constant 0");
        expect(line.compare(41, 12, "  99.0  999.") == 0, "a one-line record ends 99.0 and 999.");
    }
    return added;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::FuzzInput in(data, size);
    const std::uint8_t options = in.byte();
    const FaultChoice fault = fuzzing::read_fault(in, static_cast<std::uint8_t>(options >> 3));
    Setup setup;
    setup.answers = std::string(in.bytes(in.value<std::uint16_t>() % 2048));
    if ((options & 2) == 0) setup.one_line = std::string(in.bytes(in.byte()));
    setup.one_line_read_only = (options & 4) != 0;
    if ((options & 1) == 0) {
        setup.selected_heights = std::string(in.rest());
        const std::string name = answered_name(setup.answers);
        if (!name.empty()) setup.selected_heights_name = name;
    }

    const RunResult reference = run_cellseries(setup, {.read_chunk = fault.read_chunk});
    expect(reference.open_files == 0, "a run leaves no file open");
    const std::optional<std::string> one_line = fuzzing::file_of(reference.files, "oneline.dat");
    const std::string added = appended_records(one_line, setup);
    if (reference.status == 0) {
        expect(one_line.has_value(), "a completed run leaves oneline.dat");
        expect(reference.err.empty(), "a completed run shows no diagnostic");
    } else {
        expect(!reference.err.empty(), "a failed run says why");
    }
    if (fault.mode == FaultChoice::Mode::none) return 0;

    const RunResult faulted = run_cellseries(setup, fault);
    expect(faulted.open_files == 0, "a run leaves no file open, whatever fails");
    const auto check_part = [&](const std::optional<std::string>& now) {
        const std::string part = appended_records(now, setup);
        expect(added.compare(0, part.size(), part) == 0,
               "a faulted run appends the first of the lines, no other");
        return part;
    };
    if (fault.mode == FaultChoice::Mode::kill) {
        if (faulted.files_at_kill) {
            check_part(fuzzing::file_of(*faulted.files_at_kill, "oneline.dat"));
        }
        return 0;
    }
    const std::optional<std::string> after = fuzzing::file_of(faulted.files, "oneline.dat");
    const std::string part = check_part(after);
    if (faulted.status == 0) {
        expect(reference.status == 0 && after.has_value() && part == added &&
                   faulted.out == reference.out,
               "a run that reports success made the complete result");
    } else {
        expect(!faulted.err.empty() || faulted.fault_met_console, "a failed run says why");
    }
    return 0;
}
