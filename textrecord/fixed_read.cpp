// Fixed-field reading of text: the read request over a unit.
#include "textrecord/fixed_read.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string_view>

#include "request.hpp"

namespace textrecord {

namespace {

// The fixed-field read in progress: the programs make one at a time.
struct ReadRequest {
    detail::Request request;
    std::optional<Layout> layout;
    // Stays empty until begin_fixed_read succeeds, so an item call after a failed begin returns
    // the stored outcome instead of reading.
    std::optional<detail::LayoutCursor> cursor;
    std::string_view input_line;
};

ReadRequest current;

}  // namespace

int begin_fixed_read(UnitNumber unit, Layout layout, RequestOptions options) {
    // Drops whatever an earlier request left, so a failed begin leaves no layout or cursor behind.
    current = ReadRequest{};
    if (const int status = current.request.begin(unit, options, detail::Use::read); status != 0) {
        return status;
    }
    current.layout.emplace(layout);
    current.cursor.emplace(layout);
    return current.request.take_line(current.input_line);
}

int fixed_read_item(std::span<char> text) {
    assert(current.cursor && "fixed_read_item outside a read request");
    detail::Request& request = current.request;
    if (request.over() || !current.cursor) return request.outcome;
    detail::LayoutCursor& cursor = *current.cursor;
    const Element* field = cursor.next_field();
    if (field == nullptr) {
        // Out of layout with values left: the walk starts over on the next line.
        if (!current.layout->restart_reaches_field()) {
            return request.settle_read(detail::read_failure(
                Diagnostic::format_loop, current.input_line, current.input_line.size()));
        }
        if (const int status = request.take_line(current.input_line); status != 0) return status;
        cursor.start_over();
        field = cursor.next_field();
    }
    if (field->kind != Descriptor::text_field) {
        return request.settle_read(detail::read_failure(Diagnostic::type_mismatch,
                                                        current.input_line, cursor.column() - 1));
    }
    // A field without a width of its own takes the length of the caller's text.
    const std::size_t width =
        field->width == declared_length ? text.size() : static_cast<std::size_t>(field->width);
    const std::string_view line = current.input_line;
    // Columns count from 1. The clamp keeps substr from throwing when the field starts past the
    // line's end: at column 8 of a 5-character line, start is min(7, 5) = 5, characters is empty
    // and the text becomes all blanks.
    const std::size_t start = std::min(cursor.column() - 1, line.size());
    const std::string_view characters = line.substr(start, width);
    const std::size_t taken = std::min(characters.size(), text.size());
    std::copy_n(characters.data(), taken, text.data());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(taken), text.end(), ' ');
    // The cursor is given the full field width, not the number of characters copied, so a short
    // line does not shift the fields after it.
    cursor.take_value(width);
    return 0;
}

int end_fixed_read() {
    // Copied out first, because the reset below clears it.
    const int outcome = current.request.outcome;
    current = ReadRequest{};
    return outcome;
}

}  // namespace textrecord
