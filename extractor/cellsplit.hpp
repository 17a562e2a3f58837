// cellsplit as a callable routine: every cell of a selected-heights file
// in one pass, each cell's one-line wave records to a file of its own, by
// the record rules of cellseries and without its record limit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extractor/selected_heights.hpp"

namespace cellseries {

// What the command line asks of a run.
struct SplitRequest {
    Answers answers{.year = 0, .orientation = 0.0f, .start_stamp = 0, .end_stamp = 2147483647};
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;  // none: every cell
    std::string pattern = "oneline_{i}_{j}.dat";
    std::string file;
    bool append = false;
    bool list = false;
    bool quiet = false;
    bool plot = false;  // each cell's picture beside its file
    bool window_given = false;
};

// A status of cellsplit's own.
inline constexpr int no_record_status = 1;          // a cell (or the window) had no record
inline constexpr int refused_status = 2;            // the command line, or a file in the way
inline constexpr int stamps_backwards_status = 65;  // the file is not in stamp order
// --plot met a cell's file, appended to, holding a line that is not a
// one-line wave record: like stamps out of order, input of the wrong kind.
inline constexpr int no_picture_status = 65;

// Reads the command line: the request, or the exit status after one line
// on standard error (2), or after help or the version on standard output
// (0, or 1 when standard output refused it).
struct ReadCommandLine {
    SplitRequest request;
    int status = -1;  // -1: run the request
};
ReadCommandLine read_command_line(int argc, const char* const* argv);

// Runs the request in a run started with cellseries' profile and returns
// the exit status; a failure of a read or a write ends the run with its
// diagnostic.
int split_cells(const SplitRequest& request);

}  // namespace cellseries
