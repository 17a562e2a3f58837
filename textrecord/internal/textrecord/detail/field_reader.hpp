// Inside the library: one fixed-field read over lines from any source, the
// walk of its layout and the fields it takes. The read request on a unit
// (fixed_read.hpp) and RecordReader::read_fixed run it, each giving it
// lines from its own source.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "textrecord/detail/read_failure.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"

namespace textrecord::detail {

class FieldReader {
  public:
    // What an item call returns when the layout has ended with values
    // left and starting over serves one: give the next line with
    // next_line(), then call the item again.
    static constexpr int needs_line = -2;

    // A read through `layout` by `profile`'s number rules, on `line`.
    FieldReader(Layout layout, const Profile& profile, std::string_view line) noexcept
        : layout_(layout),
          cursor_(layout),
          line_(line),
          strict_(profile.strict_numeric_tokens),
          negative_zero_(profile.negative_zero) {}

    // The walk starts over on `line` from the layout's restart point.
    void next_line(std::string_view line) noexcept {
        line_ = line;
        cursor_.start_over();
    }

    // A TextField: its characters exactly as they stand, blanks past the
    // end of the line.
    int item(std::span<char> text);
    // An IntField, a FixedField: the field's characters, blanks ignored,
    // read by the free-form number rules; a field without a point takes
    // the FixedField's decimals as implied decimals; blanks alone are 0.
    int item(std::int32_t& target);
    int item(float& target);
    int item(double& target);

    // The failure of the last item call that failed: the line, the column
    // of its field and the field's characters.
    const ReadFailure& failure() const noexcept { return failure_; }

  private:
    // The field for the next value, checked to be `kind`: 0, needs_line
    // or the failure.
    int next_field(Descriptor kind, const Element*& field);
    // The characters of a field `width` columns wide at the cursor.
    std::string_view columns(std::size_t width) const noexcept;
    template <class Target>
    int number(Target& target);
    int fail(Diagnostic diagnostic, std::string_view field = {}) noexcept;

    Layout layout_;
    LayoutCursor cursor_;
    std::string_view line_;
    bool strict_;
    bool negative_zero_;
    ReadFailure failure_;
};

}  // namespace textrecord::detail
