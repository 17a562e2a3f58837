// Every single-precision value through every FixedField that flipstd's and
// cellseries' layouts hold, in both profiles, against a renderer written
// here again from the field rules: the stored value's exact binary
// expansion in a wide integer, the halfway rule, the sign of a value that
// rounds to zero, the leading zero, asterisks for a value too wide. It
// shares nothing with the library's renderer but the field's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extractor/wave_record.hpp"
#include "support/sweep.hpp"
#include "switcher/parameter_file.hpp"
#include "textrecord/field.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/profile.hpp"

namespace {

using textrecord::Halfway;

// A natural number of up to 160 bits in 32-bit limbs, the lowest first:
// enough for any single-precision value (below 2^128) times 10^9.
class Natural {
  public:
    static constexpr int limbs = 5;
    static constexpr std::size_t top = limbs - 1;  // the highest limb's index

    explicit Natural(std::uint64_t value) noexcept {
        limb_[0] = static_cast<std::uint32_t>(value);
        limb_[1] = static_cast<std::uint32_t>(value >> 32);
    }

    void multiply(std::uint32_t factor) noexcept {
        std::uint64_t carry = 0;
        for (std::uint32_t& part : limb_) {
            const std::uint64_t product = std::uint64_t{part} * factor + carry;
            part = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }

    void shift_left(int bits) noexcept {
        for (; bits >= 32; bits -= 32) {
            for (std::size_t k = top; k > 0; --k) limb_[k] = limb_[k - 1];
            limb_[0] = 0;
        }
        if (bits == 0) return;
        for (std::size_t k = top; k > 0; --k) {
            limb_[k] = (limb_[k] << bits) | (limb_[k - 1] >> (32 - bits));
        }
        limb_[0] <<= bits;
    }

    void shift_right(int bits) noexcept {
        if (bits >= 32 * limbs) {
            limb_ = {};
            return;
        }
        for (; bits >= 32; bits -= 32) {
            for (std::size_t k = 0; k < top; ++k) limb_[k] = limb_[k + 1];
            limb_[top] = 0;
        }
        if (bits == 0) return;
        for (std::size_t k = 0; k < top; ++k) {
            limb_[k] = (limb_[k] >> bits) | (limb_[k + 1] << (32 - bits));
        }
        limb_[top] >>= bits;
    }

    bool bit(int index) const noexcept {
        if (index < 0 || index >= 32 * limbs) return false;
        return (limb_[static_cast<std::size_t>(index / 32)] >> (index % 32) & 1) != 0;
    }

    // Whether any bit below `index` is set.
    bool any_below(int index) const noexcept {
        for (int k = 0; k < limbs && 32 * k < index; ++k) {
            const int in_limb = std::min(32, index - 32 * k);
            const std::uint32_t mask = in_limb == 32 ? ~0u : (1u << in_limb) - 1;
            if ((limb_[static_cast<std::size_t>(k)] & mask) != 0) return true;
        }
        return false;
    }

    bool is_zero() const noexcept {
        for (const std::uint32_t part : limb_) {
            if (part != 0) return false;
        }
        return true;
    }

    // The low 64 bits, and whether any bit above them is set.
    std::pair<std::uint64_t, bool> low_64() const noexcept {
        const bool wide = limb_[2] != 0 || limb_[3] != 0 || limb_[4] != 0;
        return {std::uint64_t{limb_[1]} << 32 | limb_[0], wide};
    }

  private:
    std::array<std::uint32_t, limbs> limb_{};
};

// The widest field the reference renders: a whole number beyond 64 bits
// has 20 digits or more, so it never fits a field this wide.
constexpr int widest_field = 19;

// The text of a field whose value, times 10^decimals and rounded, is the
// whole number `rounded` (`wide` when it needs more than 64 bits), into
// the `width` columns at `out`.
void compose_field(char* out, int width, int decimals, bool negative, std::uint64_t rounded,
                   bool wide) {
    std::fill_n(out, width, '*');
    if (wide) return;
    // The decimal digits, the lowest first, at least `decimals` of them.
    std::array<char, 24> digits{};
    int count = 0;
    for (std::uint64_t rest = rounded; rest != 0; rest /= 10) {
        digits[static_cast<std::size_t>(count++)] = static_cast<char>('0' + rest % 10);
    }
    while (count < decimals) digits[static_cast<std::size_t>(count++)] = '0';
    const int integer_digits = count - decimals;

    // Sign, integer digits, point, decimals; a value that rounds to zero
    // has no sign.
    const bool sign = negative && rounded != 0;
    std::array<char, 48> text{};
    int length = 0;
    if (sign) text[static_cast<std::size_t>(length++)] = '-';
    for (int k = count - 1; k >= decimals; --k) {
        text[static_cast<std::size_t>(length++)] = digits[static_cast<std::size_t>(k)];
    }
    text[static_cast<std::size_t>(length++)] = '.';
    for (int k = decimals - 1; k >= 0; --k) {
        text[static_cast<std::size_t>(length++)] = digits[static_cast<std::size_t>(k)];
    }
    if (length > width) return;
    // Below one: a leading zero where the field has room for it left of
    // the point, two columns for it and a sign; with one column a
    // negative value keeps its sign there instead.
    const int free_columns = width - decimals - 1;
    if (integer_digits == 0 && (free_columns >= 2 || (free_columns == 1 && !sign))) {
        const std::size_t point = sign ? 1 : 0;
        std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(point), text.begin() + length,
                           text.begin() + length + 1);
        text[point] = '0';
        ++length;
    }
    std::fill_n(out, width - length, ' ');
    std::copy_n(text.begin(), length, out + (width - length));
}

// What a FixedField(width, decimals) shows for the value of `pattern` in
// each profile, by the field rules alone: `away` with halfway values
// rounded away from zero, `even` with them rounded to the even last
// digit. Infinities and not-a-number values, which no value of the tools
// can be, show asterisks.
void reference_fields(std::uint32_t pattern, int width, int decimals, char* away, char* even) {
    const bool negative = (pattern >> 31) != 0;
    const int biased = static_cast<int>(pattern >> 23 & 0xff);
    if (biased == 0xff) {
        std::fill_n(away, width, '*');
        std::fill_n(even, width, '*');
        return;
    }
    // The stored value is significand * 2^exponent, exactly.
    const std::uint32_t significand =
        biased == 0 ? (pattern & 0x7fffff) : ((pattern & 0x7fffff) | 0x800000);
    const int exponent = (biased == 0 ? 1 : biased) - 150;

    // The value times 10^decimals as a whole number (the quotient) and
    // where the binary digits that fall away below it lie against half.
    Natural quotient(significand);
    for (int k = 0; k < decimals; ++k) quotient.multiply(10);
    bool beyond_half = false;
    bool at_half = false;
    if (exponent >= 0) {
        quotient.shift_left(exponent);
    } else {
        const int dropped = -exponent;
        const bool half_bit = quotient.bit(dropped - 1);
        const bool below_half = quotient.any_below(dropped - 1);
        at_half = half_bit && !below_half;
        beyond_half = half_bit && below_half;
        quotient.shift_right(dropped);
    }
    const bool odd = quotient.bit(0);
    const auto [low, wide] = quotient.low_64();
    // An increment that carries out of 64 bits leaves a number that is
    // still far too wide for any field.
    const bool up_away = beyond_half || at_half;
    const bool up_even = beyond_half || (at_half && odd);
    compose_field(away, width, decimals, negative, low + (up_away ? 1 : 0),
                  wide || (up_away && low == ~std::uint64_t{0}));
    compose_field(even, width, decimals, negative, low + (up_even ? 1 : 0),
                  wide || (up_even && low == ~std::uint64_t{0}));
}

std::string reference_field(std::uint32_t pattern, int width, int decimals, Halfway halfway) {
    std::array<char, widest_field> away{};
    std::array<char, widest_field> even{};
    reference_fields(pattern, width, decimals, away.data(), even.data());
    const auto& chosen = halfway == Halfway::away_from_zero ? away : even;
    return std::string(chosen.data(), static_cast<std::size_t>(width));
}

// The reference on its own, on the cases the field rules spell out.
TEST(WriteSweepReference, FollowsTheFieldRules) {
    struct Case {
        float value;
        int width;
        int decimals;
        std::string_view away;
        std::string_view even;
    };
    const Case cases[] = {
        {0.1234f, 5, 4, ".1234", ".1234"},   {1.0f, 5, 4, "*****", "*****"},
        {-0.05f, 5, 4, "*****", "*****"},    {0.1f, 5, 3, "0.100", "0.100"},
        {-0.5f, 5, 3, "-.500", "-.500"},     {12.345f, 6, 2, " 12.35", " 12.35"},
        {-0.5f, 5, 2, "-0.50", "-0.50"},     {-0.5f, 4, 2, "-.50", "-.50"},
        {0.5f, 4, 2, "0.50", "0.50"},        {-0.001f, 5, 2, " 0.00", " 0.00"},
        {-0.0f, 5, 2, " 0.00", " 0.00"},     {0.125f, 5, 2, " 0.13", " 0.12"},
        {0.25f, 5, 1, "  0.3", "  0.2"},     {248.5f, 6, 0, "  249.", "  248."},
        {-12.5f, 6, 0, "  -13.", "  -12."},  {-0.4f, 6, 0, "    0.", "    0."},
        {0.9996f, 5, 3, "1.000", "1.000"},   {0.9996f, 4, 3, "****", "****"},
        {999.5f, 5, 0, "1000.", "1000."},    {1.0e6f, 6, 0, "******", "******"},
        {9.9996f, 5, 3, "*****", "*****"},   {0.005f, 5, 2, " 0.00", " 0.00"},
        {3.0e38f, 6, 0, "******", "******"}, {1.0e-45f, 6, 2, "  0.00", "  0.00"},
    };
    for (const Case& c : cases) {
        const auto pattern = std::bit_cast<std::uint32_t>(c.value);
        EXPECT_EQ(reference_field(pattern, c.width, c.decimals, Halfway::away_from_zero), c.away)
            << c.value;
        EXPECT_EQ(reference_field(pattern, c.width, c.decimals, Halfway::to_even), c.even)
            << c.value;
    }
}

// A FixedField of one of the tools' layouts, with the halfway rule of the
// tool that writes it.
struct FieldUse {
    int width = 0;
    int decimals = 0;
    const char* tool = "";
    Halfway own = Halfway::away_from_zero;
};

// Every distinct FixedField that the values of a tool's line meet.
void add_fields(std::vector<FieldUse>& uses, textrecord::Layout layout, std::size_t values,
                const char* tool, Halfway own) {
    for (std::size_t n = 0; n < values; ++n) {
        const auto field = textrecord::value_field(layout, n);
        if (!field || field->kind != textrecord::Descriptor::fixed_field) continue;
        const bool known = std::any_of(uses.begin(), uses.end(), [&](const FieldUse& use) {
            return use.width == field->width && use.decimals == field->decimals;
        });
        if (!known) uses.push_back({field->width, field->decimals, tool, own});
    }
}

std::vector<FieldUse> tool_fields() {
    std::vector<FieldUse> uses;
    add_fields(uses, flipstd::header_layout, flipstd::header_value_names.size(), "flipstd",
               textrecord::flipstd_profile.halfway);
    add_fields(uses, cellseries::one_line_layout, cellseries::one_line_values, "cellseries",
               textrecord::cellseries_profile.halfway);
    return uses;
}

const char* halfway_name(Halfway halfway) {
    return halfway == Halfway::away_from_zero ? "away from zero" : "to even";
}

TEST(WriteSweep, EveryValueInEveryFieldOfTheToolsInBothProfiles) {
    const std::vector<FieldUse> uses = tool_fields();
    // flipstd's header reals and cellseries' height, period and direction.
    ASSERT_EQ(uses.size(), 5u);
    for (const FieldUse& use : uses) ASSERT_LE(use.width, widest_field);
    const test_support::SweepSlice slice = test_support::sweep_slice_from_environment();
    test_support::Disagreements disagreements;
    const std::uint64_t checked = test_support::sweep_all_patterns(slice, [&] {
        return [&](std::span<const std::uint32_t> patterns) {
            std::array<char, widest_field> field{};
            std::array<char, widest_field> away{};
            std::array<char, widest_field> even{};
            for (const std::uint32_t pattern : patterns) {
                const auto value = std::bit_cast<float>(pattern);
                for (const FieldUse& use : uses) {
                    const auto width = static_cast<std::size_t>(use.width);
                    reference_fields(pattern, use.width, use.decimals, away.data(), even.data());
                    for (const Halfway halfway : {Halfway::away_from_zero, Halfway::to_even}) {
                        (void)textrecord::render_fixed(std::span<char>(field.data(), width),
                                                       use.decimals, value, halfway);
                        const auto& expected = halfway == Halfway::away_from_zero ? away : even;
                        if (std::equal(field.begin(), field.begin() + use.width,
                                       expected.begin())) {
                            continue;
                        }
                        char line[200];
                        std::snprintf(line, sizeof line,
                                      "bits 0x%08x (%.9g) FixedField(%d,%d) of %s, halfway %s: "
                                      "library \"%.*s\", reference \"%.*s\"",
                                      static_cast<unsigned>(pattern), static_cast<double>(value),
                                      use.width, use.decimals, use.tool, halfway_name(halfway),
                                      use.width, field.data(), use.width, expected.data());
                        disagreements.add(line);
                    }
                }
            }
        };
    });
    std::printf(
        "write sweep: %llu bit patterns (slice %llu/%llu), %zu fields, 2 profiles, "
        "%llu disagreements\n",
        static_cast<unsigned long long>(checked), static_cast<unsigned long long>(slice.offset),
        static_cast<unsigned long long>(slice.stride), uses.size(),
        static_cast<unsigned long long>(disagreements.count()));
    EXPECT_EQ(disagreements.count(), 0u) << disagreements.report();
}

}  // namespace
