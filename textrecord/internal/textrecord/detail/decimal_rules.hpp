// Inside the library: the rules that free-form numbers are built by, shared
// by the pure conversions (number.cpp) and the reader's fast path
// (free_read.cpp): the powers of ten, and the one conversion of a number
// taken apart into a double, a single and an integer.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "textrecord/detail/char_classes.hpp"
#include "textrecord/detail/decimal_digits.hpp"
#include "textrecord/detail/inlining.hpp"
#include "textrecord/diagnostics.hpp"
#include "textrecord/number.hpp"

namespace textrecord::detail {

// Every step from digits to a value is one rounding to double (and the
// last one to single): a compiler that keeps intermediate results wider
// (the x87 unit of 32-bit x86 without SSE2 arithmetic) would give some
// tokens another value, so such a build stops here.
static_assert(FLT_EVAL_METHOD == 0,
              "the number rules need each double step rounded to double: build 32-bit x86 "
              "with -msse2 -mfpmath=sse");

inline constexpr bool is_blank(char c) noexcept {
    return is<char_class::blank>(c);
}
inline constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
inline constexpr bool is_sign(char c) noexcept {
    return is<char_class::sign>(c);
}
inline constexpr bool is_logical_letter(char c) noexcept {
    return c == 'T' || c == 't' || c == 'F' || c == 'f';
}
inline constexpr unsigned digit_of(char c) noexcept {
    return static_cast<unsigned>(c - '0');
}

// The doubles nearest 10^-46 .. 10^308; the compiler rounds each literal to
// nearest, which is what the scaling of a decimal number asks for.
inline constexpr int lowest_power = -46;
inline constexpr int highest_power = 308;
inline constexpr double powers_of_ten[highest_power - lowest_power + 1] = {
    1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34,
    1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21,
    1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,
    1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,
    1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,
    1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,
    1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,  1e52,  1e53,  1e54,  1e55,  1e56,  1e57,
    1e58,  1e59,  1e60,  1e61,  1e62,  1e63,  1e64,  1e65,  1e66,  1e67,  1e68,  1e69,  1e70,
    1e71,  1e72,  1e73,  1e74,  1e75,  1e76,  1e77,  1e78,  1e79,  1e80,  1e81,  1e82,  1e83,
    1e84,  1e85,  1e86,  1e87,  1e88,  1e89,  1e90,  1e91,  1e92,  1e93,  1e94,  1e95,  1e96,
    1e97,  1e98,  1e99,  1e100, 1e101, 1e102, 1e103, 1e104, 1e105, 1e106, 1e107, 1e108, 1e109,
    1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119, 1e120, 1e121, 1e122,
    1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129, 1e130, 1e131, 1e132, 1e133, 1e134, 1e135,
    1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142, 1e143, 1e144, 1e145, 1e146, 1e147, 1e148,
    1e149, 1e150, 1e151, 1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159, 1e160, 1e161,
    1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168, 1e169, 1e170, 1e171, 1e172, 1e173, 1e174,
    1e175, 1e176, 1e177, 1e178, 1e179, 1e180, 1e181, 1e182, 1e183, 1e184, 1e185, 1e186, 1e187,
    1e188, 1e189, 1e190, 1e191, 1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199, 1e200,
    1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207, 1e208, 1e209, 1e210, 1e211, 1e212, 1e213,
    1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220, 1e221, 1e222, 1e223, 1e224, 1e225, 1e226,
    1e227, 1e228, 1e229, 1e230, 1e231, 1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249, 1e250, 1e251, 1e252,
    1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259, 1e260, 1e261, 1e262, 1e263, 1e264, 1e265,
    1e266, 1e267, 1e268, 1e269, 1e270, 1e271, 1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278,
    1e279, 1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287, 1e288, 1e289, 1e290, 1e291,
    1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298, 1e299, 1e300, 1e301, 1e302, 1e303, 1e304,
    1e305, 1e306, 1e307, 1e308,
};

inline double power_of_ten(int exponent) noexcept {
    return powers_of_ten[exponent - lowest_power];
}

// Past these the value is certainly beyond double precision or certainly
// zero whatever the digits; clamping keeps the sums in range.
inline constexpr std::int64_t exponent_clamp = 1'000'000'000;
inline constexpr int significant_digits = 27;
inline constexpr int exact_digits = 18;  // taken in one step: < 2^63, one rounding

inline constexpr double single_overflow = 3.4028235677973362e38;

// Digits below 10^18, and so below 2^63, as a double: converted as a
// signed integer, the same value by one instruction. Every conversion of a
// decimal number starts here.
inline double double_of_head(std::uint64_t head) noexcept {
    return static_cast<double>(static_cast<std::int64_t>(head));
}

// The number a token's digits stand for, in double precision: up to 18
// digits in one exact-or-rounded step, the third group of nine scaled and
// added with one rounding, then the product with the power of ten.
inline Checked<double> double_of(const DecimalDigits& digits) noexcept {
    const double zero = digits.negative && digits.any_digit ? -0.0 : 0.0;
    if (digits.head == 0) return {zero};
    double value = double_of_head(digits.head);
    if (digits.tail_digits > 0) {
        value = std::fma(value, power_of_ten(digits.tail_digits), static_cast<double>(digits.tail));
    }
    const std::int64_t power = digits.power;
    if (power > highest_power) return {0.0, Diagnostic::conversion};
    if (power >= lowest_power) {
        value *= power_of_ten(static_cast<int>(power));
    } else if (power >= 2 * lowest_power) {
        value *= power_of_ten(lowest_power) * power_of_ten(static_cast<int>(power) - lowest_power);
    } else {
        // Below 1e-92 even 27 digits stay far below the smallest single.
        return {zero};
    }
    if (std::isinf(value)) return {0.0, Diagnostic::conversion};
    return {digits.negative ? -value : value};
}

// The same number for a double target, which keeps it unrounded: below
// 10^-92, where a single is zero whatever the digits, the digits are
// scaled by 10^-46 a step at a time until the last step is a product of
// two doubles from the table as above, or the value is zero. A token
// without a non-zero digit reads as -0.0 only with `negative_zero` and a
// minus sign, as for a single.
inline Checked<double> wide_double_of(const DecimalDigits& digits, bool negative_zero) noexcept {
    if (digits.head == 0)
        return {digits.negative && negative_zero && digits.any_digit ? -0.0 : 0.0};
    if (digits.power >= 2 * lowest_power) return double_of(digits);
    double value = double_of_head(digits.head);
    if (digits.tail_digits > 0) {
        value = std::fma(value, power_of_ten(digits.tail_digits), static_cast<double>(digits.tail));
    }
    std::int64_t power = digits.power;
    while (power < 2 * lowest_power && value != 0.0) {
        value *= power_of_ten(lowest_power);
        power -= lowest_power;
    }
    if (power < lowest_power) {
        value *= power_of_ten(lowest_power) * power_of_ten(static_cast<int>(power) - lowest_power);
    } else {
        value *= power_of_ten(static_cast<int>(power));
    }
    return {digits.negative ? -value : value};
}

// A zero keeps its sign when `keep_zero_sign`: always for a number with a
// non-zero digit that is too small to hold, and for a token with only zero
// digits in the profile that asks for it.
inline Checked<float> single_of(Checked<double> number, bool keep_zero_sign) noexcept {
    if (number.failed()) return {0.0f, number.failure};
    if (std::fabs(number.value) > single_overflow) return {0.0f, Diagnostic::conversion};
    const auto value = static_cast<float>(number.value);
    if (value == 0.0f && !keep_zero_sign) return {0.0f};
    return {value};
}

inline Checked<float> single_of(const DecimalDigits& digits, bool negative_zero) noexcept {
    return single_of(double_of(digits), negative_zero || digits.head != 0);
}

// A whole number within 64 bits, cut to its low 32 bits.
inline std::int32_t low_bits_of(double whole) noexcept {
    const auto value = static_cast<std::int64_t>(whole);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// A real-form number for an integer target: truncated through 64 bits.
inline Checked<std::int32_t> truncated(Checked<double> number) noexcept {
    if (number.failed()) return {0, number.failure};
    constexpr double two_to_63 = 9223372036854775808.0;
    if (!(number.value >= -two_to_63 && number.value < two_to_63)) return {0};
    return {low_bits_of(number.value)};
}

// An integer-form number (head holds every significant digit of one that
// fits in 32 bits).
inline Checked<std::int32_t> integer_of(const DecimalDigits& digits) noexcept {
    const std::uint64_t limit = digits.negative ? 2147483648u : 2147483647u;
    if (digits.head > limit) return {0, Diagnostic::conversion};
    const auto value = static_cast<std::int64_t>(digits.head);
    return {static_cast<std::int32_t>(digits.negative ? -value : value)};
}

// A number of one product (DecimalDigits::one_product), signed: the step
// double_of takes for it, for which none of its checks can fire.
inline double one_product_of(const DecimalDigits& digits) noexcept {
    const double value = double_of_head(digits.head) * power_of_ten(static_cast<int>(digits.power));
    return digits.negative ? -value : value;
}

// The one conversion of a number taken apart into a target: a single
// (single_of), a double kept unrounded (wide_double_of) or an integer
// (integer_of for the integer form, truncated for the real form), with
// the profile's `negative_zero`. Most numbers in model output are of one
// product, which goes straight to its value: the same bits as the steps
// that follow it, with the checks that cannot fire left out.
template <class Target>
TEXTRECORD_ALWAYS_INLINE Checked<Target> target_value(const DecimalDigits& digits,
                                                      bool negative_zero) noexcept {
    if constexpr (std::is_same_v<Target, std::int32_t>) {
        if (digits.form == NumberForm::integer) return integer_of(digits);
        if (digits.form == NumberForm::sign_exponent) return {0, Diagnostic::conversion};
        if (digits.one_product) [[likely]]
            return {low_bits_of(one_product_of(digits))};
        return truncated(double_of(digits));
    } else {
        static_assert(std::is_same_v<Target, float> || std::is_same_v<Target, double>);
        if (digits.one_product && digits.head != 0) [[likely]] {
            return {static_cast<Target>(one_product_of(digits))};
        }
        if constexpr (std::is_same_v<Target, float>) {
            return single_of(digits, negative_zero);
        } else {
            return wide_double_of(digits, negative_zero);
        }
    }
}

// A fixed field of a read request as a number: its characters with the
// blanks taken out, read by the free-form number rules of the profile
// (`strict` token checks, `negative_zero`). A field of blanks is zero; a
// field without a decimal point takes `decimals` implied decimals. The
// failure is 59 for what is no numeric token, 64 for a token the number
// rules refuse or a value out of the target's range.
Checked<std::int32_t> field_integer_value(std::string_view field, bool strict);
Checked<float> field_real_value(std::string_view field, int decimals, bool strict,
                                bool negative_zero);
Checked<double> field_double_value(std::string_view field, int decimals, bool strict,
                                   bool negative_zero);
Checked<double> checked_double_value(std::string_view token, bool negative_zero) noexcept;

// The conversions of number.hpp as the library itself takes them, the
// failure kept a Diagnostic: the public calls give its number.
struct TokenScan {
    std::size_t length = 0;
    bool real_form = false;
    Diagnostic failure = no_failure;  // 59
};
TokenScan scan_token(std::string_view text, bool strict) noexcept;
Checked<double> checked_decimal_value(std::string_view token) noexcept;
Checked<float> checked_real_value(std::string_view token, bool negative_zero) noexcept;
Checked<std::int32_t> checked_integer_value(std::string_view token) noexcept;

}  // namespace textrecord::detail
