// The run-time diagnostics: what the library reports when a connection, a
// read or a write fails, each with its number, its text and its rule. A
// diagnostic is one line on standard error; a severe one ends the run.
// Here too are the other calls that end a run: the stop and the ends a
// program chooses after a failure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textrecord/export.hpp"

namespace textrecord {

// A unit number: the number a program names a file or the console by.
using UnitNumber = std::int32_t;

// How grave a diagnostic is; only a severe one ends the run.
enum class Severity { info, warning, error, severe };

// The diagnostics the library raises. Requests keep returning the plain
// number (a status variable receives it); the names are for the code.
enum class Diagnostic : int {
    permission_denied = 9,    // connecting refused for lack of rights, also for reading
    file_exists = 10,         // status new on a file that is there
    end_of_file = 24,         // a read without end-of-file branch found no line
    file_not_found = 29,      // status old or a default read connection, file missing
    open_failure = 30,        // any other refusal to open; too many open files
    write_error = 38,         // a line or a replacement the system refused to write
    read_error = 39,          // a read the system refused
    unit_in_use = 40,         // a unit with another thread's request in progress
    no_memory = 41,           // memory for a unit, a line, a name or a thread
    no_device = 42,           // the name's drive or device does not exist
    bad_file_name = 43,       // a name the system rejects as malformed, or none at all
    bad_keyword = 45,         // a connection keyword outside its values
    write_to_read_only = 47,  // a write on a unit connected for reading only
    syntax = 59,              // a free-form token that is no value of its kind
    format_loop = 60,         // a layout with no field for the value
    type_mismatch = 61,       // a value whose kind its layout field does not take
    conversion = 64,          // a free-form number too large for its target
    console_event = 200,      // the console's interrupt, break or close ended the run
};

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

// The message text of every diagnostic the library raises.
inline constexpr std::array diagnostic_texts{
    DiagnosticText{Diagnostic::permission_denied,
                   "permission to access file denied, unit %d, file %s"},
    DiagnosticText{Diagnostic::file_exists, "cannot overwrite existing file, unit %d, file %s"},
    DiagnosticText{Diagnostic::end_of_file, "end-of-file during read, unit %d, file %s"},
    DiagnosticText{Diagnostic::file_not_found, "file not found, unit %d, file %s"},
    DiagnosticText{Diagnostic::open_failure, "open failure, unit %d, file %s"},
    DiagnosticText{Diagnostic::write_error, "error during write, unit %d, file %s"},
    DiagnosticText{Diagnostic::read_error, "error during read, unit %d, file %s"},
    DiagnosticText{Diagnostic::unit_in_use, "unit in use by another thread, unit %d, file %s"},
    DiagnosticText{Diagnostic::no_memory, "insufficient virtual memory"},
    DiagnosticText{Diagnostic::no_device, "no such device, unit %d, file %s"},
    DiagnosticText{Diagnostic::bad_file_name, "file name specification error, unit %d, file %s"},
    DiagnosticText{Diagnostic::bad_keyword,
                   "keyword value error in OPEN statement, unit %d, file %s"},
    DiagnosticText{Diagnostic::write_to_read_only, "write to READONLY file, unit %d, file %s"},
    DiagnosticText{Diagnostic::syntax, "free-form I/O syntax error, unit %d, file %s"},
    DiagnosticText{Diagnostic::format_loop, "infinite format loop, unit %d, file %s"},
    DiagnosticText{Diagnostic::type_mismatch, "format/variable-type mismatch, unit %d, file %s"},
    DiagnosticText{Diagnostic::conversion, "input conversion error, unit %d, file %s"},
    DiagnosticText{Diagnostic::console_event, "program aborting due to %s event"},
};

// Every diagnostic has a text, once: the table and the enumeration agree.
static_assert([] {
    constexpr Diagnostic all[] = {
        Diagnostic::permission_denied,  Diagnostic::file_exists,   Diagnostic::end_of_file,
        Diagnostic::file_not_found,     Diagnostic::open_failure,  Diagnostic::write_error,
        Diagnostic::read_error,         Diagnostic::unit_in_use,   Diagnostic::no_memory,
        Diagnostic::no_device,          Diagnostic::bad_file_name, Diagnostic::bad_keyword,
        Diagnostic::write_to_read_only, Diagnostic::syntax,        Diagnostic::format_loop,
        Diagnostic::type_mismatch,      Diagnostic::conversion,    Diagnostic::console_event,
    };
    if (std::size(all) != diagnostic_texts.size()) return false;
    for (Diagnostic diagnostic : all) {
        int found = 0;
        for (const DiagnosticText& entry : diagnostic_texts) {
            if (entry.diagnostic == diagnostic && !entry.text.empty()) ++found;
        }
        if (found != 1) return false;
    }
    return true;
}());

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
