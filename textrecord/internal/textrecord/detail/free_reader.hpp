// Inside the library: free-form reading over the records of a line
// buffer, the state a request keeps between its item calls. The request
// calls (free_read.hpp) run it over a unit's lines, refilled from the
// unit's file or console; tests, benchmarks and RecordReader run it over a
// text in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textrecord/detail/common_number.hpp"
#include "textrecord/detail/decimal_digits.hpp"
#include "textrecord/detail/inlining.hpp"
#include "textrecord/detail/line_buffer.hpp"
#include "textrecord/detail/read_failure.hpp"
#include "textrecord/number.hpp"
#include "textrecord/profile.hpp"

namespace textrecord {
int free_read_item(std::int32_t& target);
int free_read_item(float& target);
int free_read_item(double& target);
}  // namespace textrecord

namespace textrecord::detail {

// The state of one free-form request over the records of a line buffer.
// Calls return 0 or a diagnostic number: 24 (end of the text), 39 (the
// source failed; see platform_error), 59 or 64. After a failure the request is over
// and every later call returns the same number, leaving its target alone.
class FreeReader {
  public:
    // Starts a request on `lines`: takes `profile`'s token rules and the
    // first record. A record not whole in the buffer is taken through
    // lines.next_line(source): `source` refills it, or is null for a text
    // in memory.
    int begin(LineBuffer& lines, LineBuffer::Source* source, const Profile& profile);
    int item(std::int32_t& target);
    int item(float& target);
    int item(double& target);
    // Drops the rest of the current record and any repeat count.
    void end() noexcept;
    // The item calls' path, inline where the reader is defined: the item
    // calls of a request on a unit take it.
    template <class Target>
    TEXTRECORD_ALWAYS_INLINE int give(Target& target);
    // begin(), inline where the reader is defined, for the begin call of a
    // request on a unit.
    TEXTRECORD_ALWAYS_INLINE int begin_inline(LineBuffer& lines, LineBuffer::Source* source,
                                              const Profile& profile);

    int platform_error() const noexcept { return platform_error_; }
    // What the failed request could not take, and where it stood.
    ReadFailure failure() const noexcept {
        return {.diagnostic = status_,
                .record = failed_record_,
                .position = failed_position_,
                .integer_target = failed_integer_,
                .quoted = failed_quoted_ ? std::string_view(quoted_.data(), quoted_length_)
                                         : std::string_view(),
                .field = {}};
    }

    // The longest quoted text a request holds.
    static constexpr std::size_t quoted_limit = 2049;

  private:
    enum class Kind { null, integer_form, real_form, logical, quoted };

    // The item calls of a request on a unit take the reader's path inline.
    friend int textrecord::free_read_item(std::int32_t& target);
    friend int textrecord::free_read_item(float& target);
    friend int textrecord::free_read_item(double& target);

    template <bool line_end_follows>
    TEXTRECORD_ALWAYS_INLINE CommonNumber next_common_number() const noexcept;
    template <class Target>
    TEXTRECORD_NOINLINE int give_other(Target& target);
    template <class Target>
    TEXTRECORD_NOINLINE int give_token(Target& target);
    template <class Target>
    int give_by_token_rules(Target& target);
    template <class Target>
    TEXTRECORD_ALWAYS_INLINE int value_of(const DecimalDigits& digits, Target& target);
    Diagnostic next_token();
    Diagnostic read_token();
    Diagnostic read_value();
    bool read_plain_number() noexcept;
    Diagnostic read_quoted();
    void read_logical() noexcept;
    TEXTRECORD_ALWAYS_INLINE Diagnostic next_record();
    TEXTRECORD_NOINLINE Diagnostic next_record_filled();
    int fail(Diagnostic failure, bool integer_target = false) noexcept;

    LineBuffer* lines_ = nullptr;
    LineBuffer::Source* source_ = nullptr;
    bool strict_ = false;
    bool negative_zero_ = false;

    std::string_view record_;
    std::size_t position_ = 0;
    bool line_end_follows_ = false;  // see Line

    Kind kind_ = Kind::null;
    std::string_view text_;  // a numeric token, inside record_
    // A numeric token of the common shape, taken apart when it was read
    // (its `end` is null for any other token).
    CommonNumber common_;
    bool truth_ = false;  // a logical token
    std::array<char, quoted_limit> quoted_{};
    std::size_t quoted_length_ = 0;

    // Further targets that receive the current token without a new one.
    std::int64_t repeat_ = 0;
    bool slash_ = false;
    bool after_comma_ = true;
    // No failure, slash or repeat: the next value is looked for afresh.
    bool plain_ = true;
    Diagnostic status_ = no_failure;
    int platform_error_ = 0;
    std::string_view failed_record_;
    std::size_t failed_position_ = 0;
    bool failed_integer_ = false;
    bool failed_quoted_ = false;
};

}  // namespace textrecord::detail
