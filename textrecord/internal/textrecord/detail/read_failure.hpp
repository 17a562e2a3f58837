// Inside the library: what a read that failed leaves behind, whatever its
// lines came from (a unit's file or console, or a text in memory), and the
// words a user is shown for it: the token it could not take and the line
// it stood on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textrecord/detail/line_buffer.hpp"
#include "textrecord/diagnostics.hpp"

namespace textrecord::detail {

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
    // A fixed field that is no number: its characters, blanks around them
    // dropped; `position` is the field's first column.
    std::string_view field;
};

// A failure where no token is to be shown: the end of the text, a refused
// read, or a layout that stands at `position` of `record`.
inline ReadFailure read_failure(Diagnostic diagnostic, std::string_view record = {},
                                std::size_t position = 0) noexcept {
    ReadFailure failure;
    failure.diagnostic = diagnostic;
    failure.record = record;
    failure.position = position;
    return failure;
}

// The token a failed read could not take, as it stood in its record (a
// quoted text as it was read, a fixed field without its blanks), and where
// it starts in the record (from 0; for a quoted text, the record it ended
// in).
struct FailedToken {
    std::string_view text;
    std::size_t start = 0;
};
FailedToken failed_token(const ReadFailure& failure) noexcept;

// At most this many characters of a token are shown; a token is seldom
// longer, and a run-away one (a whole line without blanks) is cut.
inline constexpr std::size_t shown_token_length = 40;

// The line that goes before the diagnostic of a failed read, without its
// "textrec: ": the source as the user named it, the line, and what was
// wrong there, e.g. `params.dat line 2: "O.1" is not a number`. `where`
// names the source ("params.dat", or empty for a text in memory), `lines`
// is what it delivered, `created` says the file did not exist.
std::string read_context(std::string where, const LineBuffer& lines, bool created,
                         const ReadFailure& failure);

}  // namespace textrecord::detail
