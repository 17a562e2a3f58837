// The common shape of a value in model output, taken apart in the pass that
// finds its end: an optional sign, digits, an optional point and digits, 18
// digits at most, no exponent. Digits are taken eight at a time from one
// 64-bit load of the record (the digits of a word, its first character in
// the lowest byte), so a token costs a few loads and multiplications and
// the end of its digit runs is found without a branch per character.
//
// The reader gives the digits to the same construction as every other
// token, so a value read this way has exactly the bits it would have
// through the full scan. Any other token is left to the full scan.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textrecord/detail/free_reader.hpp"

namespace textrecord::detail {

// The eight characters of `record` from `position` on as one word, the
// first in the lowest byte; past the end of the record the bytes are zero,
// which no digit is. Never reads outside the record: near its end the word
// is loaded from the record's last eight characters and shifted down.
inline std::uint64_t word_at(std::string_view record, std::size_t position) noexcept {
    const std::size_t left = record.size() - position;
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (left >= 8) {
            std::memcpy(&word, record.data() + position, 8);
            return word;
        }
        if (left == 0) return 0;
        if (record.size() >= 8) {
            std::memcpy(&word, record.data() + record.size() - 8, 8);
            return word >> (8 * (8 - left));
        }
    }
    const std::size_t count = left < 8 ? left : 8;
    for (std::size_t k = 0; k < count; ++k) {
        word |= std::uint64_t{static_cast<unsigned char>(record[position + k])} << (8 * k);
    }
    return word;
}

// How many of the word's characters, from its first, are digits (0..8).
constexpr int digit_run(std::uint64_t word) noexcept {
    constexpr std::uint64_t high_nibbles = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t low_nibbles = 0x0F0F0F0F0F0F0F0Fu;
    // A character is a digit when, with '0' taken away, its byte is below
    // ten: no bit in the high nibble, and the low nibble plus six still
    // below 16. Neither sum carries into the next byte.
    const std::uint64_t offset = word ^ 0x3030303030303030u;
    const std::uint64_t not_digit =
        (offset & high_nibbles) | (((offset & low_nibbles) + 0x0606060606060606u) & high_nibbles);
    // One bit (the top one) for every byte that is not a digit.
    const std::uint64_t marks =
        (not_digit | (not_digit << 1) | (not_digit << 2) | (not_digit << 3)) & 0x8080808080808080u;
    return marks == 0 ? 8 : std::countr_zero(marks) / 8;
}

// The number the first `count` (1..8) characters of the word stand for,
// all of them digits.
constexpr std::uint64_t digits_value(std::uint64_t word, int count) noexcept {
    // Move the digits to the top, so that the bytes below are leading zeros.
    word <<= 8 * (8 - count);
    word = ((word & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
    word = ((word & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return ((word & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

inline constexpr std::uint64_t run_scale[9] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};

// The digits of a run from `position`, added to `head`; false when they
// would make more than 18 digits in all.
inline bool take_digit_run(std::string_view record, std::size_t& position, std::uint64_t& head,
                           int& count) noexcept {
    for (;;) {
        const std::uint64_t word = word_at(record, position);
        const int run = digit_run(word);
        if (run == 0) return true;
        if (count + run > 18) return false;
        head = head * run_scale[run] + digits_value(word, run);
        count += run;
        position += static_cast<std::size_t>(run);
        if (run < 8) return true;
    }
}

// The token at `position` of `record` when it has the common shape and
// ends at a blank, tab, comma, slash, right parenthesis or the end of the
// record: its length, with `digits` (head, power, negative; taken is 0 for
// a zero) and `real_form` set. 0 when it has another shape, `digits` then
// being unspecified; an asterisk after it makes a repeat form, also 0.
// The digits are written in place rather than returned: the reader keeps
// them as the current token's, and a copy of the whole would cost a stall
// on every value.
inline std::size_t take_common_number(std::string_view record, std::size_t position,
                                      DecimalDigits& digits, bool& real_form) noexcept {
    std::size_t at = position;
    const std::size_t size = record.size();
    const bool signed_token = at != size && (record[at] == '-' || record[at] == '+');
    digits.negative = signed_token && record[at] == '-';
    at += signed_token ? 1 : 0;
    int count = 0;
    std::uint64_t head = 0;
    std::int64_t power = 0;
    // Most values fit in one word with their point: digits, point, digits
    // and the character after them. Take the point out, then convert all
    // the digits in one step.
    const std::uint64_t word = word_at(record, at);
    const int whole = digit_run(word);
    const int after_point = whole + 1;
    const bool point_inside = whole < 7 && ((word >> (8 * whole)) & 0xFF) == '.';
    const int fraction = point_inside ? digit_run(word >> (8 * after_point)) : 0;
    const std::size_t end_of_whole = at + static_cast<std::size_t>(whole);
    if (point_inside && after_point + fraction < 8) {
        const std::uint64_t low = (std::uint64_t{1} << (8 * whole)) - 1;
        const std::uint64_t joined = (word & low) | ((word >> 8) & ~low);
        count = whole + fraction;
        if (count == 0) return 0;
        head = digits_value(joined, count);
        power = -fraction;
        real_form = true;
        at += static_cast<std::size_t>(after_point + fraction);
    } else if (!point_inside && whole < 8 &&
               (end_of_whole == size || record[end_of_whole] != '.')) {
        // Digits alone, ended inside the word by something other than a
        // point, or by the end of the record.
        if (whole == 0) return 0;
        count = whole;
        head = digits_value(word, count);
        real_form = false;
        at = end_of_whole;
    } else {
        // Eight digits or more, or a point in the word's last character.
        if (!take_digit_run(record, at, head, count)) return 0;
        real_form = at != size && record[at] == '.';
        if (real_form) {
            ++at;
            const int whole_digits = count;
            if (!take_digit_run(record, at, head, count)) return 0;
            power = whole_digits - count;
        }
        if (count == 0) return 0;
    }
    if (at != size) {
        const char next = record[at];
        if (!(next == ' ' || next == '\t' || next == ',' || next == '/' || next == ')')) return 0;
    }
    digits.head = head;
    digits.tail = 0;
    digits.power = power;
    digits.any_digit = true;
    // Leading zeros are counted in `count` but are not significant; only
    // whether there is a significant digit at all matters past this point.
    digits.taken = head == 0 ? 0 : count;
    return at - position;
}

// A token of the common shape taken apart (see take_common_number).
struct CommonNumber {
    bool taken = false;  // false: not of the common shape, use the full scan
    std::size_t length = 0;
    bool real_form = false;
    DecimalDigits digits;  // head and power set; taken is 0 for a zero

    friend constexpr bool operator==(const CommonNumber&, const CommonNumber&) = default;
};

//   "-12.50 7" at 0 -> {true, 6, true, {head 1250, power -2, negative}}
//   "1e5" at 0      -> not taken
inline CommonNumber read_common_number(std::string_view record, std::size_t position) noexcept {
    CommonNumber number;
    number.length = take_common_number(record, position, number.digits, number.real_form);
    if (number.length == 0) return {};
    number.taken = true;
    return number;
}

}  // namespace textrecord::detail
