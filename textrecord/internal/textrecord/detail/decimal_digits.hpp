// Inside the library: a decimal number taken apart, the form in which every
// numeric token that is not of the common shape reaches its conversion.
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

// A decimal number taken apart: its first 27 significant digits as an
// integer and the power of ten that scales them.
struct DecimalDigits {
    std::uint64_t head = 0;  // the first 18 significant digits
    std::uint64_t tail = 0;  // the next nine
    int taken = 0;           // significant digits in head and tail
    std::int64_t power = 0;
    bool negative = false;
    bool any_digit = false;

    friend constexpr bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

struct SplitDecimal {
    DecimalDigits digits;
    Diagnostic failure = no_failure;  // 64 for characters left over
};

// A numeric token taken apart by the rules of decimal_value.
SplitDecimal split_decimal(std::string_view token) noexcept;

}  // namespace textrecord::detail
