// What the request modules (free-form reading, fixed fields, list-style
// lines) need from the unit table: take a unit for a request, put a
// finished line out, and report a failure. Input lines come from the
// unit's own line buffer (unit_table.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "textrecord/detail/read_failure.hpp"
#include "textrecord/diagnostics.hpp"
#include "textrecord/platform.hpp"

namespace textrecord::detail {

enum class Use { read, write };

// The unit table's lock. The main thread holds it while it changes a unit
// record and while a line goes to a file, so that a line being written is
// whole before the run ends; calls that may wait on the world outside (a
// read, a console, an open of a pipe, a flush to disk) are made with it
// released. A console event that ends the run takes it and keeps it until
// the process is gone, so the main thread can start nothing more.
std::timed_mutex& table_mutex();
extern thread_local int table_depth;  // how often this thread holds the table

class Guard {
  public:
    Guard() {
        if (table_depth++ == 0) table_mutex().lock();
    }
    ~Guard() {
        if (--table_depth == 0) table_mutex().unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

struct Unit;

// Takes `number` for a request, connecting it by default when the program
// has not (console units; dflt.N, status old for a read, unknown for a
// write). Returns the unit, or nullptr with `status` set when the default
// connection fails and the request has a status variable; without one a
// failure ends the run.
Unit* take_unit(UnitNumber number, Use use, bool status_variable, int& status);

// A request of the calling thread begins on `unit`: false when another
// thread has a request in progress there. Each hold is let go once, when
// the request is over; a thread may hold a unit for several requests.
bool hold_unit(Unit& unit) noexcept;
void let_go_of_unit(Unit& unit) noexcept;
// The calling thread's free-form reading lets go of `unit`, which it
// keeps between the reads of a record loop: the thread connects it again
// or disconnects it.
void let_go_of_free_read(const Unit& unit) noexcept;
// Whether another thread has a request in progress on `unit`.
bool held_by_another_thread(const Unit& unit) noexcept;

// Puts `text` out as one line: CR LF added, one write, nothing buffered.
// Returns 0, or with a status variable the diagnostic number; without one
// a failure ends the run (38, or 47 on a unit connected read-only).
int put_line(Unit& unit, std::string_view text, bool status_variable);

// The unit's scratch text for the output line a request builds; kept
// between requests so that writing a line allocates nothing once it has
// grown.
std::string& line_being_built(Unit& unit) noexcept;

// The one way a failure on `unit` goes: with a status variable it returns
// the diagnostic's number and prints nothing; otherwise the diagnostic is
// printed and, being severe, ends the run. `platform_error` (non-zero for
// 30, 38, 39 refusals) adds the line with the platform's own text before
// it, or `cause` the line with what the library found wrong.
int fail(Unit& unit, Diagnostic diagnostic, bool status_variable, int platform_error = 0,
         std::string_view cause = {});

std::string_view unit_file_name(const Unit& unit) noexcept;

// The line that goes before the diagnostic of a failed read on `unit`
// (read_context of read_failure.hpp), naming the file as the user named it.
std::string read_context(const Unit& unit, const ReadFailure& failure);

// Keeps a failure returned to a status variable as the calling thread's
// last (last_failure): any failure on `unit` by its diagnostic's text,
// a failed read with its place.
void note_failure(const Unit& unit, Diagnostic diagnostic, int platform_error,
                  std::string_view cause);
void note_read_failure(const Unit& unit, const ReadFailure& failure);

}  // namespace textrecord::detail
