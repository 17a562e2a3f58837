// Field rendering: a value into the columns of its fixed field, and
// whether it fit. Without units or requests, so a program can check ahead
// of a write what the write would show.
//
//   render_int(4 columns, -12)                   -> " -12", true
//   render_fixed(5 columns, 2, 0.125f, to_even)  -> " 0.12", true
//   int_field_range(4)                           -> -999 to 9999
//   render_line(cellseries_profile, layout, 12, 0.125f) -> "  12   0.12"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "textrecord/export.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Renders `value` right-aligned into `field`: digits, minus sign, blanks
// on the left; asterisks across the field when it does not fit. Returns
// whether it fit.
[[nodiscard]] TEXTRECORD_API bool render_int(std::span<char> field, std::int32_t value) noexcept;

// Renders the exact binary value of `value` rounded to `decimals`
// decimals (halfway cases by `halfway`) into `field`, with the sign,
// leading-zero and overflow rules of a FixedField. Infinities and
// not-a-number values give asterisks. Returns whether the value fit, that
// is whether anything but asterisks was written.
//   0.125f, FixedField(5,2): " 0.13" away from zero, " 0.12" to even
//   9.9996f, FixedField(5,3): "*****", false
[[nodiscard]] TEXTRECORD_API bool render_fixed(std::span<char> field, int decimals, float value,
                                               Halfway halfway) noexcept;

// The same for a double: its exact binary value rounded to `decimals`
// decimals, halfway cases by `halfway`.
//   0.125, FixedField(5,2): " 0.13" away from zero, " 0.12" to even
//   0.1 (just above a tenth), FixedField(20,18): "0.100000000000000006"
//   1e300, FixedField(6,0): "******", false
[[nodiscard]] TEXTRECORD_API bool render_fixed(std::span<char> field, int decimals, double value,
                                               Halfway halfway) noexcept;

// Right-aligns `text` in `field`, or takes its first field.size()
// characters: text is cut, never refused, so there is nothing to report.
TEXTRECORD_API void render_text(std::span<char> field, std::string_view text) noexcept;

// What a field holds: the ends of the values it writes without asterisks.
// An IntField of `width` columns holds -(10^(width-1) - 1) to 10^width - 1,
// within the 32-bit integers (a width of one leaves no room for a sign).
//   IntField(4) -> -999 to 9999; IntField(1) -> 0 to 9
struct IntFieldRange {
    std::int32_t lowest = 0;   // the most negative value written
    std::int32_t highest = 0;  // the most positive value written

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
    std::string lowest;   // the most negative value written
    std::string highest;  // the most positive value written

    friend bool operator==(const FixedFieldRange&, const FixedFieldRange&) = default;
};

// The range of FixedField(width, decimals).
TEXTRECORD_API FixedFieldRange fixed_field_range(int width, int decimals);

// A value for a line checked without a unit: what a fixed_write_item call
// would take.
using FieldValue = std::variant<std::int32_t, float, double, std::string_view>;

// A value written as asterisks: its place among the values (from 0) and the
// field that could not hold it.
struct FieldOverflow {
    std::size_t value = 0;  // its place among the values, from 0
    Element field;          // the field that could not hold it

    friend constexpr bool operator==(const FieldOverflow&, const FieldOverflow&) = default;
};

// What a write request of `values` through a layout would meet: the first
// value its field shows as asterisks, and the diagnostic number the request
// would fail with (61 for a value its field does not take, 60 for a value
// with no field to go to), 0 when it would write every value.
struct LineFit {
    std::optional<FieldOverflow> first_overflow;  // the first value written as asterisks
    int status = 0;                               // 0, 60 or 61

    friend constexpr bool operator==(const LineFit&, const LineFit&) = default;
};

// Renders `values` through `layout` as a write request would (reals
// rounded by `halfway`, a layout that ends starting over on a new line) and
// says what did not fit, writing nothing anywhere. The check stops at a
// failure; an overflow before it is still reported.
//   IntField(4), Skip(1), IntField(4) with {12, 12345} -> {{1, IntField(4)}, 0}
//   the same layout with {12, 2.5f}                     -> {nullopt, 61}
[[nodiscard]] TEXTRECORD_API LineFit fit_line(Layout layout, std::span<const FieldValue> values,
                                              Halfway halfway);

// The line that a write request of `values` through `layout` would put
// out, without its line terminator and without a unit: the same fields,
// the same rules and the same code as fixed_write_item, reals rounded by
// the profile's halfway rule. Values that run past the end of the layout
// start a new line as a write request does; the lines are then joined by
// CR LF, none after the last. A value its field does not take (61), or
// one no field can be reached for (60), is a fault of the program, not of
// data: it throws std::invalid_argument naming the diagnostic. fit_line
// says ahead of time whether a line would meet one.
//   render_line(cellseries_profile, make_layout(IntField(4), Skip(1), FixedField(6, 2)),
//               12, 0.125f) -> "  12   0.12"; in flipstd_profile "  12   0.13"
TEXTRECORD_API std::string render_line(const Profile& profile, Layout layout,
                                       std::span<const FieldValue> values);

// The same for values given one by one.
template <class... Values>
std::string render_line(const Profile& profile, Layout layout, const Values&... values) {
    const std::array<FieldValue, sizeof...(Values)> all{FieldValue(values)...};
    return render_line(profile, layout, std::span<const FieldValue>(all));
}

// The same in the profile last taken by start_run or use_profile.
template <class... Values>
std::string render_line(Layout layout, const Values&... values) {
    return render_line(active_profile(), layout, values...);
}

}  // namespace textrecord
