// The run-time diagnostics: what the library reports when a connection, a
// read or a write fails, each with its number, its text and its rule. A
// diagnostic is one line on standard error; a severe one ends the run.
// Here too are the other calls that end a run: the stop and the ends a
// program chooses after a failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textrecord/export.hpp"

namespace textrecord {

// A unit number: the number a program names a file or the console by.
using UnitNumber = std::int32_t;

// How grave a diagnostic is; only a severe one ends the run.
enum class Severity { info, warning, error, severe };

// Every diagnostic the library raises, one row each: its name in the code,
// its number (what a status variable receives, and the low bits of a
// severe exit status) and the text of its line, where %d takes the unit
// and %s the file name (or the event), with when it is raised above it.
// The enumeration Diagnostic and the text table diagnostic_texts are both
// made from these rows, so a new diagnostic is one new row, in the order
// of the numbers.
/* clang-format off */
#define TEXTRECORD_DIAGNOSTICS(row)                                                 \
    /* connecting refused for lack of rights, also for reading */                   \
    row(permission_denied, 9, "permission to access file denied, unit %d, file %s") \
    /* status new on a file that is there */                                        \
    row(file_exists, 10, "cannot overwrite existing file, unit %d, file %s")        \
    /* a read without end-of-file branch found no line */                           \
    row(end_of_file, 24, "end-of-file during read, unit %d, file %s")               \
    /* status old or a default read connection, file missing */                     \
    row(file_not_found, 29, "file not found, unit %d, file %s")                     \
    /* any other refusal to open; too many open files */                            \
    row(open_failure, 30, "open failure, unit %d, file %s")                         \
    /* a line or a replacement the system refused to write */                       \
    row(write_error, 38, "error during write, unit %d, file %s")                    \
    /* a read the system refused */                                                 \
    row(read_error, 39, "error during read, unit %d, file %s")                      \
    /* a unit with another thread's request in progress */                          \
    row(unit_in_use, 40, "unit in use by another thread, unit %d, file %s")         \
    /* memory for a unit, a line, a name or a thread */                             \
    row(no_memory, 41, "insufficient virtual memory")                               \
    /* the name's drive or device does not exist */                                 \
    row(no_device, 42, "no such device, unit %d, file %s")                          \
    /* a name the system rejects as malformed, or none at all */                    \
    row(bad_file_name, 43, "file name specification error, unit %d, file %s")       \
    /* a connection keyword outside its values */                                   \
    row(bad_keyword, 45, "keyword value error in OPEN statement, unit %d, file %s") \
    /* a write on a unit connected for reading only */                              \
    row(write_to_read_only, 47, "write to READONLY file, unit %d, file %s")         \
    /* a free-form token that is no value of its kind */                            \
    row(syntax, 59, "free-form I/O syntax error, unit %d, file %s")                 \
    /* a layout with no field for the value */                                      \
    row(format_loop, 60, "infinite format loop, unit %d, file %s")                  \
    /* a value whose kind its layout field does not take */                         \
    row(type_mismatch, 61, "format/variable-type mismatch, unit %d, file %s")       \
    /* a free-form number too large for its target */                               \
    row(conversion, 64, "input conversion error, unit %d, file %s")                 \
    /* the console's interrupt, break or close ended the run */                     \
    row(console_event, 200, "program aborting due to %s event")
/* clang-format on */

// A row of TEXTRECORD_DIAGNOSTICS as an enumerator of Diagnostic.
#define TEXTRECORD_DIAGNOSTIC_NAME(name, number, text) name = number,
// A row of TEXTRECORD_DIAGNOSTICS as an entry of diagnostic_texts.
#define TEXTRECORD_DIAGNOSTIC_TEXT(name, number, text) DiagnosticText{Diagnostic::name, text},

// The diagnostics the library raises, each named by its row above.
// Requests keep returning the plain number (a status variable receives
// it); the names are for the code.
enum class Diagnostic : int { TEXTRECORD_DIAGNOSTICS(TEXTRECORD_DIAGNOSTIC_NAME) };

// Where a read failed and why. `line` (from 1) and `column` (from 1) are
// where the failing token starts, `token` is the token as it stood in the
// text (at most 40 characters of it; a fixed field without the blanks
// around it), and message() is one line in the words of the line a unit
// prints before its diagnostic. A failure that is not a token's (a file
// that could not be opened or written, a layout without the field) has
// column 0 and no token, and its message is the diagnostic's text with
// the unit and the file filled in.
//   record 2 "1 O.5" read into two reals ->
//     {syntax, 2, 3, "O.5"}, message() "line 2: \"O.5\" is not a number"
struct Failure {
    Diagnostic diagnostic = Diagnostic::syntax;  // what went wrong
    std::int64_t line = 0;                       // the line, from 1
    std::int32_t column = 0;                     // the token's first column, from 1
    std::string token;                           // the token as it stood
    // The line message() gives.
    std::string context;

    // One line saying what went wrong and where.
    std::string message() const { return context; }
};

// A severe diagnostic ends the process with this plus its number.
inline constexpr std::uint32_t severe_exit_base = 3221225472u;

// The plain number of a diagnostic, as a status variable receives it.
constexpr int number_of(Diagnostic diagnostic) noexcept {
    return static_cast<int>(diagnostic);
}

// A diagnostic and its message text.
struct DiagnosticText {
    Diagnostic diagnostic;  // the diagnostic
    std::string_view text;  // %d takes the unit, %s the file name (or event)
};

// The message text of every diagnostic the library raises, in the order
// of their numbers.
inline constexpr std::array diagnostic_texts{TEXTRECORD_DIAGNOSTICS(TEXTRECORD_DIAGNOSTIC_TEXT)};

#undef TEXTRECORD_DIAGNOSTIC_TEXT
#undef TEXTRECORD_DIAGNOSTIC_NAME
#undef TEXTRECORD_DIAGNOSTICS

namespace detail {

// Whether rows can be the library's text table: their numbers ascending
// (so each is there once) from 1 (0 is a success to a status variable) and
// each within the low 16 bits that a severe exit status keeps of it, every
// text there, and no placeholder in a text but a %d for the unit and then
// a %s for the file name, each at most once, as a diagnostic line fills
// them in.
constexpr bool sound_diagnostic_texts(std::span<const DiagnosticText> rows) noexcept {
    int previous = 0;
    for (const DiagnosticText& row : rows) {
        const int number = number_of(row.diagnostic);
        if (number <= previous || number > 0xffff || row.text.empty()) return false;
        previous = number;
        constexpr std::string_view placeholders = "ds";
        std::size_t next = 0;  // the placeholders still allowed start here
        for (std::size_t k = 0; k < row.text.size(); ++k) {
            if (row.text[k] != '%') continue;
            if (k + 1 == row.text.size()) return false;
            const std::size_t at = placeholders.find(row.text[k + 1], next);
            if (at == std::string_view::npos) return false;
            next = at + 1;
            ++k;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::sound_diagnostic_texts(diagnostic_texts),
              "the rows of TEXTRECORD_DIAGNOSTICS take numbers ascending from 1 within 16 "
              "bits, each a text, with no placeholder but a %d and then a %s");

// Text from outside the run (a file name, an answer, a token) as part of a
// message line: control characters and bytes that are not valid UTF-8 (C1
// controls among them, raw or encoded) are shown as escapes of their hex
// value, a tab and a carriage return by their usual letters, so that a
// stray byte is seen, not obeyed by the terminal. Printable ASCII and other
// UTF-8 characters stay as they are.
//   "a\x1b[2Jb.out" -> "a\\x1b[2Jb.out"
//   "tab\tand\r"    -> "tab\\tand\\r"
TEXTRECORD_API std::string shown_text(std::string_view text);

// The message text of a diagnostic number, with its %d and %s placeholders.
TEXTRECORD_API std::string_view diagnostic_text(int number) noexcept;

// Prints the diagnostic line on standard error:
//   textrec: severe (29): file not found, unit 10, file /data/selhts.out
// For severity severe it then closes all units and ends the process with
// status severe_exit_base + number.
TEXTRECORD_API void issue_diagnostic(int number, Severity severity, UnitNumber unit,
                                     std::string_view file_name);

// The same by the diagnostic's name.
inline void issue_diagnostic(Diagnostic diagnostic, Severity severity, UnitNumber unit,
                             std::string_view file_name) {
    issue_diagnostic(number_of(diagnostic), severity, unit, file_name);
}

// Stops the run without a stop code: prints nothing, closes all units,
// exit status 0.
[[noreturn]] TEXTRECORD_API void stop_run();

// Ends the run after a failure that the program found itself (it has
// printed its own message): closes all units as a severe diagnostic does,
// a replacement in progress thrown away, and exits with `status`.
[[noreturn]] TEXTRECORD_API void abandon_run(std::uint32_t status);

// Ends the run with a severe diagnostic for `unit` (its file name filled
// in), after the line "textrec: <cause>".
[[noreturn]] TEXTRECORD_API void fail_unit(UnitNumber unit, Diagnostic diagnostic,
                                           std::string_view cause);

// Ends the run with the failure of the program's last connect_unit of
// `unit`, made with a status variable, after the unit was connected by
// default in its place (dflt.N): the line that says why the named file
// could not be used ("textrec: std.dat: held by another program"), then
// that failure's diagnostic for the named file. Only after such a failure.
[[noreturn]] TEXTRECORD_API void fail_refused_connection(UnitNumber unit);

}  // namespace textrecord
