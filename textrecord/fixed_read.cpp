// Fixed-field reading: the walk of a layout over input lines, and the read
// request over a unit.
#include "textrecord/fixed_read.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <string_view>
#include <type_traits>

#include "textrecord/detail/decimal_rules.hpp"
#include "textrecord/detail/field_reader.hpp"
#include "textrecord/detail/request.hpp"

namespace textrecord {

namespace detail {

// Records the failure with its place in the line and returns its number. Columns count from 1, so
// column 7 is offset 6. The offset stops at the line's size because the cursor can stand beyond a
// short line.
int FieldReader::fail(Diagnostic diagnostic, std::string_view field) noexcept {
    failure_ = read_failure(diagnostic, line_, std::min(cursor_.column() - 1, line_.size()));
    failure_.field = field;
    return number_of(diagnostic);
}

// Gives 0 with field set, needs_line when the layout has run out, or the number of a recorded
// failure.
int FieldReader::next_field(Descriptor kind, const Element*& field) {
    field = cursor_.next_field();
    if (field == nullptr) {
        // Out of layout with values left: the walk starts over on the next line.
        if (!layout_.restart_reaches_field()) return fail(Diagnostic::format_loop);
        // This is no failure: read_item takes another line and calls item again for the same
        // target. The check above keeps that from using up line after line without meeting a
        // field.
        return needs_line;
    }
    if (field->kind != kind) return fail(Diagnostic::type_mismatch);
    return 0;
}

// A short line gives fewer characters than width, or none. With 5 characters, column 4 and width
// 10 give the last 2, and column 9 gives an empty view. Without the clamp, substr would throw for
// a start beyond the end, and here that would terminate the program.
std::string_view FieldReader::columns(std::size_t width) const noexcept {
    const std::size_t start = std::min(cursor_.column() - 1, line_.size());
    return line_.substr(start, width);
}

int FieldReader::item(std::span<char> text) {
    const Element* field = nullptr;
    if (const int status = next_field(Descriptor::text_field, field); status != 0) return status;
    // A field without a width of its own takes as many columns as the target has characters.
    const std::size_t width =
        field->width == declared_length ? text.size() : static_cast<std::size_t>(field->width);
    const std::string_view characters = columns(width);
    // The leading characters are kept: width 5 into 3 characters stores the first 3, and width 3
    // into 5 stores 3 and then 2 blanks.
    const std::size_t taken = std::min(characters.size(), text.size());
    std::copy_n(characters.data(), taken, text.data());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(taken), text.end(), ' ');
    // The cursor moves by the full width even when the line or the target was shorter, so later
    // fields keep their columns.
    cursor_.take_value(width);
    return 0;
}

// The target type picks both the field kind it accepts and the conversion. The target is written
// only after the conversion succeeds.
template <class Target>
int FieldReader::number(Target& target) {
    constexpr bool integer_target = std::is_same_v<Target, std::int32_t>;
    const Element* field = nullptr;
    const Descriptor kind = integer_target ? Descriptor::int_field : Descriptor::fixed_field;
    if (const int status = next_field(kind, field); status != 0) return status;
    const auto width = static_cast<std::size_t>(field->width);
    const std::string_view characters = columns(width);
    Checked<Target> value;
    if constexpr (integer_target) {
        value = field_integer_value(characters, strict_);
    } else if constexpr (std::is_same_v<Target, float>) {
        value = field_real_value(characters, field->decimals, strict_, negative_zero_);
    } else {
        value = field_double_value(characters, field->decimals, strict_, negative_zero_);
    }
    if (value.failed()) {
        // The field as it stands, without the blanks around it.
        const std::size_t first = characters.find_first_not_of(" \t");
        const std::size_t last = characters.find_last_not_of(" \t");
        const int status = fail(value.failure, characters.substr(first, last - first + 1));
        // Set after fail, which replaces the whole of failure_.
        failure_.integer_target = integer_target;
        return status;
    }
    target = value.value;
    // Moved only now, so that a failure above is reported at the column where the field begins.
    cursor_.take_value(width);
    return 0;
}

int FieldReader::item(std::int32_t& target) {
    return number(target);
}
int FieldReader::item(float& target) {
    return number(target);
}
int FieldReader::item(double& target) {
    return number(target);
}

}  // namespace detail

namespace {

// The fixed-field read in progress: each thread makes one at a time.
struct ReadRequest {
    detail::Request request;
    // Empty until begin_fixed_read has a first line to give it.
    std::optional<detail::FieldReader> reader;
};

// Nothing to destroy when a thread ends (see ThreadOwn).
static_assert(std::is_trivially_destructible_v<ReadRequest>);
constinit thread_local ReadRequest current;

template <class Target>
int read_item(Target& target) {
    detail::Request& request = current.request;
    // Once the request is over, further items return its outcome and leave their targets alone.
    if (request.over()) return request.outcome;
    assert(current.reader && "fixed_read_item outside a read request");
    // Covers builds where the assert is compiled out.
    if (!current.reader) return request.outcome;
    for (;;) {
        const int status = current.reader->item(target);
        if (status == 0) return 0;
        if (status != detail::FieldReader::needs_line) {
            return request.settle_read(current.reader->failure());
        }
        std::string_view line;
        // With no line to go on with, the item ends here and its target keeps its old value.
        if (const int taken = request.take_line(line); taken != 0) return taken;
        current.reader->next_line(line);
    }
}

}  // namespace

int begin_fixed_read(UnitNumber unit, Layout layout, RequestOptions options) {
    // Dropped first, so that no reader of an earlier request remains if a step below returns
    // early.
    current.reader.reset();
    detail::Request::let_go_at_thread_end<ReadRequest>(current.request);
    if (const int status = current.request.begin(unit, options, detail::Use::read); status != 0) {
        return status;
    }
    // The reader starts on a line, so the first one is taken here and a failure to get it is
    // returned by this call, before any item.
    std::string_view line;
    if (const int status = current.request.take_line(line); status != 0) return status;
    current.reader.emplace(layout, active_profile(), line);
    return 0;
}

int fixed_read_item(std::span<char> text) {
    return read_item(text);
}
int fixed_read_item(std::int32_t& target) {
    return read_item(target);
}
int fixed_read_item(float& target) {
    return read_item(target);
}
int fixed_read_item(double& target) {
    return read_item(target);
}

int end_fixed_read() {
    // Copied before the request is reset.
    const int outcome = current.request.outcome;
    current.request.reset();
    current.reader.reset();
    return outcome;
}

}  // namespace textrecord
