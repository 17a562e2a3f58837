// What the request modules (free-form reading, fixed fields, list-style
// lines) need from the unit table: take a unit for a request, take the
// next input line, put a finished line out, and report a failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "textrecord/detail/line_buffer.hpp"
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
// keeps between the reads of a record loop: the thread disconnects it.
void let_go_of_free_read(const Unit& unit) noexcept;
// Whether another thread has a request in progress on `unit`.
bool held_by_another_thread(const Unit& unit) noexcept;

// The unit's next input line (the table held while it is taken).
Line next_line(Unit& unit);

// The records of a unit for a request. During a request's begin call the
// unit's line buffer is lent to the reader, which splits a whole line off
// it itself (only the requesting thread touches a unit's lines);
// otherwise every line comes through next_line with the table held.
class UnitLines final : public LineSource {
  public:
    // Takes the records of `unit` from now on.
    void use(Unit& unit) noexcept;
    // Whether the unit in use is `number`, still connected: a record loop's
    // next request finds its unit again without a look-up.
    bool still_on(UnitNumber number) const noexcept {
        return unit_ != nullptr && number_ == number && connected_->load(std::memory_order_relaxed);
    }
    void lend() noexcept {
        if (connected_->load(std::memory_order_relaxed)) lent_ = buffer_;
    }
    void take_back() noexcept { lent_ = nullptr; }

  private:
    Line next_line_filling() override { return detail::next_line(*unit_); }

    Unit* unit_ = nullptr;
    // Of unit_, kept here so that the calls above are inline.
    UnitNumber number_ = 0;
    const std::atomic<bool>* connected_ = nullptr;
    LineBuffer* buffer_ = nullptr;
};

// Puts `text` out as one line: CR LF added, one write, nothing buffered.
// Returns 0, or with a status variable the diagnostic number; without one
// a failure ends the run (38, or 47 on a unit connected read-only).
int put_line(Unit& unit, std::string_view text, bool status_variable);

// A scratch buffer of the unit for building an output line; kept between
// requests so that writing a line allocates nothing once it has grown.
std::string& line_buffer(Unit& unit) noexcept;

// The one way a failure on `unit` goes: with a status variable it returns
// the diagnostic's number and prints nothing; otherwise the diagnostic is
// printed and, being severe, ends the run. `platform_error` (non-zero for
// 30, 38, 39 refusals) adds the line with the platform's own text before
// it, or `cause` the line with what the library found wrong.
int fail(Unit& unit, Diagnostic diagnostic, bool status_variable, int platform_error = 0,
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

// The line that goes before the diagnostic of a failed read, without its
// "textrec: ": the file as the user named it, the line, and what was
// wrong there, e.g. `params.dat line 2: "O.1" is not a number`.
std::string read_context(const Unit& unit, const ReadFailure& failure);

// The same for any source of lines: `where` names it ("params.dat", or
// empty for a text in memory), `lines` is what it delivered, `created`
// says the file did not exist.
std::string read_context(std::string where, const LineBuffer& lines, bool created,
                         const ReadFailure& failure);

// The token a failed read could not take, as it stood in its record (a
// quoted text as it was read, a fixed field without its blanks), and where
// it starts in the record (from 0; for a quoted text, the record it ended
// in).
struct FailedToken {
    std::string_view text;
    std::size_t start = 0;
};
FailedToken failed_token(const ReadFailure& failure) noexcept;

// Keeps a failure returned to a status variable as the calling thread's
// last (last_failure): any failure on `unit` by its diagnostic's text,
// a failed read with its place.
void note_failure(const Unit& unit, Diagnostic diagnostic, int platform_error,
                  std::string_view cause);
void note_read_failure(const Unit& unit, const ReadFailure& failure);

// At most this many characters of a token are shown; a token is seldom
// longer, and a run-away one (a whole line without blanks) is cut.
inline constexpr std::size_t shown_token_length = 40;

}  // namespace textrecord::detail
