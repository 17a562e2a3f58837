// Field rendering: a value into its field's columns exactly, and a line of
// fields built from a layout without a unit.
#include "textrecord/field.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "textrecord/detail/inlining.hpp"
#include "textrecord/detail/line_writer.hpp"
#include "textrecord/diagnostics.hpp"

namespace textrecord {

namespace {

// The integer part of a finite real in `limb_count` 32-bit limbs, lowest
// first: five hold any single's (below 2^128, and a carry out of the
// decimals), 33 any double's (below 2^1024): standard C++ has no wider
// integer. It needs only what printing its digits takes: a shift to build
// it, division by ten with the remainder, and an increment for a carry out
// of the decimals.
template <std::size_t limb_count>
class LongInteger {
  public:
    constexpr LongInteger(std::uint64_t value = 0) noexcept {
        limbs_[0] = static_cast<std::uint32_t>(value);
        limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    }

    // value * 2^shift, the result below 2^(32 * limb_count).
    static constexpr LongInteger shifted(std::uint64_t value, int shift) noexcept {
        LongInteger wide;
        wide.limbs_[0] = 0;
        wide.limbs_[1] = 0;
        const auto index = static_cast<std::size_t>(shift / 32);
        const int within = shift % 32;
        const std::uint64_t low = value << within;
        const std::uint64_t high = within == 0 ? 0 : value >> (64 - within);
        const std::uint32_t parts[3] = {static_cast<std::uint32_t>(low),
                                        static_cast<std::uint32_t>(low >> 32),
                                        static_cast<std::uint32_t>(high)};
        for (std::size_t k = 0; k < 3 && index + k < limb_count; ++k) {
            wide.limbs_[index + k] = parts[k];
        }
        return wide;
    }

    constexpr std::uint32_t operator%(std::uint32_t divisor) const noexcept {
        LongInteger quotient = *this;
        return quotient.divide(divisor);
    }

    constexpr LongInteger& operator/=(std::uint32_t divisor) noexcept {
        divide(divisor);
        return *this;
    }

    constexpr LongInteger& operator++() noexcept {
        for (std::uint32_t& limb : limbs_) {
            if (++limb != 0) break;
        }
        return *this;
    }

    friend constexpr bool operator==(const LongInteger&, const LongInteger&) = default;

  private:
    constexpr std::uint32_t divide(std::uint32_t divisor) noexcept {
        std::uint64_t remainder = 0;
        for (std::size_t k = limb_count; k-- > 0;) {
            const std::uint64_t part = (remainder << 32) | limbs_[k];
            limbs_[k] = static_cast<std::uint32_t>(part / divisor);
            remainder = part % divisor;
        }
        return static_cast<std::uint32_t>(remainder);
    }

    std::array<std::uint32_t, limb_count> limbs_{};
};

// The largest single, (2^24 - 1) * 2^104, and the largest double,
// (2^53 - 1) * 2^971, digit by digit.
static_assert([] {
    constexpr std::string_view digits = "340282346638528859811704183484516925440";
    LongInteger<5> value = LongInteger<5>::shifted(0xffffff, 104);
    for (std::size_t k = digits.size(); k-- > 0; value /= 10) {
        if (value % 10 != static_cast<std::uint32_t>(digits[k] - '0')) return false;
    }
    return value == 0;
}());
static_assert([] {
    constexpr std::string_view digits =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
        "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
        "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
        "168738177180919299881250404026184124858368";
    LongInteger<33> value = LongInteger<33>::shifted(0x1fffffffffffff, 971);
    for (std::size_t k = digits.size(); k-- > 0; value /= 10) {
        if (value % 10 != static_cast<std::uint32_t>(digits[k] - '0')) return false;
    }
    return value == 0;
}());

bool fill_asterisks(std::span<char> field) noexcept {
    std::fill(field.begin(), field.end(), '*');
    return false;
}

// Puts blanks in the columns from `first` up to `end`. A field leaves few
// of them: two stores that may overlap cover up to sixteen, where a call
// to fill them would cost more than the digits.
TEXTRECORD_ALWAYS_INLINE void blank(char* first, char* end) noexcept {
    static constexpr std::array<char, 8> blanks = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const auto count = static_cast<std::size_t>(end - first);
    if (count == 0) return;
    if (count >= 8) {
        if (count > 16) {
            std::memset(first, ' ', count);
            return;
        }
        std::memcpy(first, blanks.data(), 8);
        std::memcpy(end - 8, blanks.data(), 8);
    } else if (count >= 4) {
        std::memcpy(first, blanks.data(), 4);
        std::memcpy(end - 4, blanks.data(), 4);
    } else if (count >= 2) {
        std::memcpy(first, blanks.data(), 2);
        std::memcpy(end - 2, blanks.data(), 2);
    } else {
        *first = ' ';
    }
}

// Finishes a FixedField whose decimals already stand in the last
// `decimals` columns: the point, the integer digits of the rounded value,
// the sign, blanks; or asterisks when the text does not fit. Returns
// whether it fit.
//
// The columns left of the point decide the leading zero of a value below
// one: with two or more the zero is written and the sign goes left of it;
// with one, it holds the zero, or the sign of a negative value; with none,
// there is no zero (and no room for a sign).
template <class Unsigned>
bool finish_fixed(std::span<char> field, int decimals, bool negative, Unsigned integer_part,
                  bool rounds_to_zero) noexcept {
    const std::ptrdiff_t free_columns = std::ssize(field) - decimals - 1;
    const bool sign = negative && !rounds_to_zero;
    char* const first = field.data();
    char* text = first + free_columns;
    *text = '.';
    if (integer_part != 0) {
        do {
            if (text == first) return fill_asterisks(field);
            *--text = static_cast<char>('0' + static_cast<int>(integer_part % 10));
            integer_part /= 10;
        } while (integer_part != 0);
    } else if (free_columns >= 2 || (free_columns == 1 && !sign)) {
        *--text = '0';
    }
    if (sign) {
        if (text == first) return fill_asterisks(field);
        *--text = '-';
    }
    blank(first, text);
    return true;
}

// Whether a value with remainder `remainder` (of `half` twice over) above
// the candidate `quotient` rounds up.
constexpr bool rounds_up(std::uint64_t remainder, std::uint64_t half, bool quotient_odd,
                         Halfway halfway) noexcept {
    if (remainder != half) return remainder > half;
    return halfway == Halfway::away_from_zero || quotient_odd;
}

constexpr std::array<std::uint64_t, 10> powers_of_ten = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The binary fraction of a real below one, held as a fixed-point number of
// `limb_count` 32-bit limbs with the point above its top limb: multiplying
// by ten carries the next decimal digit out of the top. Five limbs (160
// bits) hold any single's fraction (149 bits at most), 34 limbs (1088
// bits) any double's (1074 bits at most).
template <std::size_t limb_count>
class BinaryFraction {
  public:
    // fraction / 2^bits, with fraction < 2^bits, fraction < 2^64 and
    // bits <= 32 * limb_count.
    BinaryFraction(std::uint64_t fraction, int bits) noexcept {
        const int shift = 32 * static_cast<int>(limb_count) - bits;
        const auto index = static_cast<std::size_t>(shift / 32);
        const int within = shift % 32;
        const std::uint64_t low = fraction << within;
        const std::uint64_t high = within == 0 ? 0 : fraction >> (64 - within);
        const std::uint32_t parts[3] = {static_cast<std::uint32_t>(low),
                                        static_cast<std::uint32_t>(low >> 32),
                                        static_cast<std::uint32_t>(high)};
        for (std::size_t k = 0; k < 3 && index + k < limb_count; ++k) limbs_[index + k] = parts[k];
    }

    int next_digit() noexcept {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        return static_cast<int>(carry);
    }

    bool is_zero() const noexcept {
        return std::all_of(limbs_.begin(), limbs_.end(), [](std::uint32_t l) { return l == 0; });
    }

  private:
    std::array<std::uint32_t, limb_count> limbs_{};
};

// Any finite value, any number of decimals: the decimals are generated
// one by one from the exact binary fraction, the digit after the last one
// and whatever follows it decide the rounding, and a carry runs back
// through the decimals into the integer part.
// Kept out of line: the common case below needs none of its state.
// `Integer` holds the value's integer part, `Fraction` its binary fraction.
template <class Integer, class Fraction>
TEXTRECORD_NOINLINE bool render_fixed_exact(std::span<char> field, int decimals, bool negative,
                                            std::uint64_t mantissa, int exponent,
                                            Halfway halfway) noexcept {
    Integer integer_part = 0;
    std::uint64_t fraction = 0;
    int fraction_bits = 0;
    if (exponent >= 0) {
        integer_part = Integer::shifted(mantissa, exponent);
    } else {
        fraction_bits = -exponent;
        if (fraction_bits < 64) {
            integer_part = mantissa >> fraction_bits;
            fraction = mantissa & ((std::uint64_t{1} << fraction_bits) - 1);
        } else {
            fraction = mantissa;
        }
    }
    const auto decimal_count = static_cast<std::size_t>(decimals);
    char* const first_decimal = field.data() + field.size() - decimal_count;
    bool all_zero = integer_part == 0;
    std::optional<Fraction> rest;
    if (fraction != 0) rest.emplace(fraction, fraction_bits);
    for (std::size_t i = 0; i < decimal_count; ++i) {
        const int digit = rest ? rest->next_digit() : 0;
        first_decimal[i] = static_cast<char>('0' + digit);
        all_zero = all_zero && digit == 0;
    }
    if (rest) {
        const int next = rest->next_digit();
        const bool beyond = !rest->is_zero();
        const char last = decimal_count > 0 ? first_decimal[decimal_count - 1]
                                            : static_cast<char>('0' + (integer_part % 10));
        const bool up =
            next > 5 ||
            (next == 5 && (beyond || halfway == Halfway::away_from_zero || (last - '0') % 2 == 1));
        if (up) {
            all_zero = false;
            std::size_t i = decimal_count;
            while (i > 0 && first_decimal[i - 1] == '9') first_decimal[--i] = '0';
            if (i > 0) {
                ++first_decimal[i - 1];
            } else {
                ++integer_part;
            }
        }
    }
    return finish_fixed(field, decimals, negative, integer_part, all_zero);
}

}  // namespace

bool render_int(std::span<char> field, std::int32_t value) noexcept {
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* const first = field.data();
    char* text = first + field.size();
    do {
        if (text == first) return fill_asterisks(field);
        *--text = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        if (text == first) return fill_asterisks(field);
        *--text = '-';
    }
    blank(first, text);
    return true;
}

bool render_fixed(std::span<char> field, int decimals, float value, Halfway halfway) noexcept {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const auto biased = static_cast<int>((bits >> 23) & 0xff);
    const std::uint32_t stored = bits & 0x7fffff;
    if (biased == 0xff || static_cast<std::size_t>(decimals) + 1 > field.size()) {
        return fill_asterisks(field);
    }
    // value = mantissa * 2^exponent exactly.
    const std::uint32_t mantissa = biased == 0 ? stored : stored | 0x800000;
    const int exponent = biased == 0 ? -149 : biased - 150;
    if (decimals > 9 || exponent > 0) {
        return render_fixed_exact<LongInteger<5>, BinaryFraction<5>>(field, decimals, negative,
                                                                     mantissa, exponent, halfway);
    }
    // The common case: a value below 2^24 and at most nine decimals.
    // mantissa * 10^decimals fits in 54 bits, so the rounded value
    // round(mantissa * 10^decimals / 2^-exponent) comes out of one
    // shift with its remainder, exactly.
    const std::uint64_t scale = powers_of_ten[static_cast<std::size_t>(decimals)];
    const std::uint64_t scaled = mantissa * scale;
    const int shift = -exponent;
    std::uint64_t rounded = 0;
    if (shift == 0) {
        rounded = scaled;
    } else if (shift < 64) {
        rounded = scaled >> shift;
        const std::uint64_t remainder = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rounds_up(remainder, half, (rounded & 1) != 0, halfway)) ++rounded;
    }
    // With a shift of 64 or more the value lies far below half a unit of
    // the last decimal (scaled < 2^54 < 2^63) and rounds to zero.
    std::uint64_t integer_part = rounded;
    char* digit = field.data() + field.size();
    for (int i = 0; i < decimals; ++i) {
        *--digit = static_cast<char>('0' + integer_part % 10);
        integer_part /= 10;
    }
    return finish_fixed(field, decimals, negative, integer_part, rounded == 0);
}

bool render_fixed(std::span<char> field, int decimals, double value, Halfway halfway) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t stored = bits & 0xfffffffffffff;
    if (biased == 0x7ff || static_cast<std::size_t>(decimals) + 1 > field.size()) {
        return fill_asterisks(field);
    }
    // value = mantissa * 2^exponent exactly.
    const std::uint64_t mantissa = biased == 0 ? stored : stored | (std::uint64_t{1} << 52);
    const int exponent = biased == 0 ? -1074 : biased - 1075;
    return render_fixed_exact<LongInteger<33>, BinaryFraction<34>>(field, decimals, negative,
                                                                   mantissa, exponent, halfway);
}

void render_text(std::span<char> field, std::string_view text) noexcept {
    if (text.size() >= field.size()) {
        std::copy_n(text.data(), field.size(), field.data());
        return;
    }
    const std::size_t blanks = field.size() - text.size();
    std::fill_n(field.data(), blanks, ' ');
    std::copy(text.begin(), text.end(), field.data() + blanks);
}

FixedFieldRange fixed_field_range(int width, int decimals) {
    const int left_of_point = width - decimals - 1;
    if (left_of_point < 0 || decimals < 0) return {};
    const auto nines = [](int count) { return std::string(static_cast<std::size_t>(count), '9'); };
    const std::string fraction = decimals > 0 ? "." + nines(decimals) : "";
    if (left_of_point == 0) return {"0", decimals > 0 ? "0" + fraction : "0"};
    const std::string highest = nines(left_of_point) + fraction;
    if (left_of_point == 1) return {decimals > 0 ? "-0" + fraction : "0", highest};
    return {"-" + nines(left_of_point - 1) + fraction, highest};
}

LineFit fit_line(Layout layout, std::span<const FieldValue> values, Halfway halfway) {
    std::string line;
    detail::LineWriter writer(layout, line, halfway);
    LineFit fit;
    std::size_t line_start = 0;  // the place of the current line's first value
    for (std::size_t at = 0; at < values.size();) {
        const detail::Placement placed =
            std::visit([&writer](auto value) { return writer.put(value); }, values[at]);
        switch (placed) {
            case detail::Placement::placed:
                ++at;
                continue;
            case detail::Placement::layout_ended:
                if (const auto overflow = writer.first_overflow();
                    overflow && !fit.first_overflow) {
                    fit.first_overflow =
                        FieldOverflow{line_start + overflow->value, overflow->field};
                }
                writer.begin_next_line();
                line_start = at;
                continue;
            case detail::Placement::type_mismatch:
                fit.status = number_of(Diagnostic::type_mismatch);
                break;
            case detail::Placement::no_value_field:
                fit.status = number_of(Diagnostic::format_loop);
                break;
        }
        break;
    }
    if (const auto overflow = writer.first_overflow(); overflow && !fit.first_overflow) {
        fit.first_overflow = FieldOverflow{line_start + overflow->value, overflow->field};
    }
    return fit;
}

std::string render_line(const Profile& profile, Layout layout, std::span<const FieldValue> values) {
    std::string lines;
    std::string line;
    detail::LineWriter writer(layout, line, profile.halfway);
    for (std::size_t at = 0; at < values.size();) {
        const detail::Placement placed =
            std::visit([&writer](auto value) { return writer.put(value); }, values[at]);
        switch (placed) {
            case detail::Placement::placed:
                ++at;
                continue;
            case detail::Placement::layout_ended:
                lines += writer.line();
                lines += "\r\n";
                writer.begin_next_line();
                continue;
            case detail::Placement::type_mismatch:
            case detail::Placement::no_value_field: {
                const Diagnostic diagnostic = placed == detail::Placement::type_mismatch
                                                  ? Diagnostic::type_mismatch
                                                  : Diagnostic::format_loop;
                std::string_view words = diagnostic_text(number_of(diagnostic));
                words = words.substr(0, words.find(", unit"));
                throw std::invalid_argument("textrec: (" + std::to_string(number_of(diagnostic)) +
                                            "): " + std::string(words) + ", value " +
                                            std::to_string(at + 1));
            }
        }
    }
    lines += writer.line();
    return lines;
}

}  // namespace textrecord
