// Inside the library: what every request (free-form read, fixed-field
// write and read, list-style write) holds from its begin call to its end
// call, and the one step that turns a failure into the call's return.
// Item calls name no unit, and a program runs one request at a time, so
// each kind of request keeps one of these while it is in progress.
#pragma once

#include <string_view>

#include "textrecord/detail/unit_table.hpp"
#include "textrecord/diagnostics.hpp"
#include "textrecord/units.hpp"

namespace textrecord::detail {

struct Request {
    Unit* unit = nullptr;
    RequestOptions options;
    // 0 while the request goes on; once it has failed or met the end of the
    // file, what it returned then, and what every later call returns.
    int outcome = 0;
    // The request holds its unit against other threads' requests.
    bool holding = false;

    // Kept in each thread's own storage, which needs no destruction: a
    // thread that ends with a request in progress lets go of its unit
    // through let_go_at_thread_end.
    Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool over() const noexcept { return outcome != 0; }

    // Starts afresh on `number`: takes the unit for `use`, connecting it by
    // default when the program has not, and holds it for this thread.
    // Returns 0, or the failed connection's number (with a status
    // variable; without one it ended the run), which the request then
    // keeps; 40 when another thread's request is in progress on the unit.
    int begin(UnitNumber number, RequestOptions request_options, Use use) {
        let_go();
        unit = nullptr;
        options = request_options;
        outcome = 0;
        int status = 0;
        unit = take_unit(number, use, options.status_variable, status);
        outcome = status;
        if (outcome == 0) hold();
        return outcome;
    }

    // Makes sure this thread's `request` (of the kind `Kind`) lets go of
    // its unit when the thread ends; a call costs a test once it has been
    // made.
    // Under mingw-w64, whose runtime cannot run a thread's destructors
    // safely (ThreadOwn), a thread that ends inside a request keeps its
    // unit held.
    template <class Kind>
    static void let_go_at_thread_end([[maybe_unused]] Request& request) {
#if !defined(_WIN32)
        struct AtThreadEnd {
            Request* request;
            ~AtThreadEnd() { request->let_go(); }
        };
        thread_local AtThreadEnd at_end{&request};
#endif
    }

    // Holds the unit (already taken) for a request that begins on it.
    int hold() {
        if (holding) return 0;
        if (hold_unit(*unit)) {
            holding = true;
            return 0;
        }
        return settle(Diagnostic::unit_in_use);
    }

    // The request is over: other threads may take the unit.
    void let_go() noexcept {
        if (holding) let_go_of_unit(*unit);
        holding = false;
    }

    // Ends the request: its unit let go, nothing of it left.
    void reset() noexcept {
        let_go();
        unit = nullptr;
        options = {};
        outcome = 0;
    }

    // The one settle step. The end of the file goes to the end-of-file
    // branch, or to the status variable, as -1; with a status variable any
    // other failure returns its number; otherwise the diagnostic is printed
    // and ends the run. `platform_error` is the system's error for a read
    // or write it refused.
    int settle(Diagnostic failure, int platform_error = 0) {
        let_go();
        if (failure == Diagnostic::end_of_file &&
            (options.end_of_file_branch || options.status_variable)) {
            outcome = -1;
        } else {
            outcome = fail(*unit, failure, options.status_variable, platform_error);
        }
        return outcome;
    }
    // The same for a read. A diagnostic that ends the run is told where:
    // a line before it names the file, the line and what was wrong there
    // (read_context), unless the system's own text says why.
    int settle_read(const ReadFailure& failure, int platform_error = 0) {
        const bool goes_to_caller =
            options.status_variable ||
            (failure.diagnostic == Diagnostic::end_of_file && options.end_of_file_branch);
        if (goes_to_caller || platform_error != 0) {
            settle(failure.diagnostic, platform_error);
            if (options.status_variable && outcome > 0 && platform_error == 0) {
                note_read_failure(*unit, failure);
            }
            return outcome;
        }
        outcome = fail(*unit, failure.diagnostic, false, 0, read_context(*unit, failure));
        return outcome;
    }

    // The unit's next line for the request, or the request settled: `text`
    // holds the line when 0 comes back.
    int take_line(std::string_view& text) {
        const Line line = unit->lines.next_line(&unit->input);
        switch (line.kind) {
            case Line::Kind::line:
                text = line.text;
                return 0;
            case Line::Kind::end_of_file:
                return settle_read(read_failure(Diagnostic::end_of_file));
            case Line::Kind::error:
                return settle_read(read_failure(Diagnostic::read_error), line.error);
        }
        return 0;
    }

    // Puts a finished line out on the unit. A refusal goes the way of every
    // failure (put_line settles it on the unit) and ends the request.
    int put_out(std::string_view text) {
        const int status = put_line(*unit, text, options.status_variable);
        if (status != 0) {
            let_go();
            outcome = status;
        }
        return status;
    }
};

}  // namespace textrecord::detail
