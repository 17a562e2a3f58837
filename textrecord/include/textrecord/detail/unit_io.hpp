// What the request modules (free-form reading, fixed fields, list-style
// lines) need from the unit table: take a unit for a request, take the
// next input line, put a finished line out, and report a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textrecord/platform.hpp"
#include "textrecord/units.hpp"

namespace textrecord::detail {

enum class Use { read, write };

struct Unit;

// Takes `number` for a request, connecting it by default when the program
// has not (console units; dflt.N, status old for a read, unknown for a
// write). Returns the unit, or nullptr with `status` set when the default
// connection fails and the request has a status variable; without one a
// failure ends the run.
Unit* take_unit(UnitNumber number, Use use, bool status_variable, int& status);

struct Line {
    enum class Kind { line, end_of_file, error };
    Kind kind = Kind::end_of_file;
    // The line without its line feed (and a carriage return before it);
    // valid until the next call on the unit.
    std::string_view text;
    int error = 0;  // the platform's error number, for Kind::error
    // The line ended with a line feed, the byte past `text` in memory is its
    // line end (the carriage return or the line feed), and the
    // `line_padding` bytes from any character of the text on may be read: a
    // scan for digits may load them at once and stops at the line end
    // without counting. False otherwise: a last line without a line feed,
    // or a line too near the end of a text in memory.
    bool line_end_follows = false;
};

inline constexpr std::size_t line_padding = 8;

// The unit's next input line.
Line next_line(Unit& unit);

// Puts `text` out as one line: CR LF added, one write, nothing buffered.
// Returns 0, or with a status variable the diagnostic number; without one
// a failure ends the run (38, or 47 on a unit connected read-only).
int put_line(Unit& unit, std::string_view text, bool status_variable);

// A scratch buffer of the unit for building an output line; kept between
// requests so that writing a line allocates nothing once it has grown.
std::string& line_buffer(Unit& unit) noexcept;

// The one way a failure on `unit` goes: with a status variable it returns
// the number and prints nothing; otherwise the diagnostic is printed and,
// being severe, ends the run. `platform_error` (non-zero for 30, 38, 39
// refusals) adds the line with the platform's own text before it, or
// `cause` the line with what the library found wrong.
int fail(Unit& unit, int number, bool status_variable, int platform_error = 0,
         std::string_view cause = {});

std::string_view unit_file_name(const Unit& unit) noexcept;

// A read that failed: its diagnostic, and for a token it could not take
// the record that held the token and where in it the read stood (at the
// token, or just past it).
struct ReadFailure {
    Diagnostic diagnostic = Diagnostic::end_of_file;
    std::string_view record;
    std::size_t position = 0;
    bool integer_target = false;  // the token was to give an integer
    // A quoted text given to a number: the text, read over as many
    // records as it ran (the record is the one where it ended).
    std::string_view quoted;
};

// The line that goes before the diagnostic of a failed read, without its
// "textrec: ": the file as the user named it, the line, and what was
// wrong there, e.g. `params.dat line 2: "O.1" is not a number`.
std::string read_context(const Unit& unit, const ReadFailure& failure);

}  // namespace textrecord::detail
