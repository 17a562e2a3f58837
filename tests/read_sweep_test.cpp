// Every finite single-precision value, in three spellings people write (the
// shortest that reads back to it, nine significant digits, and four fixed
// decimals as std.dat carries its reals), read in both profiles: the full
// conversion of a token must give the bits of a reader written here again
// from the number rules (the first 27 significant digits built nine at a
// time, each step rounded to double, times the double nearest the power of
// ten, then rounded to single, ties to even), sharing nothing with the
// library; and a request over records of such tokens, which takes the
// common ones apart on its own fast way, must give the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/sweep.hpp"
#include "textrecord/detail/free_reader.hpp"
#include "textrecord/detail/line_buffer.hpp"
#include "textrecord/number.hpp"
#include "textrecord/profile.hpp"

namespace {

using textrecord::Profile;

// The reference's products round to double as the rules ask only where
// the compiler does not keep them wider.
static_assert(FLT_EVAL_METHOD == 0, "the reference needs each double step rounded to double");

// ---- Exact whole numbers and their rounding to double ----

// A natural number of any size in 32-bit limbs, the lowest first: only
// what building the powers of ten needs.
struct Big {
    std::vector<std::uint32_t> limbs;

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& part : limbs) {
            const std::uint64_t product = std::uint64_t{part} * factor + carry;
            part = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    // Divides by ten; whether anything was left over.
    bool divide_by_ten() {
        std::uint64_t remainder = 0;
        for (std::size_t k = limbs.size(); k-- > 0;) {
            const std::uint64_t part = remainder << 32 | limbs[k];
            limbs[k] = static_cast<std::uint32_t>(part / 10);
            remainder = part % 10;
        }
        while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
        return remainder != 0;
    }
    int bit_length() const {
        if (limbs.empty()) return 0;
        return 32 * static_cast<int>(limbs.size() - 1) +
               static_cast<int>(std::bit_width(limbs.back()));
    }
    bool bit(int index) const {
        if (index < 0 || index >= bit_length()) return false;
        return (limbs[static_cast<std::size_t>(index / 32)] >> (index % 32) & 1) != 0;
    }
    bool any_below(int index) const {
        for (int k = 0; k < index; ++k) {
            if (bit(k)) return true;
        }
        return false;
    }
    // The top 64 bits from bit `low` up (bits above low + 63 must be zero).
    std::uint64_t bits_from(int low) const {
        std::uint64_t value = 0;
        for (int k = 63; k >= 0; --k) value = value << 1 | (bit(low + k) ? 1u : 0u);
        return value;
    }
};

// A whole number given by its top bits rounded to 53 bits, ties to even:
// `top` holds the bits from `low` up, `sticky` says whether any bit below
// `low` (or any remainder of a division) is set. The result is
// top' * 2^low' exactly.
double round_to_double(std::uint64_t top, int low, bool sticky) {
    const auto width = static_cast<int>(std::bit_width(top));
    if (width <= 53) {
        // Sticky bits below a value that already fits cannot round it:
        // callers give at least 54 bits when anything lies below.
        return std::ldexp(static_cast<double>(top), low);
    }
    const int dropped = width - 53;
    std::uint64_t kept = top >> dropped;
    const bool half = (top >> (dropped - 1) & 1) != 0;
    const bool below = (top & ((std::uint64_t{1} << (dropped - 1)) - 1)) != 0 || sticky;
    if (half && (below || (kept & 1) != 0)) ++kept;
    return std::ldexp(static_cast<double>(kept), low + dropped);
}

// A whole number of up to 128 bits, in two halves, rounded to double.
double round_to_double(std::uint64_t high, std::uint64_t low) {
    if (high == 0) return round_to_double(low, 0, false);
    const auto shift = static_cast<int>(std::bit_width(high));
    const std::uint64_t top = (high << (64 - shift)) | (low >> shift);
    const bool sticky = (low & ((std::uint64_t{1} << shift) - 1)) != 0;
    return round_to_double(top, shift, sticky);
}

// The double nearest 10^power, for power from -46 to 308, from the exact
// power in a wide integer.
double nearest_power_of_ten(int power) {
    Big value;
    if (power >= 0) {
        value.limbs = {1};
        for (int k = 0; k < power; ++k) value.multiply(10);
        const int length = value.bit_length();
        if (length <= 64) return round_to_double(value.bits_from(0), 0, false);
        return round_to_double(value.bits_from(length - 64), length - 64,
                               value.any_below(length - 64));
    }
    // 2^shift / 10^-power, with shift large enough that the quotient keeps
    // more than 64 bits; a power of ten below one is never a binary
    // fraction, so something is always left over.
    const int shift = 64 + 4 * -power + 8;
    value.limbs.assign(static_cast<std::size_t>(shift / 32 + 1), 0);
    value.limbs.back() = std::uint32_t{1} << (shift % 32);
    bool left_over = false;
    for (int k = 0; k < -power; ++k) left_over = value.divide_by_ten() || left_over;
    const int length = value.bit_length();
    return round_to_double(value.bits_from(length - 64), length - 64 - shift,
                           left_over || value.any_below(length - 64));
}

constexpr int lowest_table_power = -46;
constexpr int highest_table_power = 308;

const std::vector<double>& power_table() {
    static const std::vector<double> table = [] {
        std::vector<double> powers;
        for (int p = lowest_table_power; p <= highest_table_power; ++p) {
            powers.push_back(nearest_power_of_ten(p));
        }
        return powers;
    }();
    return table;
}

double table_power(int power) {
    return power_table()[static_cast<std::size_t>(power - lowest_table_power)];
}

// A double rounded to single precision, ties to even, subnormals
// included, by its bits.
std::uint32_t single_bits(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    if (biased == 0) return sign;  // zero, or far below the smallest single
    const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1}
                                                                                    << 52;
    const int exponent = biased - 1075;  // value = significand * 2^exponent
    // Keep 24 bits, or fewer where the result is subnormal (2^-149 steps).
    const int dropped = std::max(29, -149 - exponent);
    std::uint64_t kept = 0;
    bool half = false;
    bool below = false;
    if (dropped < 64) {
        kept = significand >> dropped;
        half = (significand >> (dropped - 1) & 1) != 0;
        below = (significand & ((std::uint64_t{1} << (dropped - 1)) - 1)) != 0;
    } else if (dropped == 64) {
        half = (significand >> 63 & 1) != 0;
        below = (significand & ~(std::uint64_t{1} << 63)) != 0;
    } else {
        below = true;
    }
    if (half && (below || (kept & 1) != 0)) ++kept;
    int result_exponent = exponent + dropped;  // result = kept * 2^result_exponent
    if (kept == std::uint64_t{1} << 24) {
        kept >>= 1;
        ++result_exponent;
    }
    if (kept == 0) return sign;
    if (kept < (std::uint64_t{1} << 23)) return sign | static_cast<std::uint32_t>(kept);
    const int stored_exponent = result_exponent + 150;
    if (stored_exponent >= 255) return sign | 0x7f800000u;
    return sign | static_cast<std::uint32_t>(stored_exponent) << 23 |
           (static_cast<std::uint32_t>(kept) & 0x7fffffu);
}

// ---- The number rules for a real target ----

struct Read {
    int status = 0;  // 0, 59 or 64
    std::uint32_t bits = 0;
};

bool is_exponent_letter(char c) {
    return c == 'D' || c == 'E' || c == 'Q' || c == 'd' || c == 'e' || c == 'q';
}

// The token checks of the cellseries profile: no sign right after a sign,
// an exponent letter only after a digit that follows the last sign, and a
// digit after the last sign.
bool passes_strict_checks(std::string_view token) {
    bool digit_since_sign = false;
    char previous = '\0';
    for (const char c : token) {
        if (c == '+' || c == '-') {
            if (previous == '+' || previous == '-') return false;
            digit_since_sign = false;
        } else if (c >= '0' && c <= '9') {
            digit_since_sign = true;
        } else if (is_exponent_letter(c) && !digit_since_sign) {
            return false;
        }
        previous = c;
    }
    return digit_since_sign;
}

// A token by the number rules, before the profile has its say: the
// profiles differ only in the token checks and in the sign of a zero
// written with a minus sign.
struct Reading {
    Read read;
    bool strict_failure = false;   // breaks the cellseries checks
    bool written_zero = false;     // no non-zero digit
    bool minus_and_digit = false;  // a minus sign and at least one digit
};

Read in_profile(const Reading& reading, const Profile& profile) {
    if (reading.read.status == 0 && profile.strict_numeric_tokens && reading.strict_failure) {
        return {59};
    }
    if (reading.read.status == 0 && reading.written_zero) {
        return {0, profile.negative_zero && reading.minus_and_digit ? 0x80000000u : 0u};
    }
    return reading.read;
}

Reading reference_reading(std::string_view token) {
    int points = 0;
    int letters = 0;
    for (const char c : token) {
        const bool allowed =
            (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || is_exponent_letter(c);
        points += c == '.';
        letters += is_exponent_letter(c);
        if (!allowed || points > 1 || letters > 1) return {{59}};
    }
    Reading reading;
    reading.strict_failure = !passes_strict_checks(token);

    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    // The significant digits (the first 27), and the power of ten that
    // puts the point where the token has it.
    std::array<int, 27> digits{};
    int taken = 0;
    bool any_digit = false;
    long long power = 0;
    bool after_point = false;
    for (; at < token.size(); ++at) {
        const char c = token[at];
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any_digit = true;
        if (taken == 0 && c == '0') {
            if (after_point) --power;
            continue;
        }
        if (taken < 27) {
            digits[static_cast<std::size_t>(taken++)] = c - '0';
            if (after_point) --power;
        } else if (!after_point) {
            ++power;
        }
    }
    // The exponent: a letter with an optional sign, or a sign alone.
    if (at < token.size()) {
        bool exponent_negative = false;
        if (is_exponent_letter(token[at])) ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
            exponent_negative = token[at] == '-';
            ++at;
        }
        long long exponent = 0;
        for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at) {
            exponent = std::min(exponent * 10 + (token[at] - '0'), 1'000'000'000LL);
        }
        if (at != token.size()) {
            reading.read = {64};
            return reading;
        }
        power += exponent_negative ? -exponent : exponent;
    }

    const std::uint32_t sign = negative ? 0x80000000u : 0u;
    if (taken == 0) {
        // No non-zero digit: zero, negative only where the profile keeps
        // the sign of a token with a minus sign and a digit.
        reading.written_zero = true;
        reading.minus_and_digit = negative && any_digit;
        return reading;
    }

    // Nine digits at a time; each step rounded to double.
    const auto group = [&digits](int from, int count) {
        std::uint64_t value = 0;
        for (int k = from; k < from + count; ++k) {
            value = value * 10 + static_cast<std::uint64_t>(digits[static_cast<std::size_t>(k)]);
        }
        return value;
    };
    const auto scale = [](int count) {
        std::uint64_t factor = 1;
        for (int k = 0; k < count; ++k) factor *= 10;
        return factor;
    };
    double value = static_cast<double>(group(0, std::min(taken, 9)));  // exact below 10^9
    for (int from = 9; from < taken; from += 9) {
        const int count = std::min(9, taken - from);
        // value * 10^count + group, exactly in 128 bits, rounded once.
        const auto whole = static_cast<std::uint64_t>(value);  // below 2^64: at most 18 digits
        const std::uint64_t factor = scale(count);
        const std::uint64_t low_product = (whole & 0xffffffffu) * factor;
        const std::uint64_t high_product = (whole >> 32) * factor;
        std::uint64_t low = low_product + (high_product << 32);
        std::uint64_t high = (high_product >> 32) + (low < low_product ? 1u : 0u);
        const std::uint64_t added = low + group(from, count);
        high += added < low ? 1u : 0u;
        low = added;
        value = round_to_double(high, low);
    }

    // Times the double nearest the power of ten; below the table, by the
    // product of its lowest entry and the double nearest the rest.
    if (power > highest_table_power) {
        reading.read = {64};
        return reading;
    }
    if (power >= lowest_table_power) {
        value *= table_power(static_cast<int>(power));
    } else if (power - lowest_table_power >= lowest_table_power) {
        value *= table_power(lowest_table_power) *
                 table_power(static_cast<int>(power - lowest_table_power));
    } else {
        value = 0.0;
    }
    if (std::isinf(value) || value > 3.4028235677973362e38) {
        reading.read = {64};
        return reading;
    }
    reading.read = {0, sign | single_bits(value)};
    return reading;
}

Read reference_read(std::string_view token, const Profile& profile) {
    return in_profile(reference_reading(token), profile);
}

// The reference on its own, on values the number rules spell out.
TEST(ReadSweepReference, FollowsTheNumberRules) {
    struct Case {
        std::string_view token;
        const Profile& profile;
        int status;
        std::uint32_t bits;
    };
    const Profile& flip = textrecord::flipstd_profile;
    const Profile& cell = textrecord::cellseries_profile;
    const Case cases[] = {
        {"1.37", flip, 0, 0x3faf5c29u},
        {"-0.0", cell, 0, 0x80000000u},
        {"-0.0", flip, 0, 0u},
        {"1.5+3", flip, 0, 0x44bb8000u},
        {"1-2", flip, 0, 0x3c23d70au},
        {"1e", flip, 0, 0x3f800000u},
        {"1e39", flip, 64, 0},
        {"1e-50", flip, 0, 0u},
        {"12a", flip, 59, 0},
        {"1e+", cell, 59, 0},
        {"1e+", flip, 0, 0x3f800000u},
        {"1.4e-45", flip, 0, 1u},
        {"3.4028235e38", cell, 0, 0x7f7fffffu},
        {"16777217", flip, 0, 0x4b800000u},
        {"0.1", flip, 0, 0x3dcccccdu},
        {"1.17549435e-38", cell, 0, 0x00800000u},
    };
    for (const Case& c : cases) {
        const Read read = reference_read(c.token, c.profile);
        EXPECT_EQ(read.status, c.status) << c.token;
        if (read.status == 0) {
            EXPECT_EQ(read.bits, c.bits) << c.token;
        }
    }
    // The powers of ten: exact where a double holds them, and the known
    // nearest doubles of two that it does not.
    EXPECT_EQ(nearest_power_of_ten(22), 1e22);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nearest_power_of_ten(23)), 0x44b52d02c7e14af6u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nearest_power_of_ten(-1)), 0x3fb999999999999au);
}

// ---- The sweep ----

enum class Spelling { shortest, nine_digits, four_decimals };
constexpr std::array<Spelling, 3> spellings = {Spelling::shortest, Spelling::nine_digits,
                                               Spelling::four_decimals};

const char* spelling_name(Spelling spelling) {
    switch (spelling) {
        case Spelling::shortest:
            return "shortest";
        case Spelling::nine_digits:
            return "%.9g";
        case Spelling::four_decimals:
            return "%.4f";
    }
    return "";
}

std::string_view spell(float value, Spelling spelling, std::span<char> buffer) {
    std::to_chars_result written{};
    char* const first = buffer.data();
    char* const last = buffer.data() + buffer.size();
    switch (spelling) {
        case Spelling::shortest:
            written = std::to_chars(first, last, value);
            break;
        case Spelling::nine_digits:
            written = std::to_chars(first, last, value, std::chars_format::general, 9);
            break;
        case Spelling::four_decimals:
            written = std::to_chars(first, last, value, std::chars_format::fixed, 4);
            break;
    }
    return {first, static_cast<std::size_t>(written.ptr - first)};
}

const char* profile_name(const Profile& profile) {
    return profile.strict_numeric_tokens ? "cellseries" : "flipstd";
}

// One disagreement: `what` gave `got` where `against` gave `expected`.
std::string describe(std::uint32_t pattern, Spelling spelling, std::string_view token,
                     const Profile& profile, const char* what, Read got, const char* against,
                     Read expected) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "bits 0x%08x, %s spelling \"%s\" in %s: %s gave status %d bits 0x%08x, "
                  "%s status %d bits 0x%08x",
                  static_cast<unsigned>(pattern), spelling_name(spelling),
                  std::string(token).c_str(), profile_name(profile), what, got.status,
                  static_cast<unsigned>(got.bits), against, expected.status,
                  static_cast<unsigned>(expected.bits));
    return line;
}

// The full conversion of a token as a request takes it: its characters
// checked, then the number rules.
Read full_read(std::string_view token, const Profile& profile) {
    const textrecord::NumericScan scan =
        textrecord::scan_numeric_token(token, profile.strict_numeric_tokens);
    if (scan.status != 0) return {scan.status};
    if (scan.length != token.size()) return {59};
    const textrecord::Converted<float> value = textrecord::real_value(token, profile.negative_zero);
    return {value.status, value.status == 0 ? std::bit_cast<std::uint32_t>(value.value) : 0u};
}

TEST(ReadSweep, EveryFiniteValueInThreeSpellingsInBothProfiles) {
    (void)power_table();  // built once, before the threads share it
    const test_support::SweepSlice slice = test_support::sweep_slice_from_environment();
    test_support::Disagreements disagreements;
    std::atomic<std::uint64_t> tokens{0};
    const std::uint64_t checked = test_support::sweep_all_patterns(slice, [&] {
        return [&](std::span<const std::uint32_t> patterns) {
            struct Token {
                std::uint32_t pattern;
                Spelling spelling;
                std::size_t at;
                std::size_t length;
                Read full[2];
            };
            std::vector<Token> taken;
            std::string record;
            std::array<char, 64> buffer{};
            const Profile* const profiles[2] = {&textrecord::flipstd_profile,
                                                &textrecord::cellseries_profile};
            for (const std::uint32_t pattern : patterns) {
                if ((pattern & 0x7f800000u) == 0x7f800000u) continue;  // infinities, NaNs
                const auto value = std::bit_cast<float>(pattern);
                for (const Spelling spelling : spellings) {
                    const std::string_view token = spell(value, spelling, buffer);
                    Token entry{pattern, spelling, record.size(), token.size(), {}};
                    const Reading reading = reference_reading(token);
                    for (int p = 0; p < 2; ++p) {
                        const Profile& profile = *profiles[p];
                        entry.full[p] = full_read(token, profile);
                        const Read expected = in_profile(reading, profile);
                        if (entry.full[p].status != expected.status ||
                            entry.full[p].bits != expected.bits) {
                            disagreements.add(describe(pattern, spelling, token, profile,
                                                       "the full conversion", entry.full[p],
                                                       "the reference", expected));
                        }
                    }
                    record += token;
                    record += ' ';
                    taken.push_back(entry);
                }
            }
            if (taken.empty()) return;
            record.back() = '\n';
            record += "12345678\n";  // a further line: words may be loaded past the record
            tokens.fetch_add(taken.size(), std::memory_order_relaxed);
            // The same tokens as one request reads them from a record.
            for (int p = 0; p < 2; ++p) {
                const Profile& profile = *profiles[p];
                textrecord::detail::LineBuffer lines(record, true);
                textrecord::detail::FreeReader reader;
                if (reader.begin(lines, nullptr, profile) != 0) {
                    disagreements.add("a record of tokens could not be begun");
                    return;
                }
                for (const Token& token : taken) {
                    float target = 0.0f;
                    const int status = reader.item(target);
                    const Read got{status, status == 0 ? std::bit_cast<std::uint32_t>(target) : 0u};
                    const Read& full = token.full[p];
                    if (got.status == full.status && got.bits == full.bits) continue;
                    disagreements.add(
                        describe(token.pattern, token.spelling,
                                 std::string_view(record).substr(token.at, token.length), profile,
                                 "a request (the fast path)", got, "the full conversion", full));
                    if (status != 0) break;  // the request is over
                }
                reader.end();
            }
        };
    });
    std::printf(
        "read sweep: %llu bit patterns (slice %llu/%llu), %llu tokens, 2 profiles, %llu "
        "disagreements\n",
        static_cast<unsigned long long>(checked), static_cast<unsigned long long>(slice.offset),
        static_cast<unsigned long long>(slice.stride),
        static_cast<unsigned long long>(tokens.load()),
        static_cast<unsigned long long>(disagreements.count()));
    EXPECT_EQ(disagreements.count(), 0u) << disagreements.report();
}

}  // namespace
