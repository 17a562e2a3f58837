// The steps of waveplot: its arguments, and for each one-line wave file
// its records read and its picture written beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plotter/wave_series.hpp"

namespace waveplot {

// What the arguments ask for.
struct Request {
    std::vector<std::string> files;
    std::optional<std::string> output;  // --output: the one picture's name

    friend bool operator==(const Request&, const Request&) = default;
};

// Exit statuses of the program's own ends (a failure of the system ends
// the run with its diagnostic instead, as in the other tools).
inline constexpr int refused_arguments = 2;
inline constexpr int foreign_input = 65;

// What the arguments come to: a request to draw, or an answer already
// given (help, version: 0; refused: 2) with its text for standard output
// or standard error.
struct Arguments {
    std::optional<Request> request;
    int status = 0;
    std::string out;
    std::string err;

    friend bool operator==(const Arguments&, const Arguments&) = default;
};

// Options and files in any order: --help (-h), --version, --output FILE
// (-o FILE, --output=FILE) once and with one FILE only, "--" before
// files whose names start with '-'.
//   {"a.dat", "-o", "a.svg"} -> {{"a.dat"}, "a.svg"}
//   {"-x"} -> status 2, "waveplot: unknown option \"-x\" (see waveplot --help)\r\n"
[[nodiscard]] Arguments read_arguments(const std::vector<std::string_view>& arguments);

// The picture's name for a file without --output: FILE.svg beside it.
[[nodiscard]] std::string picture_name(std::string_view file);
// The name the title shows: the file's own name, without its directories.
[[nodiscard]] std::string_view shown_name(std::string_view file) noexcept;

// Why a file gives no picture: its first line that is not a one-line
// wave record, or no record at all; the program's name goes before it.
//   oneline.dat line 3 is not a one-line wave record (columns 18-23: "  1.x7")
[[nodiscard]] std::string foreign_line_message(std::string_view file, const ForeignLine& foreign);

// Draws one file's picture into `picture`, written whole or not at all
// (an older picture of that name stays until the new one is complete).
// Returns nothing when it is written, or why the file gives no picture
// (nothing is written then). A failure to read or write ends the run with
// its diagnostic. Takes units 40 and 41, which no tool of the project
// uses otherwise.
[[nodiscard]] std::optional<std::string> draw_file(std::string_view file, std::string_view picture);

// Draws every file of the request in turn. A file that is not a one-line
// wave file, or holds no record, ends the run with status 65 and its
// line on standard error: the pictures drawn before it stay, it and the
// files after it get none. Returns 0 when every picture is written.
int draw_files(const Request& request);

}  // namespace waveplot
