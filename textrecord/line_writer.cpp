// The fixed-field line builder: each value put into the columns of its
// field as the layout's walk reaches it, on a line blanked ahead.
#include "textrecord/detail/line_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textrecord/detail/inlining.hpp"
#include "textrecord/field.hpp"

namespace textrecord::detail {

// Builds one output line in a string the caller owns, which must outlive the writer because only
// its address is kept. Each put asks the cursor for the next value field, checks its kind, renders
// into that field's columns and then reports the width to the cursor. A result other than placed
// leaves the text unchanged. The first value that does not fit is remembered and later ones do not
// replace it, until begin_next_line blanks the line and starts the layout over.
LineWriter::LineWriter(Layout layout, std::string& line, Halfway halfway)
    : cursor_(layout),
      line_(&line),
      line_columns_(layout.columns()),
      restart_reaches_field_(layout.restart_reaches_field()),
      halfway_(halfway) {
    line.assign(line_columns_, ' ');
}

// With no field left, the answer tells whether starting the layout over would reach one:
// layout_ended if so, no_value_field if not.
inline Placement LineWriter::find_field(Descriptor kind, const Element*& field) noexcept {
    field = cursor_.next_field();
    if (field == nullptr) {
        return restart_reaches_field_ ? Placement::layout_ended : Placement::no_value_field;
    }
    return field->kind == kind ? Placement::placed : Placement::type_mismatch;
}

// Only a field past the columns blanked ahead grows the line: one after a
// text as wide as its value. Kept out of the field's path.
TEXTRECORD_NOINLINE void LineWriter::grow(std::size_t end) {
    line_->resize(end, ' ');
}

// Cursor columns count from 1: column 11 with width 5 gives bytes 10 to 14 and a highest column of
// 15. The span points into the string, so a later growth may invalidate it.
inline std::span<char> LineWriter::columns(std::size_t width) {
    const std::size_t start = cursor_.column() - 1;
    const std::size_t end = start + width;
    if (line_->size() < end) [[unlikely]] {
        grow(end);
    }
    highest_column_ = std::max(highest_column_, end);
    return {line_->data() + start, width};
}

inline void LineWriter::took(std::size_t width, bool fit) noexcept {
    // Recorded before take_value moves the cursor, so the index and field are those of the value
    // that did not fit.
    if (!fit && !first_overflow_) [[unlikely]] {
        first_overflow_ =
            FieldOverflow{static_cast<std::size_t>(cursor_.values_taken()), cursor_.field()};
    }
    cursor_.take_value(width);
}

Placement LineWriter::put(std::int32_t value) {
    const Element* field = nullptr;
    const Placement found = find_field(Descriptor::int_field, field);
    if (found != Placement::placed) return found;
    const auto width = static_cast<std::size_t>(field->width);
    // The argument is rendered before took runs, so columns still sees the start of this field.
    took(width, render_int(columns(width), value));
    return Placement::placed;
}

template <class Real>
Placement LineWriter::put_real(Real value) {
    const Element* field = nullptr;
    const Placement found = find_field(Descriptor::fixed_field, field);
    if (found != Placement::placed) return found;
    const auto width = static_cast<std::size_t>(field->width);
    took(width, render_fixed(columns(width), field->decimals, value, halfway_));
    return Placement::placed;
}

Placement LineWriter::put(float value) {
    return put_real(value);
}

Placement LineWriter::put(double value) {
    return put_real(value);
}

Placement LineWriter::put(std::string_view text) {
    const Element* field = nullptr;
    const Placement found = find_field(Descriptor::text_field, field);
    if (found != Placement::placed) return found;
    const std::size_t width =
        field->width == declared_length ? text.size() : static_cast<std::size_t>(field->width);
    render_text(columns(width), text);
    // Text is never recorded as an overflow, whatever its length against the field.
    took(width, true);
    return Placement::placed;
}

void LineWriter::begin_next_line() {
    line_->assign(line_columns_, ' ');
    highest_column_ = 0;
    first_overflow_.reset();
    cursor_.start_over();
}

}  // namespace textrecord::detail
