// Inside the library: a decimal number taken apart, the form in which every
// numeric token reaches its conversion (decimal_rules.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "textrecord/diagnostics.hpp"

namespace textrecord::detail {

// No failure: the value stands.
inline constexpr Diagnostic no_failure{};

// A value, or the diagnostic that says why there is none: the form in which
// the number rules hand a failure on, as a Diagnostic from where it arises
// to the request that prints it.
template <class T>
struct Checked {
    T value{};
    Diagnostic failure = no_failure;

    bool failed() const noexcept { return failure != no_failure; }
};

// What the characters of a number make of it for an integer target.
enum class NumberForm : std::uint8_t {
    integer,        // a sign and digits only: the integer itself, if it fits
    real,           // a point or an exponent letter: the number truncated
    sign_exponent,  // an exponent by its sign alone, no point: no integer
};

// A decimal number taken apart, the one form in which every numeric token
// reaches its conversion, from the common shape's pass (common_number.hpp)
// and from the full rules (split_decimal) alike: its first 27 significant
// digits as an integer and the power of ten that scales them.
struct DecimalDigits {
    std::uint64_t head = 0;  // the first 18 significant digits
    std::uint64_t tail = 0;  // the next nine
    int tail_digits = 0;     // the digits in tail (0..9)
    std::int64_t power = 0;
    bool negative = false;
    bool any_digit = false;
    NumberForm form = NumberForm::integer;
    // No digits in tail and a power from -46 to 0: the value is head times
    // one power of ten from the table, no larger than head, so no range
    // check of any target can fire. Every number of the common shape is.
    bool one_product = false;

    friend constexpr bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

struct SplitDecimal {
    DecimalDigits digits;
    Diagnostic failure = no_failure;  // 64 for characters left over
};

// A numeric token taken apart by the rules of decimal_value.
SplitDecimal split_decimal(std::string_view token) noexcept;

}  // namespace textrecord::detail
