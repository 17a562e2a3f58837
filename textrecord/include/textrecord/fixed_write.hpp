// Fixed-field writing and the text field read: a request walks a layout
// with its values, each value descriptor renders its value into its
// columns, and the finished line goes out on the unit when the request
// ends. The renderers and the line writer also work without a unit
// (namespace detail), on a caller's buffer; the walk itself is the
// layout's own (layout.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
// branch or a status variable, as for a free-form read; with a status
// variable the diagnostic number of any other failure (39 for a refused
// read, a failed connection). Without either every failure ends the run.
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

// What a field holds: the ends of the values it writes without asterisks.
// An IntField of `width` columns holds -(10^(width-1) - 1) to 10^width - 1,
// within the 32-bit integers (a width of one leaves no room for a sign).
//   IntField(4) -> -999 to 9999; IntField(1) -> 0 to 9
struct IntFieldRange {
    std::int32_t lowest = 0;
    std::int32_t highest = 0;

    friend constexpr bool operator==(const IntFieldRange&, const IntFieldRange&) = default;
};

constexpr IntFieldRange int_field_range(int width) noexcept {
    constexpr std::int64_t int_lowest = -2147483647 - 1;
    constexpr std::int64_t int_highest = 2147483647;
    std::int64_t power = 1;  // 10^(width-1), held no higher than needed
    for (int k = 1; k < width && power <= int_highest; ++k) power *= 10;
    const std::int64_t lowest = -(power - 1);
    const std::int64_t highest = power > int_highest ? int_highest : power * 10 - 1;
    return {static_cast<std::int32_t>(lowest < int_lowest ? int_lowest : lowest),
            static_cast<std::int32_t>(highest > int_highest ? int_highest : highest)};
}

// The ends of what a FixedField of `width` columns and `decimals` decimals
// holds, as decimal text: the most negative and the most positive value it
// writes. With one column left of the point a negative value keeps only its
// sign there; with none, only negatives that round to zero fit, and the
// lower end is 0. Empty texts when the field has no room for its point.
//   FixedField(5,3) -> "-0.999" to "9.999"; FixedField(5,4) -> "0" to "0.9999"
//   FixedField(6,0) -> "-9999" to "99999"
struct FixedFieldRange {
    std::string lowest;
    std::string highest;

    friend bool operator==(const FixedFieldRange&, const FixedFieldRange&) = default;
};

FixedFieldRange fixed_field_range(int width, int decimals);

namespace detail {

// Renders `value` right-aligned into `field`: digits, minus sign, blanks
// on the left; asterisks across the field when it does not fit. Returns
// whether it fit.
[[nodiscard]] bool render_int(std::span<char> field, std::int32_t value) noexcept;

// Renders the exact binary value of `value` rounded to `decimals`
// decimals (halfway cases by `halfway`) into `field`, with the sign,
// leading-zero and overflow rules of a FixedField. Infinities and
// not-a-number values give asterisks. Returns whether the value fit, that
// is whether anything but asterisks was written.
//   0.125f, FixedField(5,2): " 0.13" away from zero, " 0.12" to even
//   9.9996f, FixedField(5,3): "*****", false
[[nodiscard]] bool render_fixed(std::span<char> field, int decimals, float value,
                                Halfway halfway) noexcept;

// Right-aligns `text` in `field`, or takes its first field.size()
// characters: text is cut, never refused, so there is nothing to report.
void render_text(std::span<char> field, std::string_view text) noexcept;

enum class Placement {
    placed,
    layout_ended,    // the line is complete: put it out, then begin_next_line()
    type_mismatch,   // diagnostic 61
    no_value_field,  // diagnostic 60
};

// A value written as asterisks: its place among the values of its line
// (from 0) and the field that could not hold it.
struct FieldOverflow {
    std::size_t value = 0;
    Element field;

    friend constexpr bool operator==(const FieldOverflow&, const FieldOverflow&) = default;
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

    // The first value of the current line that did not fit its field.
    std::optional<FieldOverflow> first_overflow() const noexcept { return first_overflow_; }

    // The line so far: as long as its highest column written.
    std::string_view line() const noexcept { return {line_->data(), highest_column_}; }

  private:
    // The next field, or why there is none.
    Placement find_field(Descriptor kind, const Element*& field) noexcept;
    // The `width` columns at the cursor, the line grown with blanks to hold them.
    std::span<char> columns(std::size_t width);
    // Moves past the value just rendered, noting whether it fit.
    void took(std::size_t width, bool fit) noexcept;

    Layout layout_;
    LayoutCursor cursor_;
    std::string* line_;
    std::size_t highest_column_ = 0;
    std::optional<FieldOverflow> first_overflow_;
    Halfway halfway_;
};

}  // namespace detail

}  // namespace textrecord
