// Fixed-field writing and the text field read: a request walks a layout
// with its values, each value descriptor renders its value into its
// columns, and the finished line goes out on the unit when the request
// ends. The walk and the renderers also work without a unit (namespace
// detail), on a caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a write request of one line on `unit` through `layout`,
// connecting the unit by default when the program has not. Returns 0, or
// with a status variable the diagnostic number of a failed connection
// (the request then writes nothing).
int begin_fixed_write(UnitNumber unit, Layout layout, RequestOptions options = {});

// Gives the next value to the next value descriptor of the layout.
// Returns 0. An integer meeting a FixedField, a real meeting an IntField,
// or text meeting a number field is diagnostic 61; a layout that ends
// while values remain puts the line so far out and starts over on a new
// line (diagnostic 60 when no value descriptor can be reached that way).
// With a status variable the number is returned and the request stops.
int fixed_write_item(std::int32_t value);
int fixed_write_item(float value);
// Text: right-aligned in its field, or cut to the field's first columns.
int fixed_write_item(std::string_view text);

// Ends the write request: the line, as long as its highest column
// written, goes out with CR LF. Returns 0, the request's failure number,
// or with a status variable the number of a refused write (38, 47).
//   IntField(4), Skip(1), IntField(4), Skip(1) with 12 and -3 -> "  12   -3\r\n"
int end_fixed_write();

// Begins a read request on `unit` through `layout` and takes the unit's
// next line. Returns 0; -1 at the end of the file with an end-of-file
// branch; with a status variable the diagnostic number (24 at the end of
// the file without a branch, 39 for a refused read, a failed connection).
// Without either every failure ends the run.
int begin_fixed_read(UnitNumber unit, Layout layout, RequestOptions options = {});

// Fills `text` from the next TextField: the field's characters exactly as
// they stand, blanks past the end of the line; a field narrower than the
// variable leaves blanks after it, a wider one gives its first characters.
// Returns 0, the begin call's result after a failed begin, or 60/61 as
// for fixed_write_item.
//   "selhts.out" through TextField(80) -> "selhts.out" and 70 blanks
int fixed_read_item(std::span<char> text);

// Ends the read request; the rest of the line is not read. Returns 0 or
// the request's failure.
int end_fixed_read();

namespace detail {

// Renders `value` right-aligned into `field`: digits, minus sign, blanks
// on the left; asterisks across the field when it does not fit.
void render_int(std::span<char> field, std::int32_t value) noexcept;

// Renders the exact binary value of `value` rounded to `decimals`
// decimals (halfway cases by `halfway`) into `field`, with the sign,
// leading-zero and overflow rules of a FixedField. Infinities and
// not-a-number values give asterisks.
//   0.125f, FixedField(5,2): " 0.13" away from zero, " 0.12" to even
void render_fixed(std::span<char> field, int decimals, float value, Halfway halfway) noexcept;

// Right-aligns `text` in `field`, or takes its first field.size() characters.
void render_text(std::span<char> field, std::string_view text) noexcept;

// A position in a layout: the walk over skips, groups and repeat counts.
class LayoutCursor {
  public:
    explicit LayoutCursor(Layout layout) noexcept : layout_(layout) {}

    // The value descriptor that serves the next value, carrying out the
    // skips and group ends on the way; nullptr at the end of the layout.
    const Element* next_field() noexcept;
    // The first column of that field (1 for the first column).
    std::size_t column() const noexcept { return column_; }
    // Moves past one value of the current field, `width` columns wide.
    void take_value(std::size_t width) noexcept;
    // Starts over on a new line from the layout's restart point.
    void start_over() noexcept;
    Layout layout() const noexcept { return layout_; }

  private:
    Layout layout_;
    std::size_t position_ = 0;
    std::size_t column_ = 1;
    int repeat_left_ = 0;  // values left for the field at position_, 0: not begun
    int depth_ = 0;
    std::array<int, max_group_depth> passes_left_{};
};

enum class Placement {
    placed,
    layout_ended,    // the line is complete: put it out, then begin_next_line()
    type_mismatch,   // diagnostic 61
    no_value_field,  // diagnostic 60
};

// Builds one line from a layout and values in a caller's buffer, with no
// unit and no allocation once the buffer has grown to the line.
class LineWriter {
  public:
    // Starts an empty line in `line`, blanked ahead for the layout's columns.
    LineWriter(Layout layout, std::string& line, Halfway halfway);

    [[nodiscard]] Placement put(std::int32_t value);
    [[nodiscard]] Placement put(float value);
    [[nodiscard]] Placement put(std::string_view text);

    // After Placement::layout_ended: an empty line, the walk at the restart point.
    void begin_next_line();

    // The line so far: as long as its highest column written.
    std::string_view line() const noexcept { return {line_->data(), highest_column_}; }

  private:
    // The next field, or why there is none.
    Placement find_field(Descriptor kind, const Element*& field) noexcept;
    // The `width` columns at the cursor, the line grown with blanks to hold them.
    std::span<char> columns(std::size_t width);

    LayoutCursor cursor_;
    std::string* line_;
    std::size_t highest_column_ = 0;
    Halfway halfway_;
};

}  // namespace detail

}  // namespace textrecord
