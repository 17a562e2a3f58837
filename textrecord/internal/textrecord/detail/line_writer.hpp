// Inside the library: one fixed-field line built from a layout and values
// in a caller's buffer, with no unit. The write request (fixed_write.hpp)
// puts its lines out through it, and fit_line (field.hpp) checks values
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textrecord/field.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"

namespace textrecord::detail {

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
    [[nodiscard]] Placement put(double value);
    [[nodiscard]] Placement put(std::string_view text);

    // After Placement::layout_ended: an empty line, the walk at the restart point.
    void begin_next_line();

    // The first value of the current line that did not fit its field, its
    // place counted among the values of this line.
    std::optional<FieldOverflow> first_overflow() const noexcept { return first_overflow_; }

    // The line so far: as long as its highest column written.
    std::string_view line() const noexcept { return {line_->data(), highest_column_}; }

  private:
    // The next field, or why there is none.
    Placement find_field(Descriptor kind, const Element*& field) noexcept;
    // The `width` columns at the cursor, the line grown with blanks to hold them.
    std::span<char> columns(std::size_t width);
    // Lengthens the line with blanks to `end` columns.
    void grow(std::size_t end);
    // Moves past the value just rendered, noting whether it fit.
    void took(std::size_t width, bool fit) noexcept;
    // A single or a double in the next FixedField, by its exact value.
    template <class Real>
    Placement put_real(Real value);

    LayoutCursor cursor_;
    std::string* line_;
    // What the writer keeps of its layout beside the walk: the columns a
    // new line is blanked for, and whether starting over can serve a value.
    std::size_t line_columns_;
    bool restart_reaches_field_;
    std::size_t highest_column_ = 0;
    std::optional<FieldOverflow> first_overflow_;
    Halfway halfway_;
};

}  // namespace textrecord::detail
