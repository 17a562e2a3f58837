// Fixed-field writing: each value rendered into its field's columns, and
// the write request on a unit.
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
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/wave_record.hpp"
#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "switcher/parameter_file.hpp"
#include "textrecord/detail/line_writer.hpp"
#include "textrecord/field.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using test_support::read_file;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

using cellseries::one_line_layout;
using flipstd::header_layout;
using flipstd::pair_layout;

// Labels the rounding rule in failure messages; whatever is not away_from_zero is reported as "to
// even".
constexpr std::string_view halfway_name(Halfway halfway) {
    return halfway == Halfway::away_from_zero ? "away from zero" : "to even";
}

// The field as rendered; a renderer says it fit exactly when it wrote
// something other than asterisks.
std::string fixed(float value, int width, int decimals, Halfway halfway) {
    // The question marks stand in for columns the renderer has not reached, so a column left
    // unwritten shows up in the comparison instead of passing as a blank.
    std::string field(static_cast<std::size_t>(width), '?');
    const bool fit = render_fixed(field, decimals, value, halfway);
    EXPECT_EQ(fit, field.find('*') == std::string::npos) << field;
    return field;
}

// Integers are set to the right of their field, blanks before the sign, and a value that needs
// more columns than the field has turns the whole field into asterisks.
TEST(FixedWrite, IntFieldRendering) {
    struct Case {
        std::int32_t value;
        int width;
        std::string_view field;
    };
    // A minus sign costs a column: 9999 fills four columns, while -1000 needs five and so becomes
    // "****". For the same reason -2147483648 fits in eleven columns but not in ten, where
    // 2147483647 still does.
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
        // Blanks to the left in each of the counts that are filled apart.
        {7, 4, "   7"},
        {-42, 7, "    -42"},
        {1, 8, "       1"},
        {1, 9, "        1"},
        {-5, 18, "                -5"},
        {5, 18, "                 5"},
        {0, 40, "                                       0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.value);
        std::string field(static_cast<std::size_t>(c.width), '?');
        const bool fit = render_int(field, c.value);
        EXPECT_EQ(field, c.field);
        // The expected result is read off the expected text, so a renderer that writes asterisks
        // but reports success, or the reverse, fails here even when the text matches.
        EXPECT_EQ(fit, c.field.find('*') == std::string_view::npos);
    }
}

// The ends of a field's range are written, one step beyond them is not.
TEST(FixedWrite, FieldRangesFollowWidthAndDecimals) {
    // One column has no room for a sign, so its range starts at 0. With four columns the sign
    // leaves three digits, hence -999 against 9999.
    static_assert(int_field_range(1) == IntFieldRange{0, 9});
    static_assert(int_field_range(4) == IntFieldRange{-999, 9999});
    // Ten columns could show 9999999999, so here the upper end is set by the 32-bit integer and no
    // longer by the width; the lower end is still the width's, a sign and nine digits.
    static_assert(int_field_range(10) == IntFieldRange{-999999999, 2147483647});
    // A sign and ten digits cover the whole 32-bit range, and wider fields add nothing, as the
    // next line states. The lowest value is written as a subtraction because 2147483648 does not
    // fit an int literal.
    static_assert(int_field_range(11) == IntFieldRange{-2147483647 - 1, 2147483647});
    static_assert(int_field_range(40) == int_field_range(11));
    // Going up to 12 passes the widths at which the two ends of the range stop following the
    // width: 10 for the highest value and 11 for the lowest.
    for (int width = 1; width <= 12; ++width) {
        SCOPED_TRACE(width);
        const IntFieldRange range = int_field_range(width);
        std::string field(static_cast<std::size_t>(width), '?');
        EXPECT_TRUE(render_int(field, range.lowest));
        EXPECT_TRUE(render_int(field, range.highest));
        // From width 11 on the range begins at the smallest 32-bit integer, and one less would be
        // signed overflow, which is undefined. There is then no value below the range to try.
        if (range.lowest > std::numeric_limits<std::int32_t>::min()) {
            EXPECT_FALSE(render_int(field, range.lowest - 1));
        }
        // The same guard for the upper end, which is the largest 32-bit integer from width 10 on.
        if (range.highest < std::numeric_limits<std::int32_t>::max()) {
            EXPECT_FALSE(render_int(field, range.highest + 1));
        }
    }

    struct Case {
        int width;
        int decimals;
        std::string_view lowest;
        std::string_view highest;
    };
    // The point takes a column as well as the decimals. In FixedField(5,4) nothing is left before
    // the point, so no negative value fits and the range starts at 0; FixedField(6,0) shows
    // "99999." and "-9999."; FixedField(3,3) has no column for the point, and both ends are empty.
    constexpr Case cases[] = {
        {5, 3, "-0.999", "9.999"},  // flipstd's first header real
        {5, 4, "0", "0.9999"},      // and the other three
        {6, 2, "-99.99", "999.99"}, {6, 0, "-9999", "99999"}, {2, 0, "0", "9"},
        {1, 0, "0", "0"},           {3, 2, "0", "0.99"},      {3, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "FixedField(" << c.width << ',' << c.decimals << ')');
        const FixedFieldRange range = fixed_field_range(c.width, c.decimals);
        EXPECT_EQ(range, (FixedFieldRange{std::string(c.lowest), std::string(c.highest)}));
        // Empty ends mean the field can show no number. The conversion below has to be skipped for
        // them, since std::stod throws on an empty string.
        if (c.highest.empty()) continue;
        // One unit in the last decimal place, the smallest move that reaches the next number the
        // field could show. For FixedField(5,3) it is 0.001, and 9.999 plus that is 10.000, one
        // column too many.
        const double step = std::pow(10.0, -c.decimals);
        // The ends and their neighbours lie next to numbers of the decimal grid, far from halfway,
        // so both rules have to give the same answer.
        for (const Halfway halfway : {Halfway::away_from_zero, Halfway::to_even}) {
            SCOPED_TRACE(halfway_name(halfway));
            const double lowest = std::stod(std::string(c.lowest));
            const double highest = std::stod(std::string(c.highest));
            std::string field(static_cast<std::size_t>(c.width), '?');
            EXPECT_TRUE(render_fixed(field, c.decimals, static_cast<float>(lowest), halfway));
            EXPECT_TRUE(render_fixed(field, c.decimals, static_cast<float>(highest), halfway));
            EXPECT_FALSE(
                render_fixed(field, c.decimals, static_cast<float>(lowest - step), halfway));
            EXPECT_FALSE(
                render_fixed(field, c.decimals, static_cast<float>(highest + step), halfway));
        }
    }
}

// The two expected columns differ just where the stored float lies exactly halfway between two
// decimals, or where that choice decides whether the field overflows.
TEST(FixedWrite, FixedFieldRendering) {
    struct Case {
        float value;
        int width;
        int decimals;
        std::string_view away;  // flipstd
        std::string_view even;  // cellseries
    };
    // 0.125 is exact in binary and halfway between 0.12 and 0.13, so the rules part; 0.375 gives
    // 0.38 under both because 7 is odd. The stored 12.345f lies a little above its decimal, so no
    // tie arises. In FixedField(1,0), 0.5 rounded up to 1 needs two columns and gives "*", while
    // rounded to even it is zero and shows as ".".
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
    // Infinities and NaN have no digits to show, so they take the same path as an overflow:
    // asterisks over the full width and, through the check inside fixed, a result of false.
    for (float value :
         {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(fixed(value, 6, 2, Halfway::away_from_zero), "******");
    }
}

// Short text is moved to the right end of its field, and long text loses its tail: "ab" in five
// columns has three blanks before it, "abcdef" in three columns becomes "abc". Unlike a number,
// text that is too long is cut and not replaced by asterisks.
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
        render_text(field, c.text);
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
        // Works from the last digit to the first, as on paper. "75" times 5 goes 25, write 5 carry
        // 2, then 37, write 7 carry 3, and the carry left over becomes a new leading digit: "375".
        const int product = (*it - '0') * factor + carry;
        *it = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    // A carry left after the first digit lengthens the number. It is taken apart digit by digit,
    // so a factor that leaves a carry above 9 would still come out right.
    while (carry != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// Adds one to a decimal digit string.
void increment_digits(std::string& digits) {
    auto it = digits.rbegin();
    // Trailing nines turn to zero while the carry moves left: "1299" becomes "1300".
    for (; it != digits.rend() && *it == '9'; ++it) *it = '0';
    // The carry ran off the front because the digits were all nines, so "999" becomes "1000". The
    // caller must expect the string to grow by one.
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
    // Leading zeros go first, so that the length of the string tells how many columns the number
    // needs. When nothing but zeros is there the search finds no position, and the minimum with
    // the size erases the whole string.
    scaled.erase(0, std::min(scaled.find_first_not_of('0'), scaled.size()));
    // Has to be taken before the padding below puts zeros back. It is what drops the sign of a
    // negative value that rounds to nothing: -0.001 with two decimals is shown as 0.00.
    const bool zero = scaled.empty();
    // Makes sure there are at least as many digits as decimals, so the split below cannot start
    // before the string. With three decimals "5" becomes "005", which splits into no integer
    // digits and "005".
    if (scaled.size() < d) scaled.insert(0, d - scaled.size(), '0');
    const std::string integer_digits = scaled.substr(0, scaled.size() - d);
    const std::string decimal_digits = scaled.substr(scaled.size() - d);
    const std::string sign = negative && !zero ? "-" : "";
    std::string text = sign + integer_digits + "." + decimal_digits;
    const auto w = static_cast<std::size_t>(width);
    // The width is checked on the shortest form, without a zero before the point. That zero is
    // optional and must not be what makes a value overflow: 0.1234 fits FixedField(5,4) as
    // ".1234".
    if (text.size() > w) return std::string(w, '*');
    if (integer_digits.empty()) {
        // Columns to the left of the point. Two hold both a sign and a zero; a single one holds
        // the zero of a positive value, or else the sign alone. So in FixedField(3,1) 0.5 is "0.5"
        // and -0.5 is "-.5".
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
    // The fraction lies in [0.5, 1) for a value that is not zero, and a float has 24 significant
    // bits, so scaling by 2^24 gives a whole number and loses nothing. Working in double also
    // brings the smallest denormals into this form.
    const double fraction = std::frexp(std::fabs(static_cast<double>(value)), &exponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
    exponent -= 24;  // |value| = mantissa * 2^exponent
    std::string digits = std::to_string(mantissa);
    std::size_t fraction_digits = 0;
    // Runs just for a positive exponent, where the float is a whole number; the loop after it runs
    // just for a negative one. Either way the digit string stays exact, however long it gets.
    for (int i = 0; i < exponent; ++i) multiply_digits(digits, 2);
    // mantissa / 2^k = mantissa * 5^k / 10^k
    for (int i = 0; i < -exponent; ++i) multiply_digits(digits, 5), ++fraction_digits;
    // Guarantees at least one digit before the decimal point. Without it a value below 1 rounded
    // to no decimals would leave nothing to keep, and kept.back() below would read an empty
    // string.
    if (digits.size() <= fraction_digits)
        digits.insert(0, fraction_digits + 1 - digits.size(), '0');
    const auto d = static_cast<std::size_t>(decimals);
    // Guarantees one digit after the last decimal that is kept, because the rounding decision
    // reads it. Zeros at the end do not change the value.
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
    // Above halfway goes up and below stays. On an exact tie it goes up under the away rule, or
    // when the last kept digit is odd, so 2.5 becomes 3 or 2 according to the rule, while 3.5
    // becomes 4 under both.
    if (next > '5' || (next == '5' && (beyond || halfway == Halfway::away_from_zero || last_odd))) {
        // The kept string may gain a digit, as in 9.9996 with three decimals, where "9999" becomes
        // "10000". reference_text counts the decimals from the right, so the extra digit lands
        // before the point.
        increment_digits(kept);
    }
    return reference_text(std::signbit(value), kept, width, decimals);
}

// The same, quickly, for at most 12 decimals: a float times a power of ten
// up to 10^12 is exact in double, so floor and the remainder are exact.
std::string quick_reference_field(float value, int width, int decimals, Halfway halfway) {
    // The product is exact because 10^12 is 2^12 times 5^12: 5^12 needs 28 bits, which with the
    // float's 24 makes 52, within the 53 of a double, and the power of two merely shifts the
    // exponent. More decimals would break this.
    const double scaled = std::fabs(static_cast<double>(value)) * std::pow(10.0, decimals);
    const double below = std::floor(scaled);
    const double rest = scaled - below;
    const bool odd = std::fmod(below, 2.0) == 1.0;
    const bool up = rest > 0.5 || (rest == 0.5 && (halfway == Halfway::away_from_zero || odd));
    // An unsigned 64-bit integer has at most 20 decimal digits, so the conversion cannot run out
    // of room. The scaled value itself must stay below 2^64 for the cast to be defined.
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
    // The widths stand around what the largest float needs. It has 39 digits before the point, so
    // with the point it just fills 40 columns, and its negative overflows there but fits in 41.
    // The fields with 46 and more decimals reach down to the smallest denormal.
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
    // Written out in full so that these two do not lean on the reference above: 39 digits, the
    // point and three decimals make 43 columns, which leaves two blanks in 45.
    EXPECT_EQ(fixed(std::numeric_limits<float>::max(), 45, 3, Halfway::to_even),
              "  340282346638528859811704183484516925440.000");
    // The smallest denormal is about 1.4e-45, so with 46 decimals its last two digits are 14. The
    // number takes 48 columns and leaves four blanks.
    EXPECT_EQ(fixed(std::numeric_limits<float>::denorm_min(), 52, 46, Halfway::to_even),
              "    0.0000000000000000000000000000000000000000000014");
}

TEST(FixedWrite, FixedFieldAgreesWithReferenceAcrossAllExponents) {
    // The fixed seed makes a run repeatable with a given standard library, so a reported mismatch
    // can be met again.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::uint32_t> any_bits(0, 0xffffffffu);
    std::uniform_int_distribution<int> any_width(1, 50);
    int compared = 0;
    int failures = 0;
    while (compared < 20000) {
        // Drawing the bit pattern and not the number gives each exponent the same chance. A draw
        // uniform in value would hardly ever produce a small float.
        const auto value = std::bit_cast<float>(any_bits(random));
        // Patterns for infinity and NaN are passed over without being counted, since the reference
        // handles finite values alone.
        if (!std::isfinite(value)) continue;
        const int width = any_width(random);
        // At most one less than the width, so there is always a column for the point and the field
        // can be rendered.
        const int decimals = std::uniform_int_distribution<int>(0, width - 1)(random);
        const Halfway halfway = compared % 2 == 0 ? Halfway::away_from_zero : Halfway::to_even;
        const std::string expected = reference_field(value, width, decimals, halfway);
        const std::string got = fixed(value, width, decimals, halfway);
        // The counter moves only on a mismatch, because the second condition is not evaluated
        // otherwise. After 20 messages further mismatches are still counted but no longer printed.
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
    // Nonnegative floats have the same order as their bit patterns read as unsigned integers, so
    // adding one to the pattern gives the next larger float, and this pattern ends the walk below
    // 1000.
    const auto limit = std::bit_cast<std::uint32_t>(1000.0f);
    int failures = 0;
    const auto check = [&](float value, int decimals) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        // The lowest three bits of the pattern choose the rule, the sign and the width, so eight
        // neighbouring floats go through the eight combinations.
        const Halfway halfway = (bits & 1) != 0 ? Halfway::to_even : Halfway::away_from_zero;
        const float signed_value = (bits & 2) != 0 ? -value : value;
        // The tight width leaves a single column before the point. A negative value below 1 must
        // give up its leading zero there, and anything that rounds to 10 or more overflows.
        const int width = (bits & 4) != 0 ? 12 : decimals + 2;
        const auto columns = static_cast<std::size_t>(width);
        // Large enough for the wider field of 12 columns; the renderer gets a span of just the
        // columns in use.
        char got[16];
        const bool fit =
            render_fixed(std::span<char>(got, columns), decimals, signed_value, halfway);
        const std::string expected = quick_reference_field(signed_value, width, decimals, halfway);
        const bool expected_fit = expected.find('*') == std::string::npos;
        if ((std::string_view(got, columns) != expected || fit != expected_fit) &&
            ++failures <= 20) {
            ADD_FAILURE() << std::hexfloat << signed_value << " in FixedField(" << width << ','
                          << decimals << "), " << halfway_name(halfway) << ": got '"
                          << std::string_view(got, columns) << "', expected '" << expected << "'";
        }
    };
    for (int decimals = 0; decimals <= 4; ++decimals) {
        // Each number of decimals starts at a different pattern, so the passes do not sample the
        // same floats. The step is odd, so eight steps in a row still run through the eight
        // settings taken from the low bits. One pass takes about 560,000 samples.
        for (auto bits = static_cast<std::uint32_t>(decimals); bits < limit; bits += 2039) {
            check(std::bit_cast<float>(bits), decimals);
        }
        // Around 1500 halfway points (k + 1/2) / 10^d spread over the range.
        const double unit = std::pow(10.0, -decimals);
        // The step of k grows with the decimals to keep the count near 1500. With no decimals 1000
        // / 1500 rounds down to 0 and the maximum makes it 1, giving 1000 points; with four
        // decimals it is about 6666.
        for (double k = 0; k * unit < 1000.0;
             k += std::max(1.0, std::floor(1000.0 / unit / 1500))) {
            const auto centre = std::bit_cast<std::uint32_t>(static_cast<float>((k + 0.5) * unit));
            // Most decimal halfway points are not floats, so the window of 81 neighbours reaches
            // both sides of the true point, where a rounding taken from an inexact product would
            // go wrong.
            for (std::uint32_t bits = centre - 40; bits <= centre + 40; ++bits) {
                check(std::bit_cast<float>(bits), decimals);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Lines built by the walk alone, without a unit.
struct Value {
    // Says which of the three members below holds the value; the other two keep their zero or
    // empty state.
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
    // The texts are copies, as the writer goes on to reuse its line for the next one.
    std::vector<std::string> lines;
    // For each line, the first value that did not fit its field.
    std::vector<std::optional<FieldOverflow>> overflows;
    // Stays at placed when the walk took the values to the end. Otherwise it holds the cause, and
    // the line being built at that moment is not added to lines.
    detail::Placement stopped = detail::Placement::placed;
};
Built build(Layout layout, std::initializer_list<Value> values,
            Halfway halfway = Halfway::away_from_zero) {
    std::string buffer;
    detail::LineWriter writer(layout, buffer, halfway);
    Built built;
    for (const Value& value : values) {
        // The same value is offered again after a line has ended, since the put that met the end
        // of the layout did not place it. With two fields and the values 1, 2, 3, the 3 first
        // closes the line of 1 and 2 and then opens the next.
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
            // A mismatch, or a layout with no field for a value, ends the walk here. Retrying in
            // those cases would repeat without end.
            if (placed != detail::Placement::layout_ended) {
                built.stopped = placed;
                return built;
            }
            // The line and its overflow have to be taken before begin_next_line, which starts both
            // afresh.
            built.lines.emplace_back(writer.line());
            built.overflows.push_back(writer.first_overflow());
            writer.begin_next_line();
        }
    }
    // The last line is put out even if it is short or empty, so a walk with no values still yields
    // one empty line.
    built.lines.emplace_back(writer.line());
    built.overflows.push_back(writer.first_overflow());
    return built;
}

// When values are left over, the walk goes back to the group and not to the leading IntField(2),
// so later lines start with a three-column field. The repeat count applies again on each return.
constexpr auto restart_layout =
    make_layout(IntField(2), Skip(1), Group(2)(IntField(3), Skip(2)), FixedField(5, 1));
// A group within a group: one line takes 1, then twice a two-column integer followed by two single
// digits with a blank before them. The closing Skip(3) leaves nothing in the line, as no value
// comes after it.
constexpr auto inner_group_layout =
    make_layout(IntField(1), Group(2)(IntField(2), Group(2)(Skip(1), IntField(1))), Skip(3));
// The field without a width takes the length of its text, so "cdefg" adds five columns directly
// after the four-column field.
constexpr auto text_layout = make_layout(Skip(1), TextField(4), TextField());
constexpr auto blank_layout = make_layout(Skip(3));
// The first value has a field, but the part the walk returns to consists of skips, so a second
// value can never be placed.
constexpr auto skips_after_group_layout = make_layout(IntField(2), Group(2)(Skip(1)));
// With no group to return to, the walk starts over from the first element, Skip(1) included, which
// gives "  1", "  2" and "  3".
constexpr auto groupless_layout = make_layout(Skip(1), IntField(2), Skip(4));

TEST(FixedWrite, WalkBuildsLines) {
    struct Case {
        std::string_view what;
        Layout layout;
        std::initializer_list<Value> values;
        std::vector<std::string> lines;
    };
    // The braces here extend the life of the arrays behind the initializer lists to that of the
    // table, so the loop below may read them. An initializer list assigned later from a temporary
    // would not have that.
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
    // The header case needs its first ten integers in place before the eleventh meets a real
    // field. The last two cases differ in when they stop: at the first value, or at the first one
    // after the layout has been used up.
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

TEST(FixedWrite, WalkRemembersTheFirstValueThatOverflowed) {
    using Overflow = std::optional<FieldOverflow>;
    // Pairs the position of a value, counted from 0 on its line, with the field it did not fit.
    const auto at = [](std::size_t value, Element field) {
        return Overflow(FieldOverflow{value, field});
    };
    struct Case {
        std::string_view what;
        Layout layout;
        std::initializer_list<Value> values;
        std::vector<Overflow> overflows;  // one for each line
    };
    // Six values over a two-field layout make three lines: 12345 is value 0 of the first, the
    // second has no overflow, and -5000 is value 1 of the third. In the header case that expects
    // value 3, the later 0.99996 overflows too, as it rounds to 1.0000, but the earlier 12 is the
    // one kept.
    const Case cases[] = {
        {"every value fits", pair_layout, {integer(9999), integer(-999)}, {std::nullopt}},
        {"second value", pair_layout, {integer(1), integer(10000)}, {at(1, IntField(4))}},
        {"the first of two", pair_layout, {integer(-1000), integer(10000)}, {at(0, IntField(4))}},
        {"counted afresh on each line",
         pair_layout,
         {integer(12345), integer(1), integer(2), integer(3), integer(4), integer(-5000)},
         {at(0, IntField(4)), std::nullopt, at(1, IntField(4))}},
        {"header integer before a real",
         header_layout,
         {integer(1), integer(0), integer(1), integer(12), integer(2), integer(0), integer(0),
          integer(1), integer(0), integer(0), real(0.1f), real(0.99996f), real(0.05f), real(0.5f),
          integer(1)},
         {at(3, IntField(1))}},
        {"real that rounds past its field",
         header_layout,
         {integer(1), integer(0), integer(1), integer(1), integer(2), integer(0), integer(0),
          integer(1), integer(0), integer(0), real(0.1f), real(0.99996f), real(0.05f), real(0.5f),
          integer(-1)},
         {at(11, FixedField(5, 4))}},
        {"a field inside a group and a repeated one",
         one_line_layout,
         {integer(0), integer(10), integer(1), integer(100), integer(3), real(1000.0f)},
         {at(3, IntField(2))}},
        {"text is cut, not refused", text_layout, {text("abcdefgh"), text("xyz")}, {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built built = build(c.layout, c.values);
        EXPECT_EQ(built.stopped, detail::Placement::placed);
        EXPECT_EQ(built.overflows, c.overflows);
    }
}

TEST(FixedWrite, WalkFollowsTheHalfwayRuleItIsGiven) {
    static constexpr auto layout = make_layout(FixedField(5, 2), FixedField(6, 0));
    // Both numbers are exact ties. Rounding works on the magnitude, so away from zero takes -12.5
    // to -13, and to even takes it to -12.
    EXPECT_EQ(build(layout, {real(0.125f), real(-12.5f)}, Halfway::away_from_zero).lines,
              std::vector<std::string>{" 0.13  -13."});
    EXPECT_EQ(build(layout, {real(0.125f), real(-12.5f)}, Halfway::to_even).lines,
              std::vector<std::string>{" 0.12  -12."});
}

// fit_line as a program checks its values before a write: the first value
// shown as asterisks counted over all lines, and the failure the write
// would meet, an overflow before it still reported.
TEST(FixedWrite, FitLineSaysWhatAWriteWouldMeet) {
    static constexpr auto two_fields = make_layout(IntField(4), Skip(1), IntField(4));
    const auto overflow = [](std::size_t value, Element field) {
        return std::optional(FieldOverflow{value, field});
    };
    struct Case {
        std::string_view what;
        Layout layout;
        std::vector<FieldValue> values;
        LineFit fit;
    };
    // Here a value's position runs on across lines, unlike the writer's own count: -5000 is the
    // fourth value, so it is reported as 3 although it stands second on its line. An overflow
    // leaves the status at 0, whereas 60 and 61 are the numbers a write would fail with; both
    // parts can be set at once.
    const Case cases[] = {
        {"every value fits", two_fields, {9999, -999}, {}},
        {"header example", two_fields, {12, 12345}, {overflow(1, IntField(4)), 0}},
        {"counted over the lines of a restart",
         pair_layout,
         {1, 2, 3, -5000},
         {overflow(3, IntField(4)), 0}},
        {"the first of several lines",
         pair_layout,
         {12345, 1, 2, -5000},
         {overflow(0, IntField(4))}},
        {"a real rounded past its field",
         header_layout,
         {1, 0, 1, 1, 2, 0, 0, 1, 0, 0, 0.1f, 0.99996f, 0.05f, 0.5f, 1},
         {overflow(11, FixedField(5, 4)), 0}},
        {"text is cut, not refused", text_layout, {"abcdefgh", "xyz"}, {}},
        {"a real for an integer field", two_fields, {12, 2.5f}, {std::nullopt, 61}},
        {"an overflow before the mismatch",
         two_fields,
         {12345, 2.5f},
         {overflow(0, IntField(4)), 61}},
        {"no field for a value", blank_layout, {1}, {std::nullopt, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit_line(c.layout, c.values, Halfway::away_from_zero), c.fit);
    }
}

// The examples at the head of field.hpp.
TEST(FixedWrite, FieldHeaderExamples) {
    std::string field(4, '?');
    EXPECT_TRUE(render_int(field, -12));
    EXPECT_EQ(field, " -12");
    // The width comes from the length of the string, so it is made five columns long for the
    // second example.
    field.assign(5, '?');
    EXPECT_TRUE(render_fixed(field, 2, 0.125f, Halfway::to_even));
    EXPECT_EQ(field, " 0.12");
    EXPECT_EQ(int_field_range(4), (IntFieldRange{-999, 9999}));
}

// Requests on real files: the lines as they reach the file, CR LF and all.

// Writes one line of `values` through `layout` on `unit` as a program does.
template <class... Values>
int write_line(UnitNumber unit, Layout layout, Values... values) {
    // Once a step has failed the remaining values are not offered, and the first failure is the
    // one returned. The values are taken from left to right, as the order of the comma fold
    // guarantees.
    int status = begin_fixed_write(unit, layout);
    ((status = status != 0 ? status : fixed_write_item(values)), ...);
    // Called whatever happened before, so that a failed write does not leave its request open for
    // the next one.
    const int ended = end_fixed_write();
    return status != 0 ? status : ended;
}

TEST(FixedWriteFile, WorkedExamplesReachTheFile) {
    const test_support::ScopedProfile profile_in_use(flipstd_profile);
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

    const test_support::ScopedProfile one_line_profile(cellseries_profile);
    const std::string one_line = (dir / "oneline.dat").string();
    // The line already in the file must survive, since the unit is connected for appending.
    write_file(one_line, "earlier\r\n");
    ASSERT_EQ(connect_unit(12, one_line, {.status = "unknown", .access = "append"}), 0);
    EXPECT_EQ(
        write_line(12, one_line_layout, 0, 10, 1, 2, 3, 1.37f, 8.5f, 8.5f, 113.0f, 99.0f, 999.0f),
        0);
    // 1000.0 needs seven columns with two decimals and the field has six, so it shows as
    // asterisks, yet the request returns 0: an overflow marks the line without failing the write.
    // 12.25 is a tie and becomes 12.2 under this profile.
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
        const test_support::ScopedProfile profile_in_use(*profile);
        ASSERT_EQ(connect_unit(20, file, {.status = "replace"}), 0);
        // These three are held exactly by a float, and each lies halfway between two numbers its
        // field can show.
        EXPECT_EQ(write_line(20, ties, 0.125f, 248.5f, 0.25f), 0);
        disconnect_unit(20);
    }
    EXPECT_EQ(read_file(file), " 0.12  248.  0.2\r\n");
}

TEST(FixedWriteFile, LayoutRestartPutsOutEachLine) {
    const test_support::ScopedProfile profile_in_use(flipstd_profile);
    TempDir dir;
    const std::string file = (dir / "restart.dat").string();
    ASSERT_EQ(connect_unit(20, file, {.status = "replace"}), 0);
    // Five values in a two-field layout make three lines, and the last ends after its single value
    // with no blanks to fill it up.
    EXPECT_EQ(write_line(20, pair_layout, 1, 2, 3, 4, 5), 0);
    disconnect_unit(20);
    EXPECT_EQ(read_file(file), "   1    2\r\n   3    4\r\n   5\r\n");
}

TEST(FixedWriteFile, UnconnectedUnitWritesItsDefaultFile) {
    TempDir dir;
    // Done in a child process because the file is created in the current directory, and changing
    // that here would affect the other tests.
    const test_support::Outcome outcome = run_in_child([&] {
        use_profile(flipstd_profile);
        // The exit status 98 tells a failed change of directory apart from the status of the
        // write.
        if (chdir(dir.path().string().c_str()) != 0) _exit(98);
        const int status = write_line(31, pair_layout, 7, 8);
        // Needed before _exit, which ends the process without running destructors or exit handlers
        // that might otherwise finish the file.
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
    // Static, so that the lambdas below can use it without a capture.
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
        // Written anew for each case, so that a line left by one failure could not be taken for
        // the outcome of the next.
        write_file(file, "kept\r\n");
        const test_support::Outcome outcome = run_in_child([&] {
            use_profile(cellseries_profile);
            (void)connect_unit(12, file, {.status = "unknown", .access = "append"});
            c.body();
            // Reached just when the body returns. The failure should have ended the process before
            // that, and the 0 given here then differs from the expected status.
            _exit(0);
        });
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status);
        // The values placed before the failure were not written: the unfinished line is dropped
        // whole and the file keeps its earlier content.
        EXPECT_EQ(read_file(file), "kept\r\n");
    }
}

TEST(FixedWriteFile, StatusVariableReturnsTheFailure) {
    const test_support::ScopedProfile profile_in_use(flipstd_profile);
    TempDir dir;
    const std::string file = (dir / "out.dat").string();
    ASSERT_EQ(connect_unit(12, file, {.status = "replace"}), 0);
    ASSERT_EQ(begin_fixed_write(12, pair_layout, {.status_variable = true}), 0);
    EXPECT_EQ(fixed_write_item(1), 0);
    EXPECT_EQ(fixed_write_item(2.5f), 61);
    // The request stays failed: 3 would fit an integer field, but it is refused with the status of
    // the first failure, and so is the end.
    EXPECT_EQ(fixed_write_item(3), 61);
    EXPECT_EQ(end_fixed_write(), 61);

    static test_support::FaultPlatform faults(system_platform());
    const Platform previous = set_platform(faults.as_platform());
    using test_support::Call;
    // The count so far plus one selects the very next write call, whatever number of calls came
    // before.
    faults.fail(Call::write, faults.count(Call::write) + 1, ENOSPC);
    ASSERT_EQ(begin_fixed_write(12, pair_layout, {.status_variable = true}), 0);
    // Placing the value still succeeds, because it only fills the line in memory. The full disk is
    // met when the request ends and the line is written.
    EXPECT_EQ(fixed_write_item(1), 0);
    EXPECT_EQ(end_fixed_write(), 38);
    // Put back before the next write, so that it goes to the real system again.
    set_platform(previous);

    // A failed request does not disable the unit. This line is the only one in the file, since
    // neither of the two failed requests left anything behind.
    EXPECT_EQ(write_line(12, pair_layout, 4, 5), 0);
    disconnect_unit(12);
    EXPECT_EQ(read_file(file), "   4    5\r\n");
}

}  // namespace
