// Free-form reading: values for integer and real targets taken from the
// tokens of a unit's records. Tokens are separated by blanks, tabs, commas
// and line ends; one request may run over several records, and the part of
// its last record that it did not use is skipped.
//
// A request is a begin call, one item call per target and an end call:
//   begin_free_read(10, {.end_of_file_branch = true});
//   free_read_item(stamp); free_read_item(i); ... free_read_item(direction);
//   end_free_read();
// One request is active at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textrecord/detail/unit_io.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a free-form read on `unit` (connecting it by default when the
// program has not) and takes the unit's next record: a request never reads
// what an earlier request left on its last line. Returns 0; -1 when the unit
// has no further record and the options carry an end-of-file branch or a
// status variable; with a status variable, the number of any other failure.
// Otherwise a failure prints its diagnostic (24 at the end of the file) and
// ends the run.
int begin_free_read(UnitNumber unit, RequestOptions options = {});

// Gives the next target of the request its value, or leaves it unchanged for
// a null value or after a slash. Returns as begin_free_read does; a failure
// (59 syntax, 64 conversion, 24 end of file) leaves this target and later
// ones unchanged, earlier targets keep their new values.
//   record "3*2.5": int n; float a, b -> n == 2, a == 2.5f, b == 2.5f
int free_read_item(std::int32_t& target);
int free_read_item(float& target);

// Ends the request: the rest of its current record is skipped and a repeat
// count left over is dropped. The next request on the unit starts on the
// following line.
void end_free_read();

namespace detail {

template <class T>
struct Converted {
    T value{};
    int status = 0;  // 0, or the diagnostic number of the failure

    friend constexpr bool operator==(const Converted&, const Converted&) = default;
};

// A numeric token found at the start of `text`: it runs to the first blank,
// tab, comma, slash, right parenthesis or asterisk, or to the end.
struct NumericScan {
    std::size_t length = 0;
    bool real_form = false;  // holds a decimal point or an exponent letter
    int status = 0;          // 0, or 59

    friend constexpr bool operator==(const NumericScan&, const NumericScan&) = default;
};

// Finds and checks the numeric token at the start of `text`. Its characters
// must be digits, signs, at most one point and at most one exponent letter
// (D, E, Q in either case); otherwise 59. With `strict` (the cellseries
// profile) a sign may not follow a sign, an exponent letter needs a digit
// after the last sign before it, and the token needs a digit after its last
// sign.
//   scan_numeric_token("1.5e3,7", false) -> {5, true, 0}
//   scan_numeric_token("1e+", true)      -> {3, true, 59}
NumericScan scan_numeric_token(std::string_view text, bool strict) noexcept;

// The value of a numeric token for an integer target. Integer form: optional
// sign and digits in -2147483648..2147483647, a sign alone gives 0. Real
// form: the decimal number truncated toward zero to 64 bits and cut to its
// low 32 bits, 0 beyond the 64-bit range. Status 64 for a sign inside the
// digits, a value out of range or a real-form token that decimal_value
// refuses.
//   "2.5e9" -> -1794967296, "1e39" -> 0, "2147483648" -> status 64
Converted<std::int32_t> integer_value(std::string_view token) noexcept;

// The decimal number of a numeric token in double precision: the first 27
// significant digits as an integer (up to 9 digits exact, longer ones built
// nine digits at a time, each step rounded), times the double nearest the
// power of ten (below 1e-46 the product of two such doubles). The exponent
// is a letter with optional sign and digits ("1e" is 1) or a sign right
// after the mantissa ("1.5+3" is 1500). A token without a non-zero digit
// gives zero, negative when it has a minus sign before a digit. Status 64
// for characters left over or a value beyond double precision.
Converted<double> decimal_value(std::string_view token) noexcept;

// The value of a numeric token for a real target: decimal_value rounded to
// single precision, ties to even. Status 64 above 3.4028235677973362e38;
// tiny values become zero or subnormal without a failure. A number with a
// non-zero digit that becomes zero keeps its sign; a token without one
// reads as -0.0 only with `negative_zero` (the cellseries profile) and a
// minus sign.
//   "1.37" -> 1.37f, "-1e-50" -> -0.0f, "-0.0" -> -0.0f or +0.0f,
//   "1e39" -> status 64
Converted<float> real_value(std::string_view token, bool negative_zero) noexcept;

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
    int status = 0;  // 0, or 64 for characters left over
};

// A numeric token taken apart by the rules of decimal_value.
SplitDecimal split_decimal(std::string_view token) noexcept;

// Where a request takes its records from: a unit, or text in memory.
class LineSource {
  public:
    virtual ~LineSource() = default;
    // The next record; the text stays valid until the next call.
    virtual Line next_line() = 0;
};

// The records of a text held in memory, delivered as a unit delivers its
// lines: split at line feeds, a carriage return before the line feed
// dropped, a line of the single character 26 ends the text, and a last line
// without a line feed delivered only when `deliver_unterminated_last_line`.
class TextLines final : public LineSource {
  public:
    TextLines(std::string_view text, bool deliver_unterminated_last_line) noexcept
        : rest_(text), deliver_unterminated_(deliver_unterminated_last_line) {}

    Line next_line() override;

  private:
    std::string_view rest_;
    bool deliver_unterminated_;
};

// The state of one free-form request over any source of records. Calls
// return 0 or a diagnostic number: 24 (end of the source), 39 (the source
// failed; see platform_error), 59 or 64. After a failure the request is over
// and every later call returns the same number, leaving its target alone.
class FreeReader {
  public:
    // Starts a request: takes `profile`'s token rules and the first record.
    int begin(LineSource& source, const Profile& profile);
    int item(std::int32_t& target);
    int item(float& target);
    // Drops the rest of the current record and any repeat count.
    void end() noexcept;

    int platform_error() const noexcept { return platform_error_; }

    // The longest quoted text a request holds.
    static constexpr std::size_t quoted_limit = 2049;

  private:
    enum class Kind { null, integer_form, real_form, logical, quoted };

    template <class Target>
    int give(Target& target);
    template <class Target>
    int convert_split(Target& target);
    int next_token();
    int read_token();
    int read_value();
    bool read_plain_number() noexcept;
    int read_quoted();
    void read_logical() noexcept;
    int next_record();
    int fail(int status) noexcept;

    LineSource* source_ = nullptr;
    bool strict_ = false;
    bool negative_zero_ = false;

    std::string_view record_;
    std::size_t position_ = 0;

    Kind kind_ = Kind::null;
    std::string_view text_;  // a numeric token, inside record_
    // A plain numeric token (sign, digits, point) already taken apart.
    bool split_ = false;
    DecimalDigits digits_;
    bool truth_ = false;  // a logical token
    std::array<char, quoted_limit> quoted_{};
    std::size_t quoted_length_ = 0;

    // Further targets that receive the current token without a new one.
    std::int64_t repeat_ = 0;
    bool slash_ = false;
    bool after_comma_ = true;
    int status_ = 0;
    int platform_error_ = 0;
};

}  // namespace detail
}  // namespace textrecord
