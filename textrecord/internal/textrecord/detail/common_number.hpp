// The common shape of a value in model output, taken apart in the pass that
// finds its end: an optional sign, digits, an optional point and digits, 18
// digits at most, no exponent, ended by a blank, tab, comma, slash, right
// parenthesis or the end of the record. Values in model output are short
// (one to eight digits), so one plain loop over the characters, building
// the digits as it goes, costs less than loading and testing them a word at
// a time.
//
// The digits are those the full rules take from the same token (a test
// compares the two), and the reader converts them by the one conversion
// of every token, so a value read this way has exactly the bits it would
// have through the full scan. Any other token is left to the full scan.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textrecord/detail/char_classes.hpp"
#include "textrecord/detail/decimal_digits.hpp"

namespace textrecord::detail {

// A token of the common shape, taken apart: where it ends, and its digits
// in the form every numeric token takes (a head of at most 18 digits, a
// power of ten from -18 to 0).
struct CommonNumber {
    const char* end = nullptr;  // past the token; nullptr: not of the common shape
    DecimalDigits digits;
};

// The first `count` (0..8) digits of a word loaded in text order, each of
// its bytes turned into its digit value (0..9) by the caller; the first is
// the most significant, the bytes past them are ignored.
inline std::uint64_t value_of_digit_run(std::uint64_t digits, int count) noexcept {
    // Move the run to the top of the word so the bytes past it fall out and
    // zero bytes below it stand for leading zeros; shifted in two halves,
    // since an empty run moves by all 64 bits.
    const auto unused = static_cast<unsigned>(8 * (8 - count));
    digits = (digits << (unused / 2)) << (unused - unused / 2);
    // Pairs, then groups of four, then all eight, one product a step.
    digits = (digits * 10 + (digits >> 8)) & 0x00ff00ff00ff00ffu;
    digits = (digits * 100 + (digits >> 16)) & 0x0000ffff0000ffffu;
    return (digits * 10000 + (digits >> 32)) & 0xffffffffu;
}

// How many of the eight characters in `digits` (loaded in text order and
// turned by the caller with `^ '0'` in every byte) are decimal digits
// before the first other character: 0..8. A digit turns into 0..9; adding
// 0x76 to such a byte leaves its top bit clear, while a byte of 10 or more
// sets it (or had it set). A carry from one byte into the next comes only
// from a byte that is no digit, which already ends the run.
inline int digit_run_length(std::uint64_t digits) noexcept {
    const std::uint64_t no_digit = ((digits + 0x7676767676767676u) | digits) & 0x8080808080808080u;
    return std::countr_zero(no_digit) >> 3;
}

// Eight characters as one word, the first in the lowest byte.
inline std::uint64_t load_word(const char* p) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k) word = word << 8 | static_cast<unsigned char>(p[k]);
        return word;
    }
}

// Takes the token that begins at `p` (before `end`) when it has the common
// shape. Reads nothing at or past `end`, unless `line_end_follows` (see
// Line): then the record's line end (a carriage return or line feed)
// stands at `end` in memory and stops every run of digits by itself, so
// the characters need no test against `end` on the way, and the digits
// before the point are loaded eight at once from the padding past it.
template <bool line_end_follows = false>
inline CommonNumber take_common_digits(const char* p, const char* const end) noexcept {
    const auto more = [end](const char* at) { return line_end_follows || at != end; };
    CommonNumber number;
    if (more(p) && (*p == '-' || *p == '+')) {
        number.digits.negative = *p == '-';
        ++p;
    }
    std::uint64_t head = 0;
    const char* const first_digit = p;
    if constexpr (line_end_follows) {
        // Up to eight digits before the point at once, without a branch on
        // where they end; more go on one at a time below.
        const std::uint64_t digits = load_word(p) ^ 0x3030303030303030u;
        const int run = digit_run_length(digits);
        head = value_of_digit_run(digits, run);
        p += run;
    }
    for (unsigned digit = 0; more(p) && (digit = static_cast<unsigned char>(*p) - 48u) < 10; ++p) {
        head = head * 10 + digit;
    }
    std::ptrdiff_t count = p - first_digit;
    std::ptrdiff_t decimals = 0;
    if (more(p) && *p == '.') {
        const char* const point = p++;
        for (unsigned digit = 0; more(p) && (digit = static_cast<unsigned char>(*p) - 48u) < 10;
             ++p) {
            head = head * 10 + digit;
        }
        // Measured from the two ends: fewer values to keep while reading.
        count = p - first_digit - 1;
        decimals = p - point - 1;
        number.digits.form = NumberForm::real;
    }
    // More than 18 digits may not fit in head; those go the full way.
    if (count == 0 || count > 18) return {};
    if (p != end && !in_class<char_class::ends_value>(*p)) return {};
    number.end = p;
    number.digits.head = head;
    number.digits.power = -decimals;
    number.digits.any_digit = true;
    number.digits.one_product = true;
    return number;
}

}  // namespace textrecord::detail
