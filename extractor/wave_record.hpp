// The records of cellseries: the one-line wave record appended to
// oneline.dat, the file-name layout of the dialogue, the layout of the
// program's own console lines, and the two conversions of a copied record
// (time stamp into month, day and hour; wave direction into the one-line
// model's convention).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textrecord/layout.hpp"

namespace cellseries {

using textrecord::FixedField;
using textrecord::Group;
using textrecord::IntField;
using textrecord::Skip;
using textrecord::TextField;

// One line of oneline.dat: 0, year, month, day, hour, height, period twice,
// converted direction, 99.0 and 999.0. The last two FixedField(6,0) are
// never reached by the eleven values, so the line ends in column 53.
inline constexpr auto one_line_layout = textrecord::make_layout(
    Skip(1), IntField(3), Skip(1), Group(4)(IntField(2), Skip(1)), FixedField(6, 2),
    textrecord::repeat(2, FixedField(6, 1)), FixedField(6, 0), FixedField(6, 1),
    textrecord::repeat(3, FixedField(6, 0)));

// The values one fixed-field write passes through one_line_layout.
inline constexpr std::size_t one_line_values = 11;

// Where each value of a one-line wave record stands on its line, worked out
// from one_line_layout itself: a program that keeps the lines for a file
// itself renders each field in its place, with the library's field
// rendering, and gets the bytes a fixed-field write would put out.
struct FieldPlace {
    std::size_t start = 0;  // the first column, from 0
    std::size_t width = 0;
    int decimals = 0;
    bool real = false;  // a FixedField, else an IntField
};

inline constexpr auto one_line_places = [] {
    std::array<FieldPlace, one_line_values> places{};
    for (std::size_t k = 0; k < one_line_values; ++k) {
        const textrecord::Element field = *textrecord::value_field(one_line_layout, k);
        const auto end = static_cast<std::size_t>(textrecord::line_columns(one_line_layout, k + 1));
        const auto width = static_cast<std::size_t>(field.width);
        places[k] = {end - width, width, field.decimals,
                     field.kind == textrecord::Descriptor::fixed_field};
    }
    return places;
}();
inline constexpr auto one_line_columns =
    static_cast<std::size_t>(textrecord::line_columns(one_line_layout, one_line_values));

// The answer to the file-name prompt: the first 80 characters of the line
// as they stand, blanks and commas included.
inline constexpr std::size_t file_name_length = 80;
inline constexpr auto file_name_layout = textrecord::make_layout(TextField(file_name_length));

// The line a full record makes, and how far a longer one would reach.
static_assert(textrecord::line_columns(one_line_layout, one_line_values) == 53);
static_assert(textrecord::line_columns(one_line_layout, 13) == 65);
static_assert(textrecord::line_columns(one_line_layout, 14) == -1);
static_assert(textrecord::line_columns(file_name_layout, 1) == 80);
static_assert(one_line_places[0].start == 1 && one_line_places[0].width == 3);
static_assert(one_line_places[4].start == 14 && !one_line_places[4].real);
static_assert(one_line_places[5].start == 17 && one_line_places[5].decimals == 2);
static_assert(one_line_places[10].start == 47 && one_line_places[10].real);

// A line of the program's own on the console: a blank, then the text as
// long as it is.
inline constexpr auto notice_layout = textrecord::make_layout(Skip(1), TextField());
static_assert(textrecord::line_columns(notice_layout, 1) == 1);

// Month, day and hour of a time stamp: its last six decimal digits, MMDDHH.
struct StampParts {
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;

    friend constexpr bool operator==(const StampParts&, const StampParts&) = default;
};

// Splits a stamp with division that truncates toward zero, so the digits
// before the sixth from the right (the year) drop out, no range is tested,
// and a negative stamp gives its parts negated.
//   10010203 -> {1, 2, 3}; 5 -> {0, 0, 5}; -1234567 -> {-23, -45, -67}
constexpr StampParts split_stamp(std::int32_t stamp) noexcept {
    const std::int32_t hour = stamp % 100;
    const std::int32_t day = (stamp % 10000 - hour) / 100;
    const std::int32_t month = (stamp % 1000000 - hour - 100 * day) / 10000;
    return {month, day, hour};
}

// Folds a direction once towards -90..90: above 90 it loses 180, then
// below -90 it gains 180. Exactly 90 and -90 stay; a direction outside
// -270..270 stays outside (300 -> 120).
constexpr float fold_direction(float direction) noexcept {
    if (direction > 90.0f) direction = direction - 180.0f;
    if (direction < -90.0f) direction = direction + 180.0f;
    return direction;
}

// The one-line model's direction of a folded direction on a grid of the
// given orientation: 270 - direction + orientation, with 270 - direction
// kept in double so that the sum is rounded to single precision once, then
// brought once towards 0..360. Exactly 360 and 0 stay.
//   (45, 248) -> 113; (0, 90) -> 360; (90, 248) -> 68
constexpr float convert_direction(float folded, float orientation) noexcept {
    float converted = static_cast<float>((270.0 - static_cast<double>(folded)) +
                                         static_cast<double>(orientation));
    if (converted > 360.0f) converted = converted - 360.0f;
    if (converted < 0.0f) converted = converted + 360.0f;
    return converted;
}

static_assert(split_stamp(10010203) == StampParts{1, 2, 3});
static_assert(split_stamp(123456789) == StampParts{45, 67, 89});
static_assert(split_stamp(-1234567) == StampParts{-23, -45, -67});
static_assert(fold_direction(90.5f) == -89.5f && fold_direction(-90.0f) == -90.0f);
static_assert(convert_direction(fold_direction(45.0f), 248.0f) == 113.0f);

}  // namespace cellseries
