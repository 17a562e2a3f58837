// Fixed-field writing: the write request over a unit.
#include "textrecord/fixed_write.hpp"

#include <cassert>
#include <optional>
#include <type_traits>

#include "textrecord/detail/line_writer.hpp"
#include "textrecord/detail/request.hpp"

namespace textrecord {

namespace {

// The fixed-field write in progress: each thread makes one at a time.
struct WriteRequest {
    detail::Request request;
    // Holds a value only after begin_fixed_write has succeeded, which write_item and
    // end_fixed_write both test.
    std::optional<detail::LineWriter> writer;
};

// Nothing to destroy when a thread ends (see ThreadOwn).
static_assert(std::is_trivially_destructible_v<WriteRequest>);
constinit thread_local WriteRequest current;

// Offers the value to the layout until it is placed or the request fails. If the layout has two
// value fields and restarts at the first, the third value finds it ended, puts out line one and
// goes onto line two.
template <class Value>
int write_item(Value value) {
    assert(current.writer && "fixed_write_item outside a write request");
    detail::Request& request = current.request;
    if (request.over() || !current.writer) return request.outcome;
    for (;;) {
        switch (current.writer->put(value)) {
            case detail::Placement::placed:
                return 0;
            case detail::Placement::layout_ended:
                if (const int status = request.put_out(current.writer->line()); status != 0) {
                    return status;
                }
                // The break leaves only the switch, so the loop offers the same value again on the
                // new line.
                current.writer->begin_next_line();
                break;
            case detail::Placement::type_mismatch:
                return request.settle(Diagnostic::type_mismatch);
            // Ends the loop where no further line could ever take the value.
            case detail::Placement::no_value_field:
                return request.settle(Diagnostic::format_loop);
        }
    }
}

}  // namespace

int begin_fixed_write(UnitNumber unit, Layout layout, RequestOptions options) {
    // Cleared first, so that a failed begin leaves no earlier writer in place.
    current.writer.reset();
    detail::Request::let_go_at_thread_end<WriteRequest>(current.request);
    if (const int status = current.request.begin(unit, options, detail::Use::write); status != 0) {
        return status;
    }
    // Must follow a successful begin, as it uses the request's unit.
    current.writer.emplace(layout, detail::line_being_built(*current.request.unit),
                           active_profile().halfway);
    return 0;
}

int fixed_write_item(std::int32_t value) {
    return write_item(value);
}
int fixed_write_item(float value) {
    return write_item(value);
}
int fixed_write_item(double value) {
    return write_item(value);
}
int fixed_write_item(std::string_view text) {
    return write_item(text);
}

int end_fixed_write() {
    int outcome = current.request.outcome;
    // The last line goes out only here, since write_item puts a line out just when a further value
    // needs the next one. A request without items therefore still writes one line, and a failed
    // one writes nothing more.
    if (outcome == 0 && current.writer) outcome = current.request.put_out(current.writer->line());
    current.request.reset();
    current.writer.reset();
    return outcome;
}

}  // namespace textrecord
