// Token to value: the conversions of free-form reading on one token.
#include "textrecord/number.hpp"

#include <algorithm>
#include <string>

#include "textrecord/detail/decimal_rules.hpp"

namespace textrecord {

namespace detail {

// Turns a numeric token or a fixed-width field into an integer, float or double. scan_token finds
// where a token ends and whether its characters are acceptable; split_decimal breaks a token into
// sign, digits and a power of ten, from which the typed value is made. The field calls drop
// blanks, scan what is left and, for reals, apply the implied decimals before converting; the
// token calls go straight to split_decimal. Failures travel as a Diagnostic beside the value, and
// the public calls turn it into a number.
TokenScan scan_token(std::string_view text, bool strict) noexcept {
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
        const char c = text[i];
        if (is<char_class::ends_numeric_token>(c)) break;
        // A sign inside the token is accepted, as in "1+5", but it asks for digits of its own:
        // "1+-5" and "1+" break only the strict rule.
        if (is<char_class::sign>(c)) {
            breaks_strict_rule |= after_sign;
            after_sign = true;
            digit_since_sign = false;
        } else if (is<char_class::point>(c)) {
            // The length returned is the position of the offending character: "1.2.3" stops at 3,
            // already known to be real.
            if (++points > 1) return {i, true, Diagnostic::syntax};
            after_sign = false;
        } else if (is<char_class::exponent_letter>(c)) {
            if (++letters > 1) return {i, true, Diagnostic::syntax};
            // The strict rule wants a digit before the letter, after any sign: "1.E5" passes,
            // "+E5" does not.
            breaks_strict_rule |= !digit_since_sign;
            after_sign = false;
        } else {
            return {i, points + letters > 0, Diagnostic::syntax};
        }
        ++i;
    }
    // This catches an empty token, a lone point and a trailing sign such as "1E+"; without
    // `strict` they pass the scan.
    breaks_strict_rule |= !digit_since_sign;
    const bool real_form = points + letters > 0;
    return {i, real_form, strict && breaks_strict_rule ? Diagnostic::syntax : no_failure};
}

Checked<std::int32_t> checked_integer_value(std::string_view token) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.failure != no_failure) return {0, split.failure};
    // An integer has no negative zero, so there is no choice for the caller to make.
    return target_value<std::int32_t>(split.digits, false);
}

Checked<double> checked_decimal_value(std::string_view token) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.failure != no_failure) return {0.0, split.failure};
    return double_of(split.digits);
}

Checked<float> checked_real_value(std::string_view token, bool negative_zero) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.failure != no_failure) return {0.0f, split.failure};
    return target_value<float>(split.digits, negative_zero);
}

Checked<double> checked_double_value(std::string_view token, bool negative_zero) noexcept {
    const SplitDecimal split = split_decimal(token);
    if (split.failure != no_failure) return {0.0, split.failure};
    return target_value<double>(split.digits, negative_zero);
}

namespace {

// The characters of a field without its blanks, checked to be one numeric
// token: empty for a field of blanks.
Checked<std::string> field_token(std::string_view field, bool strict) {
    Checked<std::string> token;
    // Blanks are dropped wherever they stand, so a field "1 2" is read as 12.
    for (const char c : field) {
        if (!is_blank(c)) token.value += c;
    }
    // This must come before the scan, which under the strict rule would refuse an empty token; the
    // callers give zero for it.
    if (token.value.empty()) return token;
    const TokenScan scan = scan_token(token.value, strict);
    // The scan also stops, without a failure, at a character that ends a token, so only the length
    // shows that something was left over.
    if (scan.failure != no_failure || scan.length != token.value.size()) {
        token.failure = Diagnostic::syntax;
    }
    return token;
}

// The token's digits with the field's implied decimals when it has no point.
SplitDecimal field_digits(std::string_view token, int decimals) noexcept {
    SplitDecimal split = split_decimal(token);
    // With 2 decimals "1234" becomes 1234 with power -2, or 12.34, while "12.34" keeps its own
    // point. An exponent does not switch this off: "1234E1" gets power 1 - 2 = -1, or 123.4.
    if (split.failure == no_failure && token.find('.') == std::string_view::npos) {
        split.digits.power -= decimals;
    }
    return split;
}

}  // namespace

Checked<std::int32_t> field_integer_value(std::string_view field, bool strict) {
    const Checked<std::string> token = field_token(field, strict);
    if (token.failed()) return {0, token.failure};
    // A field of blanks is zero, not a failure.
    if (token.value.empty()) return {0};
    return checked_integer_value(token.value);
}

Checked<float> field_real_value(std::string_view field, int decimals, bool strict,
                                bool negative_zero) {
    const Checked<std::string> token = field_token(field, strict);
    if (token.failed()) return {0.0f, token.failure};
    if (token.value.empty()) return {0.0f};
    const SplitDecimal split = field_digits(token.value, decimals);
    if (split.failure != no_failure) return {0.0f, split.failure};
    return target_value<float>(split.digits, negative_zero);
}

Checked<double> field_double_value(std::string_view field, int decimals, bool strict,
                                   bool negative_zero) {
    const Checked<std::string> token = field_token(field, strict);
    if (token.failed()) return {0.0, token.failure};
    if (token.value.empty()) return {0.0};
    const SplitDecimal split = field_digits(token.value, decimals);
    if (split.failure != no_failure) return {0.0, split.failure};
    return target_value<double>(split.digits, negative_zero);
}

// Gives the token as its significant digits times a power of ten: "12.5E3" has digits 125, scale
// -1 and power 2. The whole token must be used up, or the result is a conversion failure. A token
// without digits does not fail here; any_digit stays false to tell it.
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
    int taken = 0;           // significant digits in head and tail
    std::int64_t scale = 0;  // the power of ten the point's position gives
    const auto take = [&digits, &taken](unsigned digit) noexcept {
        // The first exact_digits digits go to head and the rest to tail; tail_digits, set at the
        // end, says how many the tail holds.
        if (taken < exact_digits) {
            digits.head = digits.head * 10 + digit;
        } else {
            digits.tail = digits.tail * 10 + digit;
        }
        ++taken;
    };
    // Leading zeros are not significant, but make the token a number.
    const std::size_t zeros = i;
    while (i < size && token[i] == '0') ++i;
    digits.any_digit = i != zeros;
    for (; i < size && is_digit(token[i]); ++i) {
        if (taken < significant_digits) {
            take(digit_of(token[i]));
        } else {
            // A digit beyond the limit is dropped, but still makes the number ten times larger.
            // Dropped digits after the point need no such step.
            ++scale;
        }
    }
    if (i < size && token[i] == '.') {
        ++i;
        digits.form = NumberForm::real;
        // Zeros between the point and the first significant digit only lower the scale, using up
        // none of the digit limit: "0.0012" has scale -2 here and ends as 12 with power -4.
        if (taken == 0) {
            const std::size_t fraction_zeros = i;
            for (; i < size && token[i] == '0'; ++i) --scale;
            digits.any_digit |= i != fraction_zeros;
        }
        for (; i < size && is_digit(token[i]); ++i) {
            if (taken < significant_digits) {
                take(digit_of(token[i]));
                --scale;
            }
        }
    }
    digits.any_digit |= taken > 0;

    std::int64_t exponent = 0;
    // A sign alone may begin the exponent: "12+3" is 12 with power 3, marked sign_exponent. With a
    // point, as in "1.5-3", the form stays real.
    if (i < size && is<char_class::exponent_letter | char_class::sign>(token[i])) {
        if (is<char_class::exponent_letter>(token[i])) {
            digits.form = NumberForm::real;
        } else if (digits.form == NumberForm::integer) {
            digits.form = NumberForm::sign_exponent;
        }
        bool exponent_negative = token[i] == '-';
        // Only a letter may be followed by a further sign. In "1+-5" the second sign is left
        // unread, so the token fails below though the lenient scan lets it through.
        if (!is_sign(token[i]) && i + 1 < size && is_sign(token[i + 1])) {
            exponent_negative = token[++i] == '-';
        }
        ++i;
        for (; i < size && is_digit(token[i]); ++i) {
            // Clamping at each digit keeps a very long exponent from overflowing. With no digits
            // at all the exponent stays 0, so "1E" is 1.
            exponent = std::min(exponent * 10 + digit_of(token[i]), exponent_clamp);
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (i != size) return {{}, Diagnostic::conversion};
    digits.tail_digits = std::max(taken - exact_digits, 0);
    // The scale is clamped before the addition, so the sum stays within twice exponent_clamp
    // either way.
    digits.power = std::clamp(scale, -exponent_clamp, exponent_clamp) + exponent;
    // True when head holds all the digits kept and the power is between lowest_power and 0: "12.5"
    // can qualify with 125 and -1, "12.5E3" cannot because its power is 2.
    digits.one_product =
        digits.tail_digits == 0 && digits.power >= lowest_power && digits.power <= 0;
    return {digits, no_failure};
}

}  // namespace detail

// The public calls give a failure as its diagnostic's number.
template <class T>
static Converted<T> converted(const detail::Checked<T>& checked) noexcept {
    return {checked.value, number_of(checked.failure)};
}

// On a failure the length is still where the scan stopped, and real_form covers only what came
// before it.
NumericScan scan_numeric_token(std::string_view text, bool strict) noexcept {
    const detail::TokenScan scan = detail::scan_token(text, strict);
    return {scan.length, scan.real_form, number_of(scan.failure)};
}

Converted<std::int32_t> integer_value(std::string_view token) noexcept {
    return converted(detail::checked_integer_value(token));
}

Converted<double> decimal_value(std::string_view token) noexcept {
    return converted(detail::checked_decimal_value(token));
}

// The caller chooses how a negative zero is treated; decimal_value offers no such choice.
Converted<float> real_value(std::string_view token, bool negative_zero) noexcept {
    return converted(detail::checked_real_value(token, negative_zero));
}

}  // namespace textrecord
