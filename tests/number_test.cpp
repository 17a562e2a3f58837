// The number rules of free-form reading through their public calls: where
// a numeric token ends and whether its characters may stand there, and its
// value for an integer, a double and a single-precision target. And the
// rules' own pieces where two scanners must agree: the characters that end
// a token, and the digits both scans take from one.
#include "textrecord/number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "support/test_support.hpp"
#include "textrecord/detail/common_number.hpp"
#include "textrecord/detail/decimal_rules.hpp"

namespace {

using test_support::bits;
using textrecord::Converted;
using textrecord::integer_value;
using textrecord::NumericScan;
using textrecord::real_value;
using textrecord::scan_numeric_token;

struct ScanCase {
    std::string_view text;
    NumericScan lenient;
    int strict_status;
};

TEST(Number, NumericTokenCharacters) {
    const ScanCase cases[] = {
        {"123 4", {3, false, 0}, 0},  {"1.5e3,7", {5, true, 0}, 0}, {"-7/", {2, false, 0}, 0},
        {"4)", {1, false, 0}, 0},     {"3*5", {1, false, 0}, 0},    {"1\t", {1, false, 0}, 0},
        {"1e", {2, true, 0}, 0},      {"1.e", {3, true, 0}, 0},     {".5", {2, true, 0}, 0},
        {"-.5", {3, true, 0}, 0},     {"5.", {2, true, 0}, 0},      {"1-2", {3, false, 0}, 0},
        {"+-1", {3, false, 0}, 59},   {"1e+", {3, true, 0}, 59},    {"1e+-5", {5, true, 0}, 59},
        {"e5", {2, true, 0}, 59},     {"-e5", {3, true, 0}, 59},    {"1-e5", {4, true, 0}, 59},
        {".", {1, true, 0}, 59},      {"-", {1, false, 0}, 59},     {"+", {1, false, 0}, 59},
        {"12a", {2, false, 59}, 59},  {"1.2.3", {3, true, 59}, 59}, {"1e5e5", {3, true, 59}, 59},
        {"1d5Q5", {3, true, 59}, 59}, {"1\r", {1, false, 59}, 59},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(scan_numeric_token(c.text, false), c.lenient);
        NumericScan strict = c.lenient;
        if (c.lenient.status == 0) strict.status = c.strict_status;
        EXPECT_EQ(scan_numeric_token(c.text, true), strict);
    }
}

TEST(Number, IntegerValues) {
    struct Case {
        std::string_view token;
        Converted<std::int32_t> expected;
    };
    const Case cases[] = {
        {"0", {0, 0}},
        {"-0", {0, 0}},
        {"+42", {42, 0}},
        {"000000000000000000000000000012", {12, 0}},
        {"2147483647", {2147483647, 0}},
        {"-2147483648", {-2147483647 - 1, 0}},
        {"2147483648", {0, 64}},
        {"-2147483649", {0, 64}},
        {"99999999999999999999999", {0, 64}},
        {"-", {0, 0}},
        {"+", {0, 0}},
        {"1-2", {0, 64}},
        {"+-1", {0, 64}},
        {"12.7", {12, 0}},
        {"-3.9", {-3, 0}},
        {".5", {0, 0}},
        {"1e3", {1000, 0}},
        {"2.5e9", {-1794967296, 0}},
        {"4294967296.5", {0, 0}},
        {"-4294967297", {0, 64}},
        {"-4294967297.", {-1, 0}},
        {"9.2233720368547748e18", {-1024, 0}},  // 2^63 - 1024: the last double below 2^63
        {"9.223372036854775808e18", {0, 0}},    // 2^63: beyond the 64-bit range
        {"-9.223372036854775808e18", {0, 0}},   // -2^63 itself; its low 32 bits are 0
        {"1e19", {0, 0}},
        {"1e308", {0, 0}},
        {"1e309", {0, 64}},
        {"1.5-1+2", {0, 64}},
        {"1e", {1, 0}},
        {"1.5+3", {1500, 0}},
        {"1e-400", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        EXPECT_EQ(integer_value(c.token), c.expected);
    }
}

struct RealCase {
    std::string_view token;
    float expected;
    int status = 0;
};

void expect_reals(std::span<const RealCase> cases, bool negative_zero) {
    for (const RealCase& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        const Converted<float> got = real_value(c.token, negative_zero);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(bits(got.value), bits(c.expected)) << got.value << " vs " << c.expected;
        }
    }
}

// Each expected value was worked out by hand from the digits, the double
// nearest the power of ten and the two roundings, and cross-checked with
// exact rational arithmetic.
TEST(Number, RealValuesOfLongDigitStringsAndLargeExponents) {
    const RealCase cases[] = {
        {"0.1", 0x1.99999ap-4f},
        {"1.37", 1.37f},
        {"3.3333333333333333333333333333333", 0x1.aaaaaap+1f},
        // Digits past the 27th only move the point.
        {"123456789012345678901234567890", 0x1.8ee91p+96f},
        {"99999999999999999999999999999e-29", 1.0f},
        {"1.000000059604644775390625000000001", 1.0f},
        // Below 1e-46 the power of ten is a product of two doubles.
        {"12345678901234567e-54", 0x1.0cdd76p-126f},
        {"123456789012345678901234567e-70", 0x1.2p-146f},
        {"1.234e-49", 0.0f},
        // The edges of the single range.
        {"3.4028235677973362e38", 0x1.fffffep+127f},
        {"3.4028235677973366e38", 0.0f, 64},
        {"-3.4028235677973366e38", 0.0f, 64},
        {"1e39", 0.0f, 64},
        {"1e400", 0.0f, 64},
        {"0e400", 0.0f},
        {"1.17549435e-38", 0x1p-126f},
        {"1e-45", 0x1p-149f},
        {"7.0064923216240862e-46", 0x1p-149f},
        {"7.006492321624085e-46", 0.0f},
        {"1e-50", 0.0f},
        {"1e-99999999999999999999", 0.0f},
        {"0.000000000000000000000000000000000000000000000000000000000000001e63", 1.0f},
        {"2.0-1", 0x1.99999ap-3f},
        {"1-2", 0x1.47ae14p-7f},
        {"1.5+3", 1500.0f},
        {"1e+0005", 100000.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"+-1", 0.0f},
        {"1.5e3.", 0.0f, 64},
        {"1e5+5", 0.0f, 64},
    };
    expect_reals(cases, false);
}

// Rounding first to double and then to single is not always the correctly
// rounded single: these tokens lie just above a midpoint between two singles
// (or on one) and the double step moves them onto or across it.
TEST(Number, DiffersFromCorrectRoundingWhereTheStepsSaySo) {
    struct Case {
        std::string_view token;
        float construction;
        float correctly_rounded;
    };
    const Case cases[] = {
        {"1.0000000596046448", 1.0f, 0x1.000002p+0f},
        {"1.000000059604644775390625000000001", 1.0f, 0x1.000002p+0f},
        {"6.824250158388168e-04", 0x1.65c988p-11f, 0x1.65c98ap-11f},
        {"2.3222141787708526e+29", 0x1.772c88p+97f, 0x1.772c86p+97f},
        // An exact midpoint, pushed up by the double nearest 1e-5.
        {"1.60489531250e+06", 0x1.87d1f6p+20f, 0x1.87d1f4p+20f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token));
        float reference = 0.0f;
        std::from_chars(c.token.data(), c.token.data() + c.token.size(), reference);
        EXPECT_EQ(bits(reference), bits(c.correctly_rounded));
        EXPECT_EQ(bits(real_value(c.token, true).value), bits(c.construction));
    }
}

// With at most nine digits and a power of ten up to 1e22 either way, the
// construction must equal the double nearest the exact value, then rounded
// to single.
TEST(Number, AgreesWithNearestDoubleForShortDigitStrings) {
    std::mt19937_64 random(20240611);
    const char letters[] = "DEQdeq";
    for (int n = 0; n < 1'000'000; ++n) {
        const int digit_count = 1 + static_cast<int>(random() % 9);
        std::string digits;
        for (int k = 0; k < digit_count; ++k) digits += static_cast<char>('0' + random() % 10);
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digit_count + 1));
        const int power = static_cast<int>(random() % 45) - 22;  // of the digits as an integer
        const int exponent = power + (digit_count - point);
        const bool negative = random() % 2 == 0;

        std::string token = negative ? "-" : (random() % 2 == 0 ? "+" : "");
        token += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                 digits.substr(static_cast<std::size_t>(point));
        if (exponent != 0 || random() % 2 == 0) {
            token += letters[random() % 6];
            token += std::to_string(exponent);
        }
        const std::string plain = (negative ? "-" : "") + digits + "e" + std::to_string(power);
        double nearest = 0.0;
        std::from_chars(plain.data(), plain.data() + plain.size(), nearest);
        const float expected = static_cast<float>(nearest);

        const Converted<float> got = real_value(token, true);
        ASSERT_EQ(got.status, 0) << token;
        ASSERT_EQ(bits(got.value), bits(expected)) << token << " vs " << plain;
    }
}

// The double a token names, before any rounding to a single.
struct DecimalCase {
    std::string_view token;
    double value;
    int status;
};

const DecimalCase decimal_cases[] = {
    {"1.5", 1.5, 0},       {".5", 0.5, 0},
    {"5.", 5.0, 0},        {"-2.25", -2.25, 0},
    {"1e", 1.0, 0},        {"1d2", 100.0, 0},
    {"1.5e3", 1500.0, 0},  {"1.5+3", 1500.0, 0},
    {"1.5-1", 0.15, 0},    {"123456789012", 123456789012.0, 0},
    {"0", 0.0, 0},         {"-0", -0.0, 0},
    {"-0.000e5", -0.0, 0}, {"+0", 0.0, 0},
    {"1e400", 0.0, 64},    {"1.5x", 0.0, 64},
};

TEST(Number, DecimalValue) {
    for (const DecimalCase& c : decimal_cases) {
        SCOPED_TRACE(c.token);
        const Converted<double> got = textrecord::decimal_value(c.token);
        EXPECT_EQ(got.status, c.status);
        // Bit for bit: the sign of a zero counts.
        if (c.status == 0) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value),
                      std::bit_cast<std::uint64_t>(c.value))
                << got.value;
        }
    }
}

// Every byte after a number: the common shape's pass takes the number up to
// it exactly when the token rules end a token there that is no repeat
// count, and the token rules end one at a blank, tab, comma, slash, right
// parenthesis or asterisk.
TEST(Number, EveryScanEndsATokenAtTheSameCharacters) {
    constexpr std::string_view endings = " \t,/)*";
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        if (textrecord::detail::is_digit(c) || c == '.') continue;  // the number goes on
        const std::string text = std::string("-12") + c + "5";
        SCOPED_TRACE(code);
        const NumericScan full = scan_numeric_token(text, false);
        const bool token_ends = full.status == 0 && full.length == 3;
        EXPECT_EQ(token_ends, endings.find(c) != std::string_view::npos);
        const textrecord::detail::CommonNumber common =
            textrecord::detail::take_common_digits(text.data(), text.data() + text.size());
        EXPECT_EQ(common.end == text.data() + 3, token_ends && c != '*');
        EXPECT_TRUE(common.end == nullptr || common.end == text.data() + 3);
    }
}

// A token of the common shape: up to 18 digits, leading zeros included, a
// point among them or not, a sign or not.
std::string common_shape_token(std::mt19937_64& random) {
    std::string token = random() % 3 == 0 ? "-" : (random() % 5 == 0 ? "+" : "");
    const int digits = 1 + static_cast<int>(random() % 18);
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 2));
    for (int k = 0; k < digits; ++k) {
        if (k == point) token += '.';
        // Zeros often, so that leading and trailing ones and all-zero tokens come up.
        token += random() % 3 == 0 ? '0' : static_cast<char>('0' + random() % 10);
    }
    if (point == digits) token += '.';
    return token;
}

// The common shape's pass and the full rules take one token apart into
// the same digits, field for field.
TEST(Number, BothScansTakeTheSameDigits) {
    using textrecord::detail::split_decimal;
    using textrecord::detail::take_common_digits;
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "+7",
                                       "0.05",
                                       "1.50",
                                       "-0.000",
                                       ".5",
                                       "5.",
                                       "-.5",
                                       "000000000000000001",
                                       "123456789012345678",
                                       "1234567890.12345678"};
    std::mt19937_64 random(20270104);
    for (int n = 0; n < 200'000; ++n) tokens.push_back(common_shape_token(random));
    for (const std::string& token : tokens) {
        const textrecord::detail::CommonNumber common =
            take_common_digits(token.data(), token.data() + token.size());
        ASSERT_EQ(common.end, token.data() + token.size()) << token;
        const textrecord::detail::SplitDecimal full = split_decimal(token);
        ASSERT_EQ(full.failure, textrecord::detail::no_failure) << token;
        ASSERT_TRUE(common.digits == full.digits) << token;
    }
}

// A number of one product goes straight to its value: the same bits, and
// the same failure, as the steps every other number takes.
TEST(Number, OneProductReadsAsTheGeneralSteps) {
    using textrecord::detail::DecimalDigits;
    using textrecord::detail::NumberForm;
    using textrecord::detail::target_value;
    std::mt19937_64 random(4711);
    for (int n = 0; n < 1'000'000; ++n) {
        DecimalDigits digits;
        const int count = static_cast<int>(random() % 19);
        digits.head = random() % 1'000'000'000'000'000'000u;
        for (int k = count; k < 18; ++k) digits.head /= 10;
        if (random() % 8 == 0) digits.head = 0;
        digits.power = -static_cast<std::int64_t>(random() % 47);
        digits.negative = random() % 2 == 0;
        digits.any_digit = true;
        digits.form = random() % 2 == 0 ? NumberForm::integer : NumberForm::real;
        if (digits.form == NumberForm::integer) digits.power = 0;
        digits.one_product = true;
        DecimalDigits general = digits;
        general.one_product = false;
        const bool negative_zero = random() % 2 == 0;

        const auto single = target_value<float>(digits, negative_zero);
        const auto single_general = target_value<float>(general, negative_zero);
        ASSERT_EQ(bits(single.value), bits(single_general.value))
            << digits.head << " " << digits.power;
        ASSERT_EQ(single.failure, single_general.failure);
        const auto wide = target_value<double>(digits, negative_zero);
        const auto wide_general = target_value<double>(general, negative_zero);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(wide.value),
                  std::bit_cast<std::uint64_t>(wide_general.value))
            << digits.head << " " << digits.power;
        const auto whole = target_value<std::int32_t>(digits, false);
        const auto whole_general = target_value<std::int32_t>(general, false);
        ASSERT_EQ(whole.value, whole_general.value) << digits.head << " " << digits.power;
        ASSERT_EQ(whole.failure, whole_general.failure);
    }
}

}  // namespace
