// Doubles: read by the number rules without the rounding to single, and
// written through a FixedField by their exact value. The writing is
// checked against an exact reference built here from integers alone (the
// value times a power of ten, divided by a power of two, the remainder
// deciding the rounding), which shares no step with the library's digit
// generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textrecord/field.hpp"
#include "textrecord/number.hpp"
#include "textrecord/record_reader.hpp"

namespace {

using namespace textrecord;

// An unsigned integer of any size, in 32-bit limbs, lowest first.
class Big {
  public:
    explicit Big(std::uint64_t value = 0) {
        limbs_ = {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
        trim();
    }

    void multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }

    void shift_left(int bits) {
        limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0u);
        for (int k = 0; k < bits % 32; ++k) multiply(2);
        trim();
    }

    // The low `bits` bits, taken off: this becomes the quotient.
    Big take_low_bits(int bits) {
        Big low;
        low.limbs_.clear();
        const auto whole = static_cast<std::size_t>(bits / 32);
        for (std::size_t k = 0; k < whole && k < limbs_.size(); ++k)
            low.limbs_.push_back(limbs_[k]);
        const int part = bits % 32;
        if (whole < limbs_.size() && part != 0) {
            low.limbs_.push_back(limbs_[whole] & ((1u << part) - 1));
        }
        low.trim();
        // Shift right by `bits`.
        std::vector<std::uint32_t> high;
        for (std::size_t k = whole; k < limbs_.size(); ++k) {
            std::uint64_t value = limbs_[k] >> part;
            if (part != 0 && k + 1 < limbs_.size())
                value |= std::uint64_t{limbs_[k + 1]} << (32 - part);
            high.push_back(static_cast<std::uint32_t>(value));
        }
        limbs_ = high;
        trim();
        return low;
    }

    void increment() {
        for (std::uint32_t& limb : limbs_) {
            if (++limb != 0) return;
        }
        limbs_.push_back(1);
    }

    bool odd() const { return !limbs_.empty() && (limbs_[0] & 1) != 0; }

    int bit_length() const {
        if (limbs_.empty()) return 0;
        return static_cast<int>(32 * (limbs_.size() - 1)) +
               static_cast<int>(std::bit_width(limbs_.back()));
    }

    // The value, when it is below 2^64.
    std::uint64_t low64() const {
        std::uint64_t value = 0;
        for (std::size_t k = std::min<std::size_t>(limbs_.size(), 2); k-- > 0;) {
            value = (value << 32) | limbs_[k];
        }
        return value;
    }

    // The double nearest the value, ties to even.
    double nearest_double() const {
        const int bits = bit_length();
        if (bits <= 53) return static_cast<double>(low64());
        Big top = *this;
        Big rest = top.take_low_bits(bits - 53);
        rest.shift_left(1);
        const int half = rest.compare_with_power_of_two(bits - 53);
        std::uint64_t mantissa = top.low64();
        if (half > 0 || (half == 0 && (mantissa & 1) != 0)) ++mantissa;
        return std::ldexp(static_cast<double>(mantissa), bits - 53);
    }
    bool zero() const { return limbs_.empty(); }

    // -1, 0, 1 as this is below, equal to or above 2^bits.
    int compare_with_power_of_two(int bits) const {
        Big power(1);
        power.shift_left(bits);
        if (limbs_.size() != power.limbs_.size())
            return limbs_.size() < power.limbs_.size() ? -1 : 1;
        for (std::size_t k = limbs_.size(); k-- > 0;) {
            if (limbs_[k] != power.limbs_[k]) return limbs_[k] < power.limbs_[k] ? -1 : 1;
        }
        return 0;
    }

    std::string decimal() const {
        Big rest = *this;
        std::string digits;
        while (!rest.zero()) {
            std::uint64_t remainder = 0;
            for (std::size_t k = rest.limbs_.size(); k-- > 0;) {
                const std::uint64_t part = (remainder << 32) | rest.limbs_[k];
                rest.limbs_[k] = static_cast<std::uint32_t>(part / 10);
                remainder = part % 10;
            }
            rest.trim();
            digits.insert(digits.begin(), static_cast<char>('0' + remainder));
        }
        return digits.empty() ? "0" : digits;
    }

  private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }
    std::vector<std::uint32_t> limbs_;
};

// The field a FixedField(width, decimals) holds for `value`, for a field
// wide enough to write the leading zero and never overflow.
std::string reference_field(double value, int decimals, int width, Halfway halfway) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t stored = bits & 0xfffffffffffffu;
    const std::uint64_t mantissa = biased == 0 ? stored : stored | (std::uint64_t{1} << 52);
    const int exponent = biased == 0 ? -1074 : biased - 1075;
    // value * 10^decimals = mantissa * 10^decimals * 2^exponent.
    Big scaled(mantissa);
    for (int k = 0; k < decimals; ++k) scaled.multiply(10);
    if (exponent >= 0) {
        scaled.shift_left(exponent);
    } else {
        Big remainder = scaled.take_low_bits(-exponent);
        // Twice the remainder against 2^-exponent: above, at or below half.
        remainder.shift_left(1);
        const int half = remainder.compare_with_power_of_two(-exponent);
        const bool tie_up = halfway == Halfway::away_from_zero || scaled.odd();
        if (half > 0 || (half == 0 && tie_up)) scaled.increment();
    }
    std::string digits = scaled.decimal();
    if (digits.size() < static_cast<std::size_t>(decimals) + 1) {
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals)) + "." +
                       digits.substr(digits.size() - static_cast<std::size_t>(decimals));
    if (negative && !scaled.zero()) text.insert(0, "-");
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string rendered(double value, int decimals, int width, Halfway halfway) {
    std::string field(static_cast<std::size_t>(width), '?');
    (void)render_fixed(field, decimals, value, halfway);
    return field;
}

// How many random values: TEXTRECORD_DOUBLE_VALUES, a million when unset.
std::size_t random_count() {
    const char* text = std::getenv("TEXTRECORD_DOUBLE_VALUES");
    return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 1000000;
}

TEST(DoubleFields, HardCases) {
    struct Case {
        double value;
        int width, decimals;
        const char* away;  // flipstd's halfway rule
        const char* even;  // cellseries'
    };
    const Case cases[] = {
        {0.125, 5, 2, " 0.13", " 0.12"},
        {2.5, 6, 0, "    3.", "    2."},
        {-12.5, 6, 0, "  -13.", "  -12."},
        {0.005, 5, 2, " 0.01", " 0.01"},  // the double lies just above 0.005
        {0.015, 5, 2, " 0.01", " 0.01"},  // and this one just below 0.015
        {0.1, 20, 18, "0.100000000000000006", "0.100000000000000006"},
        {0.1, 20, 17, " 0.10000000000000001", " 0.10000000000000001"},
        {1.0 / 3.0, 20, 17, " 0.33333333333333331", " 0.33333333333333331"},
        {9007199254740993.0, 18, 0, " 9007199254740992.", " 9007199254740992."},
        {9007199254740991.0, 18, 1, "9007199254740991.0", "9007199254740991.0"},
        {9.9996, 5, 3, "*****", "*****"},
        {-0.0, 5, 2, " 0.00", " 0.00"},
        {-0.004, 5, 2, " 0.00", " 0.00"},
        {-0.5, 4, 2, "-.50", "-.50"},
        {1e300, 6, 0, "******", "******"},
        {std::numeric_limits<double>::infinity(), 4, 1, "****", "****"},
        {std::numeric_limits<double>::quiet_NaN(), 4, 1, "****", "****"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(rendered(c.value, c.decimals, c.width, Halfway::away_from_zero), c.away);
        EXPECT_EQ(rendered(c.value, c.decimals, c.width, Halfway::to_even), c.even);
    }
    // The ends of the doubles, every digit of them: the largest, the
    // smallest normal and the smallest subnormal, and a halfway point far
    // out in the decimals (2^-60 is exactly halfway at 60 decimals).
    const double ends[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(), -0x1p-60,
                           0x1.fffffffffffffp-1};
    for (const double value : ends) {
        for (const int decimals : {0, 1, 59, 60, 400, 1074}) {
            for (const Halfway halfway : {Halfway::away_from_zero, Halfway::to_even}) {
                SCOPED_TRACE(std::to_string(decimals));
                EXPECT_EQ(rendered(value, decimals, 1400, halfway),
                          reference_field(value, decimals, 1400, halfway));
            }
        }
    }
}

TEST(DoubleFields, RandomValuesAgainstTheExactReference) {
    std::mt19937_64 random(20270104);
    const std::size_t count = random_count();
    std::size_t failures = 0;
    for (std::size_t n = 0; n < count && failures < 10; ++n) {
        const int decimals = static_cast<int>(random() % 19);
        double value = 0;
        switch (n % 4) {
            case 0:
            case 1: {
                // Any bit pattern of magnitude 2^-40 to 2^60.
                const std::uint64_t exponent = 1023 - 40 + random() % 100;
                value = std::bit_cast<double>((random() & 0x800fffffffffffffu) | (exponent << 52));
                break;
            }
            case 2:
                // Exactly halfway between two results: an odd multiple of
                // 2^-(decimals + 1).
                value = std::ldexp(static_cast<double>((random() >> 24) | 1), -(decimals + 1));
                if (random() % 2 != 0) value = -value;
                break;
            default:
                // Just beside a halfway point: one unit in the last place off.
                value = std::ldexp(static_cast<double>((random() >> 24) | 1), -(decimals + 1));
                value = std::nextafter(value, random() % 2 != 0 ? 0.0 : 1e300);
                break;
        }
        const Halfway halfway = random() % 2 != 0 ? Halfway::away_from_zero : Halfway::to_even;
        const std::string expected = reference_field(value, decimals, 42, halfway);
        const std::string got = rendered(value, decimals, 42, halfway);
        if (got != expected) {
            ++failures;
            ADD_FAILURE() << std::hexfloat << value << " with " << decimals << " decimals: " << got
                          << " instead of " << expected;
        }
    }
}

std::string hex(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

TEST(DoubleReads, TheDoubleOfTheNumberRules) {
    struct Case {
        const char* token;
        double value;
    };
    // Where the construction is exact or one rounding of an exact value,
    // the double is the nearest one; beyond single range it stays a value.
    const Case cases[] = {
        {"0.1", 0.1},
        {"1.0D+03", 1000.0},
        {"1.0D+300", 1e300},
        {"123456789012345678", 123456789012345678.0},
        {"9007199254740993", 9007199254740992.0},
        {"1.5+3", 1500.0},
        // Below 10^-46 the power is the product of two doubles of the table.
        {"-1e-50", -(1e-46 * 1e-4)},
        {"4.9406564584124654q-324", 0x1p-1074},
        {"1e-400", 0.0},
        {".T", -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        double value = 4444;
        RecordReader reader = RecordReader::from_text(std::string(c.token) + "\n", flipstd_profile);
        ASSERT_TRUE(reader.read(value).ok());
        EXPECT_EQ(hex(value), hex(c.value));
    }
    double value = 4444;
    const ReadResult too_large = RecordReader::from_text("1e309\n", cellseries_profile).read(value);
    ASSERT_NE(too_large.failure(), nullptr);
    EXPECT_EQ(too_large.failure()->diagnostic, Diagnostic::conversion);
    EXPECT_EQ(value, 4444);
}

// A million tokens: a float target takes the double target's value rounded
// to single, and where the digits and the power of ten are exact doubles
// (one product, one rounding) the double is the nearest one, found here
// from the exact integer the token stands for.
TEST(DoubleReads, RandomTokensAgreeWithSinglesAndExactCases) {
    std::mt19937_64 random(4);
    const std::size_t count = random_count();
    std::string text;
    std::vector<std::string> tokens;
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint64_t digits = random() % 1000000000000000u;  // 15 digits at most
        const int power = static_cast<int>(random() % 54) - 30;
        tokens.push_back((random() % 2 != 0 ? "-" : "") + std::to_string(digits) + "e" +
                         std::to_string(power));
        text += tokens.back() + (n % 8 == 7 ? "\n" : " ");
    }
    text += "\n";
    RecordReader doubles = RecordReader::from_text(text, cellseries_profile);
    RecordReader singles = RecordReader::from_text(text, cellseries_profile);
    std::size_t failures = 0;
    for (std::size_t n = 0; n < count && failures < 10; n += 8) {
        double d[8] = {};
        float f[8] = {};
        const std::size_t in_line = std::min<std::size_t>(8, count - n);
        ReadResult read_d;
        ReadResult read_f;
        if (in_line == 8) {
            read_d = doubles.read(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
            read_f = singles.read(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        } else {
            for (std::size_t k = 0; k < in_line; ++k) {
                read_d = doubles.read(d[k]);
                read_f = singles.read(f[k]);
            }
        }
        ASSERT_TRUE(read_d.ok());
        for (std::size_t k = 0; k < in_line; ++k) {
            const std::string& token = tokens[n + k];
            if (read_f.ok() && std::bit_cast<std::uint32_t>(f[k]) !=
                                   std::bit_cast<std::uint32_t>(static_cast<float>(d[k]))) {
                ++failures;
                ADD_FAILURE() << token << ": single " << f[k] << ", double " << d[k];
            }
            const int power = std::atoi(token.c_str() + token.find('e') + 1);
            if (power >= 0 && power <= 22) {
                const bool negative = token[0] == '-';
                Big exact(std::strtoull(token.c_str() + (negative ? 1 : 0), nullptr, 10));
                for (int p = 0; p < power; ++p) exact.multiply(10);
                const double nearest = negative ? -exact.nearest_double() : exact.nearest_double();
                if (hex(nearest) != hex(d[k])) {
                    ++failures;
                    ADD_FAILURE() << token << ": " << hex(d[k]) << " instead of " << hex(nearest);
                }
            }
        }
        if (in_line != 8) break;
    }
}

}  // namespace
