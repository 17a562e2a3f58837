// The number rules of free-form reading through their public calls: where
// a numeric token ends and whether its characters may stand there, and its
// value for an integer, a double and a single-precision target.
#include "textrecord/number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

using textrecord::Converted;
using textrecord::NumericScan;

struct ScanCase {
    std::string_view text;
    bool strict;
    NumericScan expected;
};

const ScanCase accepted_scans[] = {
    {"1.5e3,7", false, {5, true, 0}},
    {"42", false, {2, false, 0}},
    {"-7 8", false, {2, false, 0}},
    {"+7\t8", true, {2, false, 0}},
    {"12/", false, {2, false, 0}},
    {"12)", false, {2, false, 0}},
    {"3*4", false, {1, false, 0}},
    {".5", true, {2, true, 0}},
    {"5.", true, {2, true, 0}},
    {"1d2", true, {3, true, 0}},
    {"1Q2", true, {3, true, 0}},
    {"1.5E-3", true, {6, true, 0}},
    // Signs that only the cellseries profile refuses.
    {"1e+", false, {3, true, 0}},
    {"+-1", false, {3, false, 0}},
    {"1-", false, {2, false, 0}},
};

// Refused with 59; where the scan stopped is not part of the answer.
const ScanCase refused_scans[] = {
    {"1x", false, {}}, {"1.2.3", false, {}}, {"1e2e3", false, {}}, {"1e+", true, {}},
    {"+-1", true, {}}, {"1-", true, {}},     {"-", true, {}},
};

TEST(Number, ScanNumericToken) {
    for (const ScanCase& c : accepted_scans) {
        SCOPED_TRACE(std::string(c.text) + (c.strict ? " strict" : ""));
        const NumericScan got = textrecord::scan_numeric_token(c.text, c.strict);
        EXPECT_EQ(got.length, c.expected.length);
        EXPECT_EQ(got.real_form, c.expected.real_form);
        EXPECT_EQ(got.status, 0);
    }
    for (const ScanCase& c : refused_scans) {
        SCOPED_TRACE(std::string(c.text) + (c.strict ? " strict" : ""));
        EXPECT_EQ(textrecord::scan_numeric_token(c.text, c.strict).status, 59);
    }
}

struct IntegerCase {
    std::string_view token;
    Converted<std::int32_t> expected;
};

const IntegerCase integer_cases[] = {
    {"0", {0, 0}},
    {"007", {7, 0}},
    {"-0", {0, 0}},
    {"+", {0, 0}},
    {"-", {0, 0}},
    {"2147483647", {2147483647, 0}},
    {"-2147483648", {std::numeric_limits<std::int32_t>::min(), 0}},
    // Real form: truncated toward zero, then its low 32 bits.
    {"1.9", {1, 0}},
    {"-1.9", {-1, 0}},
    {"1e", {1, 0}},
    {"1.5+3", {1500, 0}},
    {"2.5e9", {-1794967296, 0}},
    {"4294967297.5", {1, 0}},
    {"1e39", {0, 0}},
    // Refused.
    {"2147483648", {0, 64}},
    {"-2147483649", {0, 64}},
    {"1-2", {0, 64}},
    {"1e400", {0, 64}},
};

TEST(Number, IntegerValue) {
    for (const IntegerCase& c : integer_cases) {
        SCOPED_TRACE(c.token);
        const Converted<std::int32_t> got = textrecord::integer_value(c.token);
        EXPECT_EQ(got.status, c.expected.status);
        if (c.expected.status == 0) {
            EXPECT_EQ(got.value, c.expected.value);
        }
    }
}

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

struct RealCase {
    std::string_view token;
    bool negative_zero;
    float value;
    int status;
};

constexpr float largest = std::numeric_limits<float>::max();
constexpr float smallest = std::numeric_limits<float>::denorm_min();

const RealCase real_cases[] = {
    {"1.37", false, 1.37f, 0},
    {"0.1", false, 0.1f, 0},
    {"-0.5", false, -0.5f, 0},
    {"3.4028235e38", false, largest, 0},
    {"3.40282356e38", false, largest, 0},
    {"1e-45", false, smallest, 0},
    // A zero without a non-zero digit: negative only in the cellseries
    // profile; one that rounds to zero keeps its sign in both.
    {"-0.0", false, 0.0f, 0},
    {"-0.0", true, -0.0f, 0},
    {"0", true, 0.0f, 0},
    {"1e-46", false, 0.0f, 0},
    {"-1e-50", false, -0.0f, 0},
    {"-1e-50", true, -0.0f, 0},
    // Above the largest single.
    {"3.4028236e38", false, 0.0f, 64},
    {"1e39", false, 0.0f, 64},
    {"-1e39", true, 0.0f, 64},
};

TEST(Number, RealValue) {
    for (const RealCase& c : real_cases) {
        SCOPED_TRACE(std::string(c.token) + (c.negative_zero ? " negative zero" : ""));
        const Converted<float> got = textrecord::real_value(c.token, c.negative_zero);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.value),
                      std::bit_cast<std::uint32_t>(c.value))
                << got.value;
        }
    }
}

}  // namespace
