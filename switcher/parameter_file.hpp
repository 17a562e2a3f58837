// The model's standard parameter file std.dat as flipstd sees it: a header
// record of fifteen values and a list of pairs, read in free form and
// written back in the fixed fields below.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "textrecord/fixed_write.hpp"
#include "textrecord/layout.hpp"

namespace switcher {

using namespace textrecord;

struct HeaderRecord {
    // Integers 1 to 10; the fifth is the pair count.
    std::array<std::int32_t, 10> integers{};
    std::array<float, 4> reals{};
    // Picks the model's wave breaking formula.
    std::int32_t breaking_selector = 0;

    std::int32_t pair_count() const noexcept { return integers[4]; }
};

// The most pairs the header line can announce: the pair count's field holds
// -999 to 9999.
inline constexpr std::int32_t max_pair_count = 9999;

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

// One header line of 62 columns.
inline constexpr auto header_layout = make_layout(
    IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(4), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(1), Skip(2), IntField(1), Skip(2), FixedField(5, 3), Skip(2), FixedField(5, 4),
    Skip(2), FixedField(5, 4), Skip(2), FixedField(5, 4), Skip(2), IntField(1));

// One pair line of 9 columns; the closing skip lengthens no line.
inline constexpr auto pair_layout = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));

static_assert(header_layout.size() == 29);
static_assert(pair_layout.size() == 4);

// The breaking formula one step on: 0, 1, 2 advance; 3 and every other
// value stay as they are.
constexpr std::int32_t advanced_selector(std::int32_t selector) noexcept {
    return selector >= 0 && selector <= 2 ? selector + 1 : selector;
}

static_assert(advanced_selector(0) == 1 && advanced_selector(2) == 3);
static_assert(advanced_selector(3) == 3 && advanced_selector(-1) == -1);

// The first value that its fixed field cannot hold (it would be written as
// asterisks), described for the engineer:
//   "the pair count is 12345, outside its field (-999 to 9999)"
// Empty when every value fits. Reals are judged as they would be rendered,
// rounding included.
inline std::optional<std::string> first_misfit(const ParameterFile& file, Halfway halfway) {
    const HeaderRecord& header = file.header;
    auto integer_misfit = [](std::int32_t value, std::int32_t low, std::int32_t high,
                             const std::string& what) -> std::optional<std::string> {
        if (value >= low && value <= high) return std::nullopt;
        return what + " is " + std::to_string(value) + ", outside its field (" +
               std::to_string(low) + " to " + std::to_string(high) + ")";
    };
    for (std::size_t k = 0; k < header.integers.size(); ++k) {
        const bool count = k == 4;
        const std::string what =
            count ? std::string("the pair count") : "header integer " + std::to_string(k + 1);
        if (auto misfit =
                integer_misfit(header.integers[k], count ? -999 : 0, count ? 9999 : 9, what))
            return misfit;
    }
    for (std::size_t k = 0; k < header.reals.size(); ++k) {
        const int decimals = k == 0 ? 3 : 4;
        std::array<char, 5> field{};
        detail::render_fixed(field, decimals, header.reals[k], halfway);
        if (field[0] != '*') continue;
        std::array<char, 32> shortest{};
        auto written = std::to_chars(shortest.begin(), shortest.end(), header.reals[k]).ptr;
        return "header real " + std::to_string(k + 1) + " is " +
               std::string(shortest.begin(), written) + ", outside its field (" +
               (k == 0 ? "-0.999 to 9.999" : "0 to 0.9999") + ")";
    }
    if (auto misfit = integer_misfit(header.breaking_selector, 0, 9, "the breaking selector"))
        return misfit;
    for (std::int32_t pair = 1; pair <= header.pair_count(); ++pair) {
        const std::string name = "pair " + std::to_string(pair);
        if (auto misfit = integer_misfit(file.first_value(pair), -999, 9999, name + " first value"))
            return misfit;
        if (auto misfit =
                integer_misfit(file.second_value(pair), -999, 9999, name + " second value"))
            return misfit;
    }
    return std::nullopt;
}

}  // namespace switcher
