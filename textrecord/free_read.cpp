#include "textrecord/free_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "request.hpp"
#include "textrecord/detail/common_number.hpp"

namespace textrecord {
namespace detail {
namespace {

// The reader's statuses are the diagnostics' numbers: 0 or one of these.
constexpr int syntax_error = number_of(Diagnostic::syntax);
constexpr int conversion_error = number_of(Diagnostic::conversion);
constexpr int end_of_file = number_of(Diagnostic::end_of_file);
constexpr int read_error = number_of(Diagnostic::read_error);

enum class CharClass : std::uint8_t { other, digit, sign, point, exponent_letter, end_of_token };

constexpr std::array<CharClass, 256> char_classes = [] {
    std::array<CharClass, 256> classes{};
    for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = CharClass::digit;
    for (char c : {'+', '-'}) classes[static_cast<unsigned char>(c)] = CharClass::sign;
    classes['.'] = CharClass::point;
    for (char c : {'D', 'E', 'Q', 'd', 'e', 'q'}) {
        classes[static_cast<unsigned char>(c)] = CharClass::exponent_letter;
    }
    for (char c : {' ', '\t', ',', '/', ')', '*'}) {
        classes[static_cast<unsigned char>(c)] = CharClass::end_of_token;
    }
    return classes;
}();

constexpr CharClass class_of(char c) noexcept {
    return char_classes[static_cast<unsigned char>(c)];
}
constexpr bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t';
}
constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
constexpr bool is_sign(char c) noexcept {
    return c == '+' || c == '-';
}
constexpr bool is_logical_letter(char c) noexcept {
    return c == 'T' || c == 't' || c == 'F' || c == 'f';
}
// A logical token, and a numeric one that is no repeat count, ends at these.
constexpr bool ends_value(char c) noexcept {
    return is_blank(c) || c == ',' || c == '/' || c == ')';
}
constexpr unsigned digit_of(char c) noexcept {
    return static_cast<unsigned>(c - '0');
}

// The doubles nearest 10^-46 .. 10^308; the compiler rounds each literal to
// nearest, which is what the scaling of a decimal number asks for.
constexpr int lowest_power = -46;
constexpr int highest_power = 308;
constexpr double powers_of_ten[highest_power - lowest_power + 1] = {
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

double power_of_ten(int exponent) noexcept {
    return powers_of_ten[exponent - lowest_power];
}

// Past these the value is certainly beyond double precision or certainly
// zero whatever the digits; clamping keeps the sums in range.
constexpr std::int64_t exponent_clamp = 1'000'000'000;
constexpr int significant_digits = 27;
constexpr int exact_digits = 18;  // taken in one step: < 2^63, one rounding

constexpr double single_overflow = 3.4028235677973362e38;

// An integer-form token: optional sign, then digits only.
Converted<std::int32_t> integer_form_value(std::string_view token) noexcept {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && is_sign(token[i])) {
        negative = token[i] == '-';
        ++i;
    }
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (!is_digit(token[i])) return {0, conversion_error};
        magnitude = magnitude * 10 + digit_of(token[i]);
        if (magnitude > limit) return {0, conversion_error};
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return {static_cast<std::int32_t>(negative ? -value : value), 0};
}

// The number a token's digits stand for, in double precision: up to 18
// digits in one exact-or-rounded step, the third group of nine scaled and
// added with one rounding, then the product with the power of ten.
Converted<double> number_of(const DecimalDigits& digits) noexcept {
    const double zero = digits.negative && digits.any_digit ? -0.0 : 0.0;
    if (digits.taken == 0) return {zero, 0};
    double value = static_cast<double>(digits.head);
    if (digits.taken > exact_digits) {
        value = std::fma(value, power_of_ten(digits.taken - exact_digits),
                         static_cast<double>(digits.tail));
    }
    const std::int64_t power = digits.power;
    if (power > highest_power) return {0.0, conversion_error};
    if (power >= lowest_power) {
        value *= power_of_ten(static_cast<int>(power));
    } else if (power >= 2 * lowest_power) {
        value *= power_of_ten(lowest_power) * power_of_ten(static_cast<int>(power) - lowest_power);
    } else {
        // Below 1e-92 even 27 digits stay far below the smallest single.
        return {zero, 0};
    }
    if (std::isinf(value)) return {0.0, conversion_error};
    return {digits.negative ? -value : value, 0};
}

// A zero keeps its sign when `keep_zero_sign`: always for a number with a
// non-zero digit that is too small to hold, and for a token with only zero
// digits in the profile that asks for it.
Converted<float> single_of(Converted<double> number, bool keep_zero_sign) noexcept {
    if (number.status != 0) return {0.0f, number.status};
    if (std::fabs(number.value) > single_overflow) return {0.0f, conversion_error};
    const auto value = static_cast<float>(number.value);
    if (value == 0.0f && !keep_zero_sign) return {0.0f, 0};
    return {value, 0};
}

Converted<float> single_of(const DecimalDigits& digits, bool negative_zero) noexcept {
    return single_of(number_of(digits), negative_zero || digits.taken > 0);
}

// A real-form number for an integer target: truncated through 64 bits.
Converted<std::int32_t> truncated(Converted<double> number) noexcept {
    if (number.status != 0) return {0, number.status};
    constexpr double two_to_63 = 9223372036854775808.0;
    if (!(number.value >= -two_to_63 && number.value < two_to_63)) return {0, 0};
    const auto whole = static_cast<std::int64_t>(number.value);
    return {
        static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole))),
        0};
}

// An integer-form token of at most 18 digits, already taken apart.
Converted<std::int32_t> integer_of(const DecimalDigits& digits) noexcept {
    const std::uint64_t limit = digits.negative ? 2147483648u : 2147483647u;
    if (digits.head > limit) return {0, conversion_error};
    const auto value = static_cast<std::int64_t>(digits.head);
    return {static_cast<std::int32_t>(digits.negative ? -value : value), 0};
}

}  // namespace

NumericScan scan_numeric_token(std::string_view text, bool strict) noexcept {
    int points = 0;
    int letters = 0;
    bool after_sign = false;
    bool digit_since_sign = false;
    bool breaks_strict_rule = false;
    std::size_t i = 0;
    const std::size_t size = text.size();
    for (;;) {
        // Most of a token is runs of digits; take them without the table.
        const std::size_t run = i;
        while (i < size && is_digit(text[i])) ++i;
        if (i != run) {
            digit_since_sign = true;
            after_sign = false;
        }
        if (i == size) break;
        const CharClass kind = class_of(text[i]);
        if (kind == CharClass::end_of_token) break;
        switch (kind) {
            case CharClass::sign:
                breaks_strict_rule |= after_sign;
                after_sign = true;
                digit_since_sign = false;
                break;
            case CharClass::point:
                if (++points > 1) return {i, true, syntax_error};
                after_sign = false;
                break;
            case CharClass::exponent_letter:
                if (++letters > 1) return {i, true, syntax_error};
                breaks_strict_rule |= !digit_since_sign;
                after_sign = false;
                break;
            default:
                return {i, points + letters > 0, syntax_error};
        }
        ++i;
    }
    breaks_strict_rule |= !digit_since_sign;
    const bool real_form = points + letters > 0;
    return {i, real_form, strict && breaks_strict_rule ? syntax_error : 0};
}

Converted<std::int32_t> integer_value(std::string_view token) noexcept {
    for (const char c : token) {
        const CharClass kind = class_of(c);
        if (kind == CharClass::point || kind == CharClass::exponent_letter) {
            return truncated(decimal_value(token));
        }
    }
    return integer_form_value(token);
}

Converted<double> decimal_value(std::string_view token) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.status != 0) return {0.0, split.status};
    return number_of(split.digits);
}

SplitDecimal split_decimal(std::string_view token) noexcept {
    std::size_t i = 0;
    const std::size_t size = token.size();
    bool negative = false;
    if (i < size && is_sign(token[i])) {
        negative = token[i] == '-';
        ++i;
    }

    DecimalDigits digits;
    digits.negative = negative;
    std::int64_t scale = 0;  // the power of ten the point's position gives
    const auto take = [&digits](unsigned digit) noexcept {
        if (digits.taken < exact_digits) {
            digits.head = digits.head * 10 + digit;
        } else {
            digits.tail = digits.tail * 10 + digit;
        }
        ++digits.taken;
    };
    // Leading zeros are not significant, but make the token a number.
    const std::size_t zeros = i;
    while (i < size && token[i] == '0') ++i;
    digits.any_digit = i != zeros;
    for (; i < size && is_digit(token[i]); ++i) {
        if (digits.taken < significant_digits) {
            take(digit_of(token[i]));
        } else {
            ++scale;
        }
    }
    if (i < size && token[i] == '.') {
        ++i;
        if (digits.taken == 0) {
            const std::size_t fraction_zeros = i;
            for (; i < size && token[i] == '0'; ++i) --scale;
            digits.any_digit |= i != fraction_zeros;
        }
        for (; i < size && is_digit(token[i]); ++i) {
            if (digits.taken < significant_digits) {
                take(digit_of(token[i]));
                --scale;
            }
        }
    }
    digits.any_digit |= digits.taken > 0;

    std::int64_t exponent = 0;
    if (i < size && (class_of(token[i]) == CharClass::exponent_letter || is_sign(token[i]))) {
        bool exponent_negative = token[i] == '-';
        if (!is_sign(token[i]) && i + 1 < size && is_sign(token[i + 1])) {
            exponent_negative = token[++i] == '-';
        }
        ++i;
        for (; i < size && is_digit(token[i]); ++i) {
            exponent = std::min(exponent * 10 + digit_of(token[i]), exponent_clamp);
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != size) return {{}, conversion_error};
    digits.power = std::clamp(scale, -exponent_clamp, exponent_clamp) + exponent;
    return {digits, 0};
}

Converted<float> real_value(std::string_view token, bool negative_zero) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.status != 0) return {0.0f, split.status};
    return single_of(split.digits, negative_zero);
}

Line TextLines::next_line() {
    if (rest_.empty()) return {};
    std::string_view line;
    const std::size_t line_feed = rest_.find('\n');
    if (line_feed == std::string_view::npos) {
        if (!deliver_unterminated_) {
            rest_ = {};
            return {};
        }
        line = rest_;
        rest_ = {};
    } else {
        line = rest_.substr(0, line_feed);
        rest_.remove_prefix(line_feed + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line == "\x1a") {
        rest_ = {};
        return {};
    }
    return {.kind = Line::Kind::line, .text = line};
}

int FreeReader::begin(LineSource& source, const Profile& profile) {
    source_ = &source;
    strict_ = profile.strict_numeric_tokens;
    negative_zero_ = profile.negative_zero;
    record_ = {};
    position_ = 0;
    kind_ = Kind::null;
    text_ = {};
    quoted_length_ = 0;
    repeat_ = 0;
    slash_ = false;
    after_comma_ = true;
    status_ = 0;
    platform_error_ = 0;
    const int status = next_record();
    return status == 0 ? 0 : fail(status);
}

int FreeReader::item(std::int32_t& target) {
    return give(target);
}

int FreeReader::item(float& target) {
    return give(target);
}

void FreeReader::end() noexcept {
    record_ = {};
    position_ = 0;
    repeat_ = 0;
    slash_ = false;
    source_ = nullptr;
}

template <class Target>
int FreeReader::give(Target& target) {
    if (status_ == 0 && !slash_ && repeat_ == 0) {
        // Most values in model output are plain numbers after a blank or a
        // separator comma: take them here, in one pass over their
        // characters, and leave every other case to the token rules below.
        std::size_t at = position_;
        const std::size_t size = record_.size();
        while (at != size && is_blank(record_[at])) ++at;
        if (at != size && record_[at] == ',' && !after_comma_) {
            ++at;
            while (at != size && is_blank(record_[at])) ++at;
        }
        if (at != size && (is_digit(record_[at]) || is_sign(record_[at]))) {
            bool real_form = false;
            const std::size_t length = take_common_number(record_, at, digits_, real_form);
            if (length != 0) {
                after_comma_ = false;
                kind_ = real_form ? Kind::real_form : Kind::integer_form;
                text_ = record_.substr(at, length);
                split_ = true;
                position_ = at + length;
                return convert_split(target);
            }
        }
    }
    if (status_ != 0) return status_;
    if (slash_) return 0;
    if (repeat_ > 0) {
        --repeat_;
    } else if (const int status = next_token(); status != 0) {
        return fail(status);
    }
    if (slash_) return 0;

    switch (kind_) {
        case Kind::null:
            return 0;
        case Kind::logical:
            target = truth_ ? Target(-1) : Target(0);
            return 0;
        case Kind::quoted:
            return fail(conversion_error);
        case Kind::integer_form:
        case Kind::real_form:
            break;
    }
    if (split_) return convert_split(target);
    Converted<Target> converted;
    if constexpr (std::is_same_v<Target, float>) {
        converted = real_value(text_, negative_zero_);
    } else if (kind_ == Kind::integer_form) {
        converted = integer_form_value(text_);
    } else {
        converted = truncated(decimal_value(text_));
    }
    if (converted.status != 0) return fail(converted.status);
    target = converted.value;
    return 0;
}

// The value of a number of the common shape, built as number_of and
// single_of or truncated build it: for at most 18 digits and a power of ten
// from -18 to 0 their checks for a long digit string, a power beyond the
// table, an infinite product and the single range can never fire, so only
// the product and the roundings are left.
template <class Target>
int FreeReader::convert_split(Target& target) {
    const std::uint64_t head = digits_.head;
    if constexpr (std::is_same_v<Target, float>) {
        if (head == 0) {
            target = digits_.negative && negative_zero_ ? -0.0f : 0.0f;
            return 0;
        }
        const double value =
            static_cast<double>(head) * power_of_ten(static_cast<int>(digits_.power));
        target = static_cast<float>(digits_.negative ? -value : value);
        return 0;
    } else {
        if (kind_ == Kind::real_form) {
            const double value =
                static_cast<double>(head) * power_of_ten(static_cast<int>(digits_.power));
            const auto whole = static_cast<std::int64_t>(digits_.negative ? -value : value);
            target = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
            return 0;
        }
        const Converted<std::int32_t> converted = integer_of(digits_);
        if (converted.status != 0) return fail(converted.status);
        target = converted.value;
        return 0;
    }
}

int FreeReader::next_token() {
    for (;;) {
        while (position_ < record_.size() && is_blank(record_[position_])) ++position_;
        if (position_ == record_.size()) {
            // The end of a record counts as a blank.
            if (const int status = next_record(); status != 0) return status;
            continue;
        }
        if (record_[position_] != ',') return read_token();
        ++position_;
        if (after_comma_) {
            // A comma after a comma, or before the first value: a null value.
            kind_ = Kind::null;
            return 0;
        }
        after_comma_ = true;  // the separator after a value
    }
}

int FreeReader::read_token() {
    if (const int status = read_value(); status != 0) return status;
    const bool numeric = kind_ == Kind::integer_form || kind_ == Kind::real_form;
    if (!numeric || position_ == record_.size() || record_[position_] != '*') return 0;

    // A repeat form: the token read so far is its count.
    if (kind_ == Kind::real_form) return conversion_error;
    const Converted<std::int32_t> count = integer_form_value(text_);
    if (count.status != 0) return conversion_error;
    repeat_ = count.value > 1 ? count.value - 1 : 0;
    ++position_;
    if (position_ == record_.size() || is_blank(record_[position_]) || record_[position_] == ',') {
        // r*: r null values; a comma here is the separator after the form.
        kind_ = Kind::null;
        return 0;
    }
    return read_value();
}

int FreeReader::read_value() {
    after_comma_ = false;
    const char first = record_[position_];
    // Most values in model output are plain numbers: try them first.
    if ((is_digit(first) || is_sign(first)) && read_plain_number()) return 0;
    switch (first) {
        case '\'':
        case '"':
            return read_quoted();
        case '/':
            slash_ = true;
            return 0;
        // A complex pair has no integer or real target to go to.
        case '(':
        case ')':
        case '*':
            return syntax_error;
        default:
            break;
    }
    if (is_logical_letter(first) || (first == '.' && position_ + 1 < record_.size() &&
                                     is_logical_letter(record_[position_ + 1]))) {
        read_logical();
        return 0;
    }

    split_ = false;
    const NumericScan scan = scan_numeric_token(record_.substr(position_), strict_);
    if (scan.status != 0) return scan.status;
    split_ = false;
    kind_ = scan.real_form ? Kind::real_form : Kind::integer_form;
    text_ = record_.substr(position_, scan.length);
    position_ += scan.length;
    return 0;
}

bool FreeReader::read_plain_number() noexcept {
    bool real_form = false;
    const std::size_t length = take_common_number(record_, position_, digits_, real_form);
    if (length == 0) return false;
    kind_ = real_form ? Kind::real_form : Kind::integer_form;
    text_ = record_.substr(position_, length);
    split_ = true;
    position_ += length;
    return true;
}

void FreeReader::read_logical() noexcept {
    if (record_[position_] == '.') ++position_;
    const char letter = record_[position_];
    truth_ = letter == 'T' || letter == 't';
    kind_ = Kind::logical;
    ++position_;
    while (position_ < record_.size() && !ends_value(record_[position_])) ++position_;
}

int FreeReader::read_quoted() {
    const char quote = record_[position_++];
    quoted_length_ = 0;
    for (;;) {
        if (position_ == record_.size()) {
            // The text goes on in the next record; the line end adds nothing.
            if (const int status = next_record(); status != 0) return status;
            continue;
        }
        const std::string_view rest = record_.substr(position_);
        const std::size_t found = rest.find(quote);
        const std::size_t length = std::min(found, rest.size());
        if (length > quoted_limit - quoted_length_) return syntax_error;
        std::memcpy(quoted_.data() + quoted_length_, rest.data(), length);
        quoted_length_ += length;
        position_ += length;
        if (found == std::string_view::npos) continue;
        if (position_ + 1 < record_.size() && record_[position_ + 1] == quote) {
            // Two quotes in a row stand for one.
            if (quoted_length_ == quoted_limit) return syntax_error;
            quoted_[quoted_length_++] = quote;
            position_ += 2;
            continue;
        }
        ++position_;
        kind_ = Kind::quoted;
        return 0;
    }
}

int FreeReader::next_record() {
    const Line line = source_->next_line();
    if (line.kind == Line::Kind::line) {
        record_ = line.text;
        position_ = 0;
        return 0;
    }
    record_ = {};
    position_ = 0;
    if (line.kind == Line::Kind::error) {
        platform_error_ = line.error;
        return read_error;
    }
    return end_of_file;
}

int FreeReader::fail(int status) noexcept {
    status_ = status;
    record_ = {};
    position_ = 0;
    repeat_ = 0;
    return status;
}

}  // namespace detail

namespace {

class UnitLines final : public detail::LineSource {
  public:
    void use(detail::Unit& unit) noexcept { unit_ = &unit; }
    detail::Unit& unit() const noexcept { return *unit_; }
    detail::Line next_line() override { return detail::next_line(*unit_); }

  private:
    detail::Unit* unit_ = nullptr;
};

// The free-form request in progress: the programs make one at a time.
struct FreeRequest {
    detail::Request request;
    detail::FreeReader reader;
    UnitLines lines;
    bool open = false;  // begun, and neither failed nor ended
};

FreeRequest current;

// A reader status as the call's return; a failure ends the request.
int settle(int status) {
    if (status == 0) return 0;
    current.open = false;
    const int platform_error =
        status == number_of(Diagnostic::read_error) ? current.reader.platform_error() : 0;
    return current.request.settle(status, platform_error);
}

}  // namespace

int begin_free_read(UnitNumber unit, RequestOptions options) {
    current.open = false;
    if (current.request.begin(unit, options, detail::Use::read) != 0) {
        return current.request.outcome;
    }
    current.lines.use(*current.request.unit);
    current.open = true;
    return settle(current.reader.begin(current.lines, active_profile()));
}

int free_read_item(std::int32_t& target) {
    if (!current.open) return current.request.outcome;
    return settle(current.reader.item(target));
}

int free_read_item(float& target) {
    if (!current.open) return current.request.outcome;
    return settle(current.reader.item(target));
}

void end_free_read() {
    if (current.open) current.reader.end();
    current.open = false;
    current.request.outcome = 0;
}

}  // namespace textrecord
