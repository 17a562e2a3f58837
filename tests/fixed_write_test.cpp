#include "textrecord/fixed_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using test_support::read_file;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

// The layouts of the two programs, written here as the programs write them.
constexpr auto header_layout = make_layout(
    IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(4), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2), IntField(1), Skip(2),
    IntField(1), Skip(2), IntField(1), Skip(2), FixedField(5, 3), Skip(2), FixedField(5, 4),
    Skip(2), FixedField(5, 4), Skip(2), FixedField(5, 4), Skip(2), IntField(1));
constexpr auto pair_layout = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));
constexpr auto one_line_layout = make_layout(
    Skip(1), IntField(3), Skip(1), Group(4)(IntField(2), Skip(1)), FixedField(6, 2),
    repeat(2, FixedField(6, 1)), FixedField(6, 0), FixedField(6, 1), repeat(3, FixedField(6, 0)));
constexpr auto file_name_layout = make_layout(repeat(80, TextField()));

// The layout model as constant data.
static_assert(header_layout.size() == 29);
static_assert(one_line_layout.size() == 12);
static_assert(one_line_layout[3] ==
              Element{.kind = Descriptor::group_begin, .repeat = 4, .partner = 3});
static_assert(one_line_layout[6] == Element{.kind = Descriptor::group_end, .partner = -3});
static_assert(one_line_layout[8] ==
              Element{.kind = Descriptor::fixed_field, .width = 6, .decimals = 1, .repeat = 2});
static_assert(file_name_layout[0] ==
              Element{.kind = Descriptor::text_field, .width = declared_length, .repeat = 80});
// A layout restarts at its last outermost group, or at its start without one.
constexpr auto two_groups_layout =
    make_layout(Group(2)(IntField(1)), Skip(1), Group(3)(Group(2)(IntField(2))));
constexpr auto skips_after_group_layout = make_layout(IntField(2), Group(2)(Skip(1)));
constexpr auto field_after_group_layout = make_layout(Group(2)(Skip(1)), IntField(2));
static_assert(Layout(one_line_layout).restart() == 3);
static_assert(Layout(pair_layout).restart() == 0);
// A line is blanked ahead for one pass through its layout.
static_assert(Layout(header_layout).columns() == 62);
static_assert(Layout(pair_layout).columns() == 10);
static_assert(Layout(one_line_layout).columns() == 65);
static_assert(Layout(file_name_layout).columns() == 0);
static_assert(Layout(two_groups_layout).restart() == 4);
static_assert(!Layout(skips_after_group_layout).restart_reaches_field());
static_assert(Layout(field_after_group_layout).restart_reaches_field());

// What the compile-time check rejects: a layout that makes one of these
// problems does not compile through make_layout or Layout.
constexpr Element begin_at(int passes, int partner) {
    return {.kind = Descriptor::group_begin, .repeat = passes, .partner = partner};
}
constexpr Element end_at(int partner) {
    return {.kind = Descriptor::group_end, .partner = partner};
}
constexpr Element int_field(int width) {
    return {.kind = Descriptor::int_field, .width = width};
}

constexpr LayoutProblem problem_of(std::initializer_list<Element> elements) {
    return layout_problem(std::span<const Element>(elements.begin(), elements.size()));
}
static_assert(problem_of({int_field(3), begin_at(2, 2), int_field(1), end_at(-2)}) ==
              LayoutProblem::none);
static_assert(problem_of({int_field(0)}) == LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::skip, .width = 0}}) ==
              LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::text_field, .width = 0}}) ==
              LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::fixed_field, .width = 6, .decimals = -1}}) ==
              LayoutProblem::negative_decimals);
static_assert(problem_of({{.kind = Descriptor::int_field, .width = 2, .repeat = 0}}) ==
              LayoutProblem::repeat_below_one);
static_assert(problem_of({begin_at(0, 2), int_field(1), end_at(-2)}) ==
              LayoutProblem::repeat_below_one);
static_assert(problem_of({begin_at(2, 2), int_field(1)}) == LayoutProblem::unbalanced_groups);
static_assert(problem_of({int_field(1), end_at(-1)}) == LayoutProblem::unbalanced_groups);
static_assert(problem_of({begin_at(2, 3), int_field(1), end_at(-2), end_at(-3)}) ==
              LayoutProblem::unbalanced_groups);
static_assert(problem_of({{.kind = Descriptor::skip, .width = 1 << 20}, int_field(1)}) ==
              LayoutProblem::line_too_long);
constexpr auto deepest_layout = make_layout(
    Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(IntField(1))))))))));
static_assert(deepest_layout.size() == 17);
static_assert(problem_of({begin_at(1, 17), begin_at(1, 15), begin_at(1, 13), begin_at(1, 11),
                          begin_at(1, 9), begin_at(1, 7), begin_at(1, 5), begin_at(1, 3),
                          begin_at(1, 1), end_at(-1), end_at(-3), end_at(-5), end_at(-7),
                          end_at(-9), end_at(-11), end_at(-13), end_at(-15), end_at(-17)}) ==
              LayoutProblem::groups_too_deep);

constexpr std::string_view halfway_name(Halfway halfway) {
    return halfway == Halfway::away_from_zero ? "away from zero" : "to even";
}

std::string fixed(float value, int width, int decimals, Halfway halfway) {
    std::string field(static_cast<std::size_t>(width), '?');
    detail::render_fixed(field, decimals, value, halfway);
    return field;
}

TEST(FixedWrite, IntFieldRendering) {
    struct Case {
        std::int32_t value;
        int width;
        std::string_view field;
    };
    constexpr Case cases[] = {
        {0, 1, "0"},
        {10, 1, "*"},
        {-1, 1, "*"},
        {-1, 2, "-1"},
        {0, 3, "  0"},
        {12345, 4, "****"},
        {9999, 4, "9999"},
        {-999, 4, "-999"},
        {-1000, 4, "****"},
        {5, 2, " 5"},
        {2147483647, 10, "2147483647"},
        {-2147483648, 11, "-2147483648"},
        {-2147483648, 10, "**********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string field(static_cast<std::size_t>(c.width), '?');
        detail::render_int(field, c.value);
        EXPECT_EQ(field, c.field);
    }
}

TEST(FixedWrite, FixedFieldRendering) {
    struct Case {
        float value;
        int width;
        int decimals;
        std::string_view away;  // flipstd
        std::string_view even;  // cellseries
    };
    constexpr Case cases[] = {
        {0.1234f, 5, 4, ".1234", ".1234"},
        {1.0f, 5, 4, "*****", "*****"},
        {-0.05f, 5, 4, "*****", "*****"},
        {0.25f, 5, 4, ".2500", ".2500"},
        {0.1f, 5, 3, "0.100", "0.100"},
        {-0.5f, 5, 3, "-.500", "-.500"},
        {12.345f, 6, 2, " 12.35", " 12.35"},
        {1.37f, 6, 2, "  1.37", "  1.37"},
        {-0.5f, 5, 2, "-0.50", "-0.50"},
        {-0.5f, 4, 2, "-.50", "-.50"},
        {0.5f, 4, 2, "0.50", "0.50"},
        {-0.001f, 5, 2, " 0.00", " 0.00"},
        {-0.0f, 5, 2, " 0.00", " 0.00"},
        {0.125f, 5, 2, " 0.13", " 0.12"},
        {0.375f, 5, 2, " 0.38", " 0.38"},
        {0.25f, 5, 1, "  0.3", "  0.2"},
        {8.5f, 6, 1, "   8.5", "   8.5"},
        {248.0f, 6, 0, "  248.", "  248."},
        {248.5f, 6, 0, "  249.", "  248."},
        {2.5f, 6, 0, "    3.", "    2."},
        {-12.5f, 6, 0, "  -13.", "  -12."},
        {0.4f, 6, 0, "    0.", "    0."},
        {-0.4f, 6, 0, "    0.", "    0."},
        {0.9996f, 5, 3, "1.000", "1.000"},
        {0.9996f, 4, 3, "****", "****"},
        {999.5f, 5, 0, "1000.", "1000."},
        {1.0e6f, 6, 0, "******", "******"},
        // Rounding across a power of ten gains a digit and may overflow.
        {9.9996f, 5, 3, "*****", "*****"},
        {9.9996f, 6, 3, "10.000", "10.000"},
        // Only halfway in decimal: the stored numbers decide, in both profiles.
        {0.005f, 5, 2, " 0.00", " 0.00"},
        {0.015f, 5, 2, " 0.01", " 0.01"},
        {0.35f, 5, 1, "  0.3", "  0.3"},
        {0.45f, 5, 1, "  0.4", "  0.4"},
        // Values of the one-line record.
        {360.0f, 6, 0, "  360.", "  360."},
        {99.0f, 6, 1, "  99.0", "  99.0"},
        {999.0f, 6, 0, "  999.", "  999."},
        {1000.0f, 6, 2, "******", "******"},
        // One column left of the point: the zero, or the sign.
        {0.5f, 3, 1, "0.5", "0.5"},
        {-0.5f, 3, 1, "-.5", "-.5"},
        {-0.04f, 3, 1, "0.0", "0.0"},
        // No column left of the point.
        {0.04f, 2, 1, ".0", ".0"},
        {-0.5f, 2, 1, "**", "**"},
        {-0.04f, 2, 1, ".0", ".0"},
        {0.5f, 1, 0, "*", "."},
        {0.4f, 2, 0, "0.", "0."},
        {-1.5f, 3, 0, "-2.", "-2."},
        {-1.5f, 2, 0, "**", "**"},
        {0.5f, 2, 0, "1.", "0."},
        // Exact halfway cases beyond the fast path: many decimals, large values.
        {1.5f * 0x1p-10f, 14, 11, " 0.00146484375", " 0.00146484375"},
        {1.5f * 0x1p-10f, 13, 10, " 0.0014648438", " 0.0014648438"},
        {0x1p-11f, 13, 10, " 0.0004882813", " 0.0004882812"},
        {33554432.0f, 12, 1, "  33554432.0", "  33554432.0"},
        {-33554432.0f, 10, 0, "-33554432.", "-33554432."},
        {-33554432.0f, 9, 0, "*********", "*********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.value << " in FixedField(" << c.width << ',' << c.decimals << ')');
        EXPECT_EQ(fixed(c.value, c.width, c.decimals, Halfway::away_from_zero), c.away);
        EXPECT_EQ(fixed(c.value, c.width, c.decimals, Halfway::to_even), c.even);
    }
}

TEST(FixedWrite, FixedFieldNonFiniteIsAsterisks) {
    for (float value :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(fixed(value, 6, 2, Halfway::away_from_zero), "******");
    }
}

TEST(FixedWrite, TextFieldRendering) {
    struct Case {
        std::string_view text;
        int width;
        std::string_view field;
    };
    constexpr Case cases[] = {
        {"ab", 5, "   ab"}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"", 2, "  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string field(static_cast<std::size_t>(c.width), '?');
        detail::render_text(field, c.text);
        EXPECT_EQ(field, c.field);
    }
}

// An exact reference for FixedField, built the long way: the decimal
// expansion of the float by schoolbook arithmetic on digit strings, then
// rounding and the field's text rules taken step by step.

// `digits` times `factor`, both decimal.
void multiply_digits(std::string& digits, int factor) {
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const int product = (*it - '0') * factor + carry;
        *it = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    while (carry != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// Adds one to a decimal digit string.
void increment_digits(std::string& digits) {
    auto it = digits.rbegin();
    for (; it != digits.rend() && *it == '9'; ++it) *it = '0';
    if (it == digits.rend()) {
        digits.insert(digits.begin(), '1');
    } else {
        ++*it;
    }
}

// The field for a rounded value given as the decimal digits of
// |rounded value| * 10^decimals.
std::string reference_text(bool negative, std::string scaled, int width, int decimals) {
    const auto d = static_cast<std::size_t>(decimals);
    scaled.erase(0, std::min(scaled.find_first_not_of('0'), scaled.size()));
    const bool zero = scaled.empty();
    if (scaled.size() < d) scaled.insert(0, d - scaled.size(), '0');
    const std::string integer_digits = scaled.substr(0, scaled.size() - d);
    const std::string decimal_digits = scaled.substr(scaled.size() - d);
    const std::string sign = negative && !zero ? "-" : "";
    std::string text = sign + integer_digits + "." + decimal_digits;
    const auto w = static_cast<std::size_t>(width);
    if (text.size() > w) return std::string(w, '*');
    if (integer_digits.empty()) {
        const int free_columns = width - decimals - 1;
        if (free_columns >= 2 || (free_columns == 1 && sign.empty())) {
            text = sign + "0." + decimal_digits;
        }
    }
    return std::string(w - text.size(), ' ') + text;
}

// The exact field for any finite float, through its full decimal expansion.
std::string reference_field(float value, int width, int decimals, Halfway halfway) {
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(static_cast<double>(value)), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    exponent -= 24;  // |value| = mantissa * 2^exponent
    std::string digits = std::to_string(mantissa);
    std::size_t fraction_digits = 0;
    for (int i = 0; i < exponent; ++i) multiply_digits(digits, 2);
    // mantissa / 2^k = mantissa * 5^k / 10^k
    for (int i = 0; i < -exponent; ++i) multiply_digits(digits, 5), ++fraction_digits;
    if (digits.size() <= fraction_digits)
        digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    const auto d = static_cast<std::size_t>(decimals);
    if (fraction_digits < d + 1) {
        digits.append(d + 1 - fraction_digits, '0');
        fraction_digits = d + 1;
    }
    // Keep the digits up to the d-th decimal; look at what follows.
    const std::size_t kept_length = digits.size() - fraction_digits + d;
    std::string kept = digits.substr(0, kept_length);
    const char next = digits[kept_length];
    const bool beyond = digits.find_first_not_of('0', kept_length + 1) != std::string::npos;
    const bool last_odd = (kept.back() - '0') % 2 == 1;
    if (next > '5' || (next == '5' && (beyond || halfway == Halfway::away_from_zero || last_odd))) {
        increment_digits(kept);
    }
    return reference_text(std::signbit(value), kept, width, decimals);
}

// The same, quickly, for at most 12 decimals: a float times a power of ten
// up to 10^12 is exact in double, so floor and the remainder are exact.
std::string quick_reference_field(float value, int width, int decimals, Halfway halfway) {
    const double scaled = std::fabs(static_cast<double>(value)) * std::pow(10.0, decimals);
    const double below = std::floor(scaled);
    const double rest = scaled - below;
    const bool odd = std::fmod(below, 2.0) == 1.0;
    const bool up = rest > 0.5 || (rest == 0.5 && (halfway == Halfway::away_from_zero || odd));
    char digits[24];
    const auto rounded = static_cast<std::uint64_t>(below) + (up ? 1 : 0);
    const auto end = std::to_chars(digits, digits + sizeof digits, rounded).ptr;
    return reference_text(std::signbit(value), std::string(digits, end), width, decimals);
}

TEST(FixedWrite, FixedFieldAgreesWithReferenceAtTheExtremes) {
    const float extremes[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              16777216.0f,
                              0.5f};
    const std::pair<int, int> fields[] = {{1, 0},   {2, 0},   {3, 1},     {5, 2},   {8, 3},
                                          {12, 4},  {45, 3},  {44, 3},    {40, 0},  {41, 0},
                                          {60, 50}, {70, 60}, {160, 155}, {51, 46}, {52, 46}};
    for (const float value : extremes) {
        for (const auto& [width, decimals] : fields) {
            for (const Halfway halfway : {Halfway::away_from_zero, Halfway::to_even}) {
                SCOPED_TRACE(testing::Message() << value << " in FixedField(" << width << ','
                                                << decimals << "), " << halfway_name(halfway));
                EXPECT_EQ(fixed(value, width, decimals, halfway),
                          reference_field(value, width, decimals, halfway));
            }
        }
    }
    EXPECT_EQ(fixed(std::numeric_limits<float>::max(), 45, 3, Halfway::to_even),
              "  340282346638528859811704183484516925440.000");
    EXPECT_EQ(fixed(std::numeric_limits<float>::denorm_min(), 52, 46, Halfway::to_even),
              "    0.0000000000000000000000000000000000000000000014");
}

TEST(FixedWrite, FixedFieldAgreesWithReferenceAcrossAllExponents) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::uint32_t> any_bits(0, 0xffffffffu);
    std::uniform_int_distribution<int> any_width(1, 50);
    int compared = 0;
    int failures = 0;
    while (compared < 20000) {
        const auto value = std::bit_cast<float>(any_bits(random));
        if (!std::isfinite(value)) continue;
        const int width = any_width(random);
        const int decimals = std::uniform_int_distribution<int>(0, width - 1)(random);
        const Halfway halfway = compared % 2 == 0 ? Halfway::away_from_zero : Halfway::to_even;
        const std::string expected = reference_field(value, width, decimals, halfway);
        const std::string got = fixed(value, width, decimals, halfway);
        if (got != expected && ++failures <= 20) {
            ADD_FAILURE() << std::hexfloat << value << " in FixedField(" << width << ',' << decimals
                          << "), " << halfway_name(halfway) << ": got '" << got << "', expected '"
                          << expected << "'";
        }
        ++compared;
    }
    EXPECT_EQ(failures, 0);
}

// Floats in [0, 1000) sampled by the million, and every float near the
// halfway points of a decimal grid. Neighbouring floats take turns with
// the sign, the halfway rule and the field (roomy, or tight so that the
// leading-zero and overflow rules come into play).
TEST(FixedWrite, FixedFieldAgreesWithReferenceNearHalfwayPoints) {
    const auto limit = std::bit_cast<std::uint32_t>(1000.0f);
    int failures = 0;
    const auto check = [&](float value, int decimals) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const Halfway halfway = (bits & 1) != 0 ? Halfway::to_even : Halfway::away_from_zero;
        const float signed_value = (bits & 2) != 0 ? -value : value;
        const int width = (bits & 4) != 0 ? 12 : decimals + 2;
        const auto columns = static_cast<std::size_t>(width);
        char got[16];
        detail::render_fixed(std::span<char>(got, columns), decimals, signed_value, halfway);
        const std::string expected = quick_reference_field(signed_value, width, decimals, halfway);
        if (std::string_view(got, columns) != expected && ++failures <= 20) {
            ADD_FAILURE() << std::hexfloat << signed_value << " in FixedField(" << width << ','
                          << decimals << "), " << halfway_name(halfway) << ": got '"
                          << std::string_view(got, columns) << "', expected '" << expected << "'";
        }
    };
    for (int decimals = 0; decimals <= 4; ++decimals) {
        for (auto bits = static_cast<std::uint32_t>(decimals); bits < limit; bits += 2039) {
            check(std::bit_cast<float>(bits), decimals);
        }
        // Around 1500 halfway points (k + 1/2) / 10^d spread over the range.
        const double unit = std::pow(10.0, -decimals);
        for (double k = 0; k * unit < 1000.0;
             k += std::max(1.0, std::floor(1000.0 / unit / 1500))) {
            const auto centre = std::bit_cast<std::uint32_t>(static_cast<float>((k + 0.5) * unit));
            for (std::uint32_t bits = centre - 40; bits <= centre + 40; ++bits) {
                check(std::bit_cast<float>(bits), decimals);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Lines built by the walk alone, without a unit.
struct Value {
    enum class Kind { integer, real, text } kind;
    std::int32_t integer = 0;
    float real = 0;
    std::string_view text;
};
Value integer(std::int32_t v) {
    return {Value::Kind::integer, v, 0, {}};
}
Value real(float v) {
    return {Value::Kind::real, 0, v, {}};
}
Value text(std::string_view v) {
    return {Value::Kind::text, 0, 0, v};
}

// Writes the values through `layout`; returns the lines put out (the last
// one at the end) or the placement that stopped the walk.
struct Built {
    std::vector<std::string> lines;
    detail::Placement stopped = detail::Placement::placed;
};
Built build(Layout layout, std::initializer_list<Value> values,
            Halfway halfway = Halfway::away_from_zero) {
    std::string buffer;
    detail::LineWriter writer(layout, buffer, halfway);
    Built built;
    for (const Value& value : values) {
        for (;;) {
            detail::Placement placed = detail::Placement::placed;
            switch (value.kind) {
                case Value::Kind::integer:
                    placed = writer.put(value.integer);
                    break;
                case Value::Kind::real:
                    placed = writer.put(value.real);
                    break;
                case Value::Kind::text:
                    placed = writer.put(value.text);
                    break;
            }
            if (placed == detail::Placement::placed) break;
            if (placed != detail::Placement::layout_ended) {
                built.stopped = placed;
                return built;
            }
            built.lines.emplace_back(writer.line());
            writer.begin_next_line();
        }
    }
    built.lines.emplace_back(writer.line());
    return built;
}

constexpr auto restart_layout =
    make_layout(IntField(2), Skip(1), Group(2)(IntField(3), Skip(2)), FixedField(5, 1));
constexpr auto inner_group_layout =
    make_layout(IntField(1), Group(2)(IntField(2), Group(2)(Skip(1), IntField(1))), Skip(3));
constexpr auto text_layout = make_layout(Skip(1), TextField(4), TextField());
constexpr auto blank_layout = make_layout(Skip(3));
constexpr auto groupless_layout = make_layout(Skip(1), IntField(2), Skip(4));

TEST(FixedWrite, WalkBuildsLines) {
    struct Case {
        std::string_view what;
        Layout layout;
        std::initializer_list<Value> values;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pair line", pair_layout, {integer(12), integer(-3)}, {"  12   -3"}},
        {"pair line at its limits", pair_layout, {integer(9999), integer(-999)}, {"9999 -999"}},
        {"pair line overflow keeps the width",
         pair_layout,
         {integer(10000), integer(1)},
         {"****    1"}},
        {"pair line of a negative", pair_layout, {integer(1), integer(-5)}, {"   1   -5"}},
        {"header line",
         header_layout,
         {integer(1), integer(0), integer(1), integer(1), integer(3), integer(0), integer(0),
          integer(1), integer(0), integer(0), real(0.1f), real(0.25f), real(0.05f), real(0.5f),
          integer(2)},
         {"1  0  1  1     3  0  0  1  0  0  0.100  .2500  .0500  .5000  2"}},
        {"one-line record",
         one_line_layout,
         {integer(0), integer(10), integer(1), integer(2), integer(3), real(1.37f), real(8.5f),
          real(8.5f), real(113.0f), real(99.0f), real(999.0f)},
         {"   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999."}},
        {"values ending mid-group",
         one_line_layout,
         {integer(0), integer(5), integer(7)},
         {"   0  5  7"}},
        {"nothing written", pair_layout, {}, {""}},
        {"skips before a group end and inner groups",
         inner_group_layout,
         {integer(1), integer(22), integer(3), integer(4), integer(55), integer(6), integer(7)},
         {"122 3 455 6 7"}},
        {"layout ending with values left restarts at the last outermost group",
         restart_layout,
         {integer(1), integer(2), integer(3), real(4.0f), integer(5), integer(6), real(7.0f),
          integer(8)},
         {" 1   2    3    4.0", "  5    6    7.0", "  8"}},
        {"layout without groups restarts at its start",
         groupless_layout,
         {integer(1), integer(2), integer(3)},
         {"  1", "  2", "  3"}},
        {"text fields", text_layout, {text("ab"), text("cdefg")}, {"   abcdefg"}},
        {"text cut to its field", text_layout, {text("abcdefgh"), text("xyz")}, {" abcdxyz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built built = build(c.layout, c.values);
        EXPECT_EQ(built.stopped, detail::Placement::placed);
        EXPECT_EQ(built.lines, c.lines);
    }
}

TEST(FixedWrite, WalkStopsOnMismatchAndOnLayoutsThatTakeNoValue) {
    struct Case {
        std::string_view what;
        Layout layout;
        std::initializer_list<Value> values;
        detail::Placement stopped;
    };
    const Case cases[] = {
        {"real to IntField", pair_layout, {real(1.0f)}, detail::Placement::type_mismatch},
        {"integer to FixedField",
         header_layout,
         {integer(1), integer(2), integer(3), integer(4), integer(5), integer(6), integer(7),
          integer(8), integer(9), integer(0), integer(1)},
         detail::Placement::type_mismatch},
        {"text to IntField", pair_layout, {text("a")}, detail::Placement::type_mismatch},
        {"layout of skips", blank_layout, {integer(1)}, detail::Placement::no_value_field},
        {"restart group of skips",
         skips_after_group_layout,
         {integer(1), integer(2)},
         detail::Placement::no_value_field},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build(c.layout, c.values).stopped, c.stopped);
    }
}

TEST(FixedWrite, WalkFollowsTheHalfwayRuleItIsGiven) {
    static constexpr auto layout = make_layout(FixedField(5, 2), FixedField(6, 0));
    EXPECT_EQ(build(layout, {real(0.125f), real(-12.5f)}, Halfway::away_from_zero).lines,
              std::vector<std::string>{" 0.13  -13."});
    EXPECT_EQ(build(layout, {real(0.125f), real(-12.5f)}, Halfway::to_even).lines,
              std::vector<std::string>{" 0.12  -12."});
}

// Requests on real files: the lines as they reach the file, CR LF and all.

// Writes one line of `values` through `layout` on `unit` as a program does.
template <class... Values>
int write_line(UnitNumber unit, Layout layout, Values... values) {
    int status = begin_fixed_write(unit, layout);
    ((status = status != 0 ? status : fixed_write_item(values)), ...);
    const int ended = end_fixed_write();
    return status != 0 ? status : ended;
}

TEST(FixedWriteFile, WorkedExamplesReachTheFile) {
    use_profile(flipstd_profile);
    TempDir dir;
    const std::string parameters = (dir / "std.dat").string();
    ASSERT_EQ(connect_unit(20, parameters, {.status = "replace"}), 0);
    EXPECT_EQ(
        write_line(20, header_layout, 1, 0, 1, 1, 3, 0, 0, 1, 0, 0, 0.1f, 0.25f, 0.05f, 0.5f, 2),
        0);
    EXPECT_EQ(write_line(20, pair_layout, 12, 34), 0);
    EXPECT_EQ(write_line(20, pair_layout, 56, 78), 0);
    EXPECT_EQ(write_line(20, pair_layout, 90, 12), 0);
    disconnect_unit(20);
    EXPECT_EQ(read_file(parameters),
              "1  0  1  1     3  0  0  1  0  0  0.100  .2500  .0500  .5000  2\r\n"
              "  12   34\r\n"
              "  56   78\r\n"
              "  90   12\r\n");

    use_profile(cellseries_profile);
    const std::string one_line = (dir / "oneline.dat").string();
    write_file(one_line, "earlier\r\n");
    ASSERT_EQ(connect_unit(12, one_line, {.status = "unknown", .access = "append"}), 0);
    EXPECT_EQ(
        write_line(12, one_line_layout, 0, 10, 1, 2, 3, 1.37f, 8.5f, 8.5f, 113.0f, 99.0f, 999.0f),
        0);
    EXPECT_EQ(write_line(12, one_line_layout, 0, 5, 12, 31, 23, 1000.0f, 12.25f, 12.25f, 360.0f,
                         99.0f, 999.0f),
              0);
    disconnect_unit(12);
    EXPECT_EQ(read_file(one_line),
              "earlier\r\n"
              "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999.\r\n"
              "   0  5 12 31 23 ******  12.2  12.2  360.  99.0  999.\r\n");
}

TEST(FixedWriteFile, HalfwayRuleFollowsTheProfile) {
    TempDir dir;
    const std::string file = (dir / "ties.dat").string();
    static constexpr auto ties = make_layout(FixedField(5, 2), FixedField(6, 0), FixedField(5, 1));
    for (const Profile* profile : {&flipstd_profile, &cellseries_profile}) {
        use_profile(*profile);
        ASSERT_EQ(connect_unit(20, file, {.status = "replace"}), 0);
        EXPECT_EQ(write_line(20, ties, 0.125f, 248.5f, 0.25f), 0);
        disconnect_unit(20);
    }
    EXPECT_EQ(read_file(file), " 0.12  248.  0.2\r\n");
    use_profile(flipstd_profile);
}

TEST(FixedWriteFile, LayoutRestartPutsOutEachLine) {
    use_profile(flipstd_profile);
    TempDir dir;
    const std::string file = (dir / "restart.dat").string();
    ASSERT_EQ(connect_unit(20, file, {.status = "replace"}), 0);
    EXPECT_EQ(write_line(20, pair_layout, 1, 2, 3, 4, 5), 0);
    disconnect_unit(20);
    EXPECT_EQ(read_file(file), "   1    2\r\n   3    4\r\n   5\r\n");
}

TEST(FixedWriteFile, UnconnectedUnitWritesItsDefaultFile) {
    TempDir dir;
    const test_support::Outcome outcome = run_in_child([&] {
        use_profile(flipstd_profile);
        if (chdir(dir.path().c_str()) != 0) _exit(98);
        const int status = write_line(31, pair_layout, 7, 8);
        close_all_units();
        _exit(status);
    });
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir / "dflt.31"), "   7    8\r\n");
}

TEST(FixedWriteFile, FailuresEndTheRunWithTheirDiagnostic) {
    TempDir dir;
    const std::string file = (dir / "out.dat").string();
    struct Case {
        std::string_view what;
        std::function<void()> body;
        std::string err;
        int status;
    };
    static constexpr auto skips_only = make_layout(Skip(2));
    const Case cases[] = {
        {"real to an IntField", [] { write_line(12, pair_layout, 1, 2.0f); },
         "textrec: severe (61): format/variable-type mismatch, unit 12, file " + file + "\r\n", 61},
        {"integer to a FixedField", [] { write_line(12, one_line_layout, 0, 10, 1, 2, 3, 4); },
         "textrec: severe (61): format/variable-type mismatch, unit 12, file " + file + "\r\n", 61},
        {"layout that takes no value", [] { write_line(12, skips_only, 1); },
         "textrec: severe (60): infinite format loop, unit 12, file " + file + "\r\n", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, "kept\r\n");
        const test_support::Outcome outcome = run_in_child([&] {
            use_profile(cellseries_profile);
            connect_unit(12, file, {.status = "unknown", .access = "append"});
            c.body();
            _exit(0);
        });
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(read_file(file), "kept\r\n");
    }
}

TEST(FixedWriteFile, StatusVariableReturnsTheFailure) {
    use_profile(flipstd_profile);
    TempDir dir;
    const std::string file = (dir / "out.dat").string();
    ASSERT_EQ(connect_unit(12, file, {.status = "replace"}), 0);
    ASSERT_EQ(begin_fixed_write(12, pair_layout, {.status_variable = true}), 0);
    EXPECT_EQ(fixed_write_item(1), 0);
    EXPECT_EQ(fixed_write_item(2.5f), 61);
    EXPECT_EQ(fixed_write_item(3), 61);
    EXPECT_EQ(end_fixed_write(), 61);

    static test_support::FaultPlatform faults(system_platform());
    Platform& previous = set_platform(faults);
    using test_support::Call;
    faults.fail(Call::write, faults.count(Call::write) + 1, ENOSPC);
    ASSERT_EQ(begin_fixed_write(12, pair_layout, {.status_variable = true}), 0);
    EXPECT_EQ(fixed_write_item(1), 0);
    EXPECT_EQ(end_fixed_write(), 38);
    set_platform(previous);

    EXPECT_EQ(write_line(12, pair_layout, 4, 5), 0);
    disconnect_unit(12);
    EXPECT_EQ(read_file(file), "   4    5\r\n");
}

TEST(FixedReadFile, TextFieldTakesTheLineAsItStands) {
    use_profile(cellseries_profile);
    TempDir dir;
    const std::string file = (dir / "answers.txt").string();
    const std::string long_line = std::string(79, 'x') + "yz" + std::string(19, 'w');
    write_file(file, "selhts.out\r\n\r\n" + long_line + "\r\n ,a 'b'\r\nnext\r\n");
    ASSERT_EQ(connect_unit(10, file, {.status = "old"}), 0);
    const auto read_name = [](RequestOptions options = {}) {
        std::string name(80, '?');
        int status = begin_fixed_read(10, file_name_layout, options);
        if (status == 0) status = fixed_read_item(name);
        const int ended = end_fixed_read();
        return std::pair{status != 0 ? status : ended, name};
    };
    const auto blanks_to = [](std::string text) {
        text.resize(80, ' ');
        return text;
    };
    EXPECT_EQ(read_name(), std::pair(0, blanks_to("selhts.out")));
    EXPECT_EQ(read_name(), std::pair(0, blanks_to("")));
    EXPECT_EQ(read_name(), std::pair(0, std::string(79, 'x') + "y"));
    EXPECT_EQ(read_name(), std::pair(0, blanks_to(" ,a 'b'")));

    // Fields narrower and wider than their variables, and a skip.
    static constexpr auto two_fields = make_layout(TextField(2), Skip(1), TextField(6));
    std::string first(4, '?');
    std::string second(3, '?');
    ASSERT_EQ(begin_fixed_read(10, two_fields), 0);
    EXPECT_EQ(fixed_read_item(first), 0);
    EXPECT_EQ(fixed_read_item(second), 0);
    EXPECT_EQ(end_fixed_read(), 0);
    EXPECT_EQ(first, "ne  ");
    EXPECT_EQ(second, "t  ");

    EXPECT_EQ(read_name({.end_of_file_branch = true}).first, -1);
    disconnect_unit(10);
}

TEST(FixedReadFile, EndOfFileWithoutBranchEndsTheRun) {
    TempDir dir;
    const std::string file = (dir / "empty.txt").string();
    write_file(file, "");
    const test_support::Outcome outcome = run_in_child([&] {
        use_profile(cellseries_profile);
        connect_unit(10, file, {.status = "old"});
        std::array<char, 80> name{};
        begin_fixed_read(10, file_name_layout);
        fixed_read_item(name);
        end_fixed_read();
        _exit(0);
    });
    EXPECT_EQ(outcome.err,
              "textrec: severe (24): end-of-file during read, unit 10, file " + file + "\r\n");
    EXPECT_EQ(outcome.status, 24);
}

}  // namespace
