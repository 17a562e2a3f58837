// Token to value: the numbers of free-form reading, without units or
// requests. Each call takes one token as text and gives its value with a
// status (0, or the diagnostic number a free-form read would raise), so a
// program can check a value the way a read would take it.
//
//   scan_numeric_token("1.5e3,7", false) -> {5, true, 0}
//   real_value("1.37", false)           -> {1.37f, 0}
//   integer_value("2.5e9")              -> {-1794967296, 0}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textrecord/export.hpp"

namespace textrecord {

// A token's value and the status of its conversion.
template <class T>
struct Converted {
    T value{};       // the value, when status is 0
    int status = 0;  // 0, or the diagnostic number of the failure

    friend constexpr bool operator==(const Converted&, const Converted&) = default;
};

// A numeric token found at the start of `text`: it runs to the first blank,
// tab, comma, slash, right parenthesis or asterisk, or to the end.
struct NumericScan {
    std::size_t length = 0;  // the token's characters
    bool real_form = false;  // holds a decimal point or an exponent letter
    int status = 0;          // 0, or 59

    friend constexpr bool operator==(const NumericScan&, const NumericScan&) = default;
};

// Finds and checks the numeric token at the start of `text`. Its characters
// must be digits, signs, at most one point and at most one exponent letter
// (D, E, Q in either case); otherwise 59. With `strict` (the cellseries
// profile) a sign may not follow a sign, an exponent letter needs a digit
// after the last sign before it, and the token needs a digit after its last
// sign.
//   scan_numeric_token("1.5e3,7", false) -> {5, true, 0}
//   scan_numeric_token("1e+", true)      -> {3, true, 59}
[[nodiscard]] TEXTRECORD_API NumericScan scan_numeric_token(std::string_view text,
                                                            bool strict) noexcept;

// The value of a numeric token for an integer target. Integer form: optional
// sign and digits in -2147483648..2147483647, a sign alone gives 0. Real
// form: the decimal number truncated toward zero to 64 bits and cut to its
// low 32 bits, 0 beyond the 64-bit range. Status 64 for a sign inside the
// digits, a value out of range or a real-form token that decimal_value
// refuses.
//   "2.5e9" -> -1794967296, "1e39" -> 0, "2147483648" -> status 64
[[nodiscard]] TEXTRECORD_API Converted<std::int32_t> integer_value(std::string_view token) noexcept;

// The decimal number of a numeric token in double precision: the first 27
// significant digits as an integer (up to 9 digits exact, longer ones built
// nine digits at a time, each step rounded), times the double nearest the
// power of ten (below 1e-46 the product of two such doubles). The exponent
// is a letter with optional sign and digits ("1e" is 1) or a sign right
// after the mantissa ("1.5+3" is 1500). A token without a non-zero digit
// gives zero, negative when it has a minus sign before a digit. Status 64
// for characters left over or a value beyond double precision.
[[nodiscard]] TEXTRECORD_API Converted<double> decimal_value(std::string_view token) noexcept;

// The value of a numeric token for a real target: decimal_value rounded to
// single precision, ties to even. Status 64 above 3.4028235677973362e38;
// tiny values become zero or subnormal without a failure. A number with a
// non-zero digit that becomes zero keeps its sign; a token without one
// reads as -0.0 only with `negative_zero` (the cellseries profile) and a
// minus sign.
//   "1.37" -> 1.37f, "-1e-50" -> -0.0f, "-0.0" -> -0.0f or +0.0f,
//   "1e39" -> status 64
[[nodiscard]] TEXTRECORD_API Converted<float> real_value(std::string_view token,
                                                         bool negative_zero) noexcept;

}  // namespace textrecord
