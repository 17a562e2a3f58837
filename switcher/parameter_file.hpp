// The model's standard parameter file std.dat as flipstd sees it: a header
// record of fifteen values and a list of pairs, read in free form and
// written back in the fixed fields below.
#pragma once

#include <array>
#include <cassert>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "textrecord/field.hpp"
#include "textrecord/layout.hpp"

namespace flipstd {

using textrecord::Descriptor;
using textrecord::Element;
using textrecord::FieldValue;
using textrecord::fit_line;
using textrecord::fixed_field_range;
using textrecord::FixedField;
using textrecord::FixedFieldRange;
using textrecord::Halfway;
using textrecord::int_field_range;
using textrecord::IntField;
using textrecord::IntFieldRange;
using textrecord::line_columns;
using textrecord::LineFit;
using textrecord::make_layout;
using textrecord::Skip;
using textrecord::value_field;

// The place of the pair count among the values of the header line (from 0).
inline constexpr std::size_t pair_count_value = 4;

struct HeaderRecord {
    // Integers 1 to 10; the fifth is the pair count.
    std::array<std::int32_t, 10> integers{};
    std::array<float, 4> reals{};
    // Picks the model's wave breaking formula.
    std::int32_t breaking_selector = 0;

    std::int32_t pair_count() const noexcept { return integers[pair_count_value]; }
};

// Calls `visit` with each value of the header line in the order the line
// holds them: the ten integers, the four reals, the breaking selector. The
// header is read, written and checked in this one order; a header that is
// not const hands its values over to be filled.
template <class Header, class Visit>
requires std::same_as<std::remove_const_t<Header>, HeaderRecord>
void for_each_header_value(Header& header, Visit&& visit) {
    for (auto& value : header.integers) visit(value);
    for (auto& value : header.reals) visit(value);
    visit(header.breaking_selector);
}

// What flipstd holds of std.dat while it runs. The pair tables grow with
// the pairs read, so no pair count that the header line can hold is
// refused for lack of room; a pair never reached is 0.
struct ParameterFile {
    HeaderRecord header;
    std::vector<std::int32_t> first_values;
    std::vector<std::int32_t> second_values;
    // The end of the file came before the last pair value.
    bool pairs_cut_short = false;

    std::int32_t first_value(std::int32_t pair) const noexcept { return entry(first_values, pair); }
    std::int32_t second_value(std::int32_t pair) const noexcept {
        return entry(second_values, pair);
    }

  private:
    static std::int32_t entry(const std::vector<std::int32_t>& table, std::int32_t pair) noexcept {
        auto at = static_cast<std::size_t>(pair - 1);
        return pair >= 1 && at < table.size() ? table[at] : 0;
    }
};

// One header line of 62 columns, and the names its values go by in a
// refusal, one for each value the line holds.
inline constexpr auto header_layout = make_layout(
    IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(4), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(1), Skip(2), IntField(1), Skip(2), FixedField(5, 3), Skip(2), FixedField(5, 4),
    Skip(2), FixedField(5, 4), Skip(2), FixedField(5, 4), Skip(2), IntField(1));
inline constexpr std::array<std::string_view, 15> header_value_names = {
    "header integer 1", "header integer 2",  "header integer 3",     "header integer 4",
    "the pair count",   "header integer 6",  "header integer 7",     "header integer 8",
    "header integer 9", "header integer 10", "header real 1",        "header real 2",
    "header real 3",    "header real 4",     "the breaking selector"};

// One pair line of 9 columns; the closing skip lengthens no line. In a
// refusal a value's name follows "pair <number> ".
inline constexpr auto pair_layout = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));
inline constexpr std::array<std::string_view, 2> pair_value_names = {"first value", "second value"};

static_assert(line_columns(header_layout, header_value_names.size()) == 62);
static_assert(line_columns(pair_layout, pair_value_names.size()) == 9);
// Every value of a line has a name, and no name is left over.
static_assert(line_columns(header_layout, header_value_names.size() + 1) == -1);
static_assert(line_columns(pair_layout, pair_value_names.size() + 1) == -1);
static_assert(header_value_names[pair_count_value] == "the pair count");

// The most pairs the header line can announce: the top of the pair count's
// field.
inline constexpr std::int32_t max_pair_count =
    int_field_range(value_field(header_layout, pair_count_value).value().width).highest;
static_assert(value_field(header_layout, pair_count_value)->kind == Descriptor::int_field);

// The breaking formula one step on: 0, 1, 2 advance; 3 and every other
// value stay as they are.
constexpr std::int32_t advanced_selector(std::int32_t selector) noexcept {
    return selector >= 0 && selector <= 2 ? selector + 1 : selector;
}

static_assert(advanced_selector(0) == 1 && advanced_selector(2) == 3);
static_assert(advanced_selector(3) == 3 && advanced_selector(-1) == -1);

// A value as a refusal quotes it.
inline std::string value_text(std::int32_t value) {
    return std::to_string(value);
}

// The shortest text that reads back as the same float.
inline std::string value_text(float value) {
    std::array<char, 32> shortest{};
    const auto written = std::to_chars(shortest.begin(), shortest.end(), value).ptr;
    return std::string(shortest.begin(), written);
}

// "<name> is <value>, outside its field (<lowest> to <highest>)", the ends
// following from the field's width and decimals.
inline std::string describe_misfit(std::string_view name, const std::string& value,
                                   const Element& field) {
    std::string lowest;
    std::string highest;
    if (field.kind == Descriptor::fixed_field) {
        FixedFieldRange range = fixed_field_range(field.width, field.decimals);
        lowest = std::move(range.lowest);
        highest = std::move(range.highest);
    } else {
        const IntFieldRange range = int_field_range(field.width);
        lowest = std::to_string(range.lowest);
        highest = std::to_string(range.highest);
    }
    return std::string(name) + " is " + value + ", outside its field (" + lowest + " to " +
           highest + ")";
}

// The first value that its fixed field cannot hold (it would be written as
// asterisks), described for the engineer:
//   "the pair count is 12345, outside its field (-999 to 9999)"
// Empty when every value fits. The lines are rendered through the layouts
// they are written with, so reals are judged as they would be rendered,
// rounding by `halfway` included.
inline std::optional<std::string> first_misfit(const ParameterFile& file, Halfway halfway) {
    std::array<FieldValue, header_value_names.size()> header_values{};
    std::size_t at = 0;
    for_each_header_value(file.header, [&](auto value) { header_values[at++] = value; });
    const LineFit header_fit = fit_line(header_layout, header_values, halfway);
    assert(header_fit.status == 0);
    if (const auto overflow = header_fit.first_overflow) {
        std::string value;
        std::size_t index = 0;
        for_each_header_value(file.header, [&](auto v) {
            if (index++ == overflow->value) value = value_text(v);
        });
        return describe_misfit(header_value_names[overflow->value], value, overflow->field);
    }
    for (std::int32_t pair = 1; pair <= file.header.pair_count(); ++pair) {
        const std::array<std::int32_t, 2> values = {file.first_value(pair),
                                                    file.second_value(pair)};
        const std::array<FieldValue, 2> pair_values = {values[0], values[1]};
        const LineFit pair_fit = fit_line(pair_layout, pair_values, halfway);
        assert(pair_fit.status == 0);
        if (const auto overflow = pair_fit.first_overflow) {
            const std::string name = "pair " + std::to_string(pair) + " " +
                                     std::string(pair_value_names[overflow->value]);
            return describe_misfit(name, value_text(values[overflow->value]), overflow->field);
        }
    }
    return std::nullopt;
}

}  // namespace flipstd
