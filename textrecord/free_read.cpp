// Free-form reading: the reader that walks the tokens of a request's
// records (the plain numbers of the common shape on a fast path, every
// other token by the full rules), and the read request over a unit, one
// in progress on each thread.
#include "textrecord/free_read.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "textrecord/detail/decimal_rules.hpp"
#include "textrecord/detail/free_reader.hpp"
#include "textrecord/detail/request.hpp"
#include "textrecord/detail/thread_own.hpp"

namespace textrecord {

int free_read_text(std::string_view text, const Profile& profile,
                   std::span<const FreeTarget> targets) {
    detail::LineBuffer lines(text, profile.deliver_unterminated_last_line);
    detail::FreeReader reader;
    int status = reader.begin(lines, nullptr, profile);
    for (const FreeTarget& target : targets) {
        if (status != 0) break;
        status = std::visit([&reader](auto* value) { return reader.item(*value); }, target);
    }
    reader.end();
    return status;
}

namespace detail {

// The next record: most often the next whole line already in the buffer.
inline Diagnostic FreeReader::next_record() {
    position_ = 0;
    if (lines_->split_whole_line(record_, line_end_follows_)) [[likely]]
        return no_failure;
    return next_record_filled();
}

int FreeReader::begin(LineBuffer& lines, LineBuffer::Source* source, const Profile& profile) {
    return begin_inline(lines, source, profile);
}

inline int FreeReader::begin_inline(LineBuffer& lines, LineBuffer::Source* source,
                                    const Profile& profile) {
    // Only what the item calls test before they set it themselves: the
    // record comes from next_record, a token's kind and text from the
    // token rules.
    lines_ = &lines;
    source_ = source;
    strict_ = profile.strict_numeric_tokens;
    negative_zero_ = profile.negative_zero;
    repeat_ = 0;
    slash_ = false;
    after_comma_ = true;
    status_ = no_failure;
    plain_ = true;
    const Diagnostic failure = next_record();
    return failure == no_failure ? 0 : fail(failure);
}

int FreeReader::item(std::int32_t& target) {
    return give(target);
}

int FreeReader::item(float& target) {
    return give(target);
}

int FreeReader::item(double& target) {
    return give(target);
}

void FreeReader::end() noexcept {
    record_ = {};
    line_end_follows_ = false;
    position_ = 0;
    repeat_ = 0;
    slash_ = false;
    plain_ = status_ == no_failure;
    lines_ = nullptr;
    source_ = nullptr;
}

template <class Target>
inline int FreeReader::give(Target& target) {
    if (plain_ && line_end_follows_) [[likely]] {
        // Most values in model output are plain numbers after a blank or a
        // separator comma: take them here, in one pass over their
        // characters, straight into the target, and leave every other case
        // to the token rules. Nothing else of the token is kept: a number
        // of this shape is no repeat count.
        const CommonNumber number = next_common_number<true>();
        if (number.end != nullptr) [[likely]] {
            after_comma_ = false;
            position_ = static_cast<std::size_t>(number.end - record_.data());
            return value_of(number.digits, target);
        }
    }
    return give_other(target);
}

// The same for a record without its line end in memory (Line), read to its
// end only: the last line of a text. And every value that is not a plain
// number.
template <class Target>
int FreeReader::give_other(Target& target) {
    if (plain_ && !line_end_follows_) {
        const CommonNumber number = next_common_number<false>();
        if (number.end != nullptr) {
            after_comma_ = false;
            position_ = static_cast<std::size_t>(number.end - record_.data());
            return value_of(number.digits, target);
        }
    }
    return give_token(target);
}

// The number of the common shape that the next value is, when it is one
// (see take_common_digits).
template <bool line_end_follows>
inline CommonNumber FreeReader::next_common_number() const noexcept {
    const char* const last = record_.data() + record_.size();
    const char* at = record_.data() + position_;
    const auto more = [last](const char* p) { return line_end_follows || p != last; };
    if (more(at) && *at == ' ') ++at;  // the usual separator: one blank
    if (more(at) && (is_blank(*at) || is<char_class::separator>(*at))) [[unlikely]] {
        while (at != last && is_blank(*at)) ++at;
        if (at != last && *at == ',' && !after_comma_) {
            ++at;
            while (at != last && is_blank(*at)) ++at;
        }
    }
    return take_common_digits<line_end_follows>(at, last);
}

// Every value that is not a plain number, through the token rules, kept
// out of line: the item calls stay small.
template <class Target>
int FreeReader::give_token(Target& target) {
    const int status = give_by_token_rules(target);
    plain_ = status_ == no_failure && !slash_ && repeat_ == 0;
    return status;
}

template <class Target>
int FreeReader::give_by_token_rules(Target& target) {
    if (status_ != no_failure) return number_of(status_);
    if (slash_) return 0;
    constexpr bool integer_target = std::is_same_v<Target, std::int32_t>;
    if (repeat_ > 0) {
        --repeat_;
    } else if (const Diagnostic failure = next_token(); failure != no_failure) {
        // A conversion failure here is a repeat count's: one of an integer.
        return fail(failure, true);
    }
    if (slash_) return 0;

    switch (kind_) {
        case Kind::null:
            return 0;
        case Kind::logical:
            target = truth_ ? Target(-1) : Target(0);
            return 0;
        case Kind::quoted:
            return fail(Diagnostic::conversion, integer_target);
        case Kind::integer_form:
        case Kind::real_form:
            break;
    }
    if (common_.end != nullptr) return value_of(common_.digits, target);
    const SplitDecimal split = split_decimal(text_);
    if (split.failure != no_failure) return fail(split.failure, integer_target);
    return value_of(split.digits, target);
}

// A number taken apart into its target, by the one conversion of every
// number (target_value), whichever scan took it apart.
template <class Target>
inline int FreeReader::value_of(const DecimalDigits& digits, Target& target) {
    const Checked<Target> value = target_value<Target>(digits, negative_zero_);
    if (value.failed()) [[unlikely]]
        return fail(value.failure, std::is_same_v<Target, std::int32_t>);
    target = value.value;
    return 0;
}

Diagnostic FreeReader::next_token() {
    for (;;) {
        while (position_ < record_.size() && is_blank(record_[position_])) ++position_;
        if (position_ == record_.size()) {
            // The end of a record counts as a blank.
            if (const Diagnostic failure = next_record(); failure != no_failure) return failure;
            continue;
        }
        if (record_[position_] != ',') return read_token();
        ++position_;
        if (after_comma_) {
            // A comma after a comma, or before the first value: a null value.
            kind_ = Kind::null;
            return no_failure;
        }
        after_comma_ = true;  // the separator after a value
    }
}

Diagnostic FreeReader::read_token() {
    if (const Diagnostic failure = read_value(); failure != no_failure) return failure;
    const bool numeric = kind_ == Kind::integer_form || kind_ == Kind::real_form;
    if (!numeric || position_ == record_.size() || record_[position_] != '*') return no_failure;

    // A repeat form: the token read so far is its count.
    if (kind_ == Kind::real_form) return Diagnostic::conversion;
    // A count is most often a few digits: taken apart by the common shape's pass.
    const CommonNumber digits = take_common_digits(text_.data(), text_.data() + text_.size());
    const Checked<std::int32_t> count = digits.end != nullptr
                                            ? target_value<std::int32_t>(digits.digits, false)
                                            : checked_integer_value(text_);
    if (count.failed()) return Diagnostic::conversion;
    repeat_ = count.value > 1 ? count.value - 1 : 0;
    ++position_;
    if (position_ == record_.size() || is<char_class::ends_word>(record_[position_])) {
        // r*: r null values; a comma here is the separator after the form.
        kind_ = Kind::null;
        return no_failure;
    }
    return read_value();
}

Diagnostic FreeReader::read_value() {
    after_comma_ = false;
    const char first = record_[position_];
    // Most values in model output are plain numbers: try them first.
    if ((is_digit(first) || is_sign(first)) && read_plain_number()) return no_failure;
    switch (first) {
        case '\'':
        case '"':
            return read_quoted();
        case '/':
            slash_ = true;
            return no_failure;
        // A complex pair has no integer or real target to go to.
        case '(':
        case ')':
        case '*':
            return Diagnostic::syntax;
        default:
            break;
    }
    if (is_logical_letter(first) || (first == '.' && position_ + 1 < record_.size() &&
                                     is_logical_letter(record_[position_ + 1]))) {
        read_logical();
        return no_failure;
    }

    common_ = {};
    const TokenScan scan = scan_token(record_.substr(position_), strict_);
    if (scan.failure != no_failure) return scan.failure;
    kind_ = scan.real_form ? Kind::real_form : Kind::integer_form;
    text_ = record_.substr(position_, scan.length);
    position_ += scan.length;
    return no_failure;
}

bool FreeReader::read_plain_number() noexcept {
    const char* const start = record_.data() + position_;
    common_ = take_common_digits(start, record_.data() + record_.size());
    if (common_.end == nullptr) return false;
    kind_ = common_.digits.form == NumberForm::real ? Kind::real_form : Kind::integer_form;
    const auto length = static_cast<std::size_t>(common_.end - start);
    text_ = record_.substr(position_, length);
    position_ += length;
    return true;
}

void FreeReader::read_logical() noexcept {
    if (record_[position_] == '.') ++position_;
    const char letter = record_[position_];
    truth_ = letter == 'T' || letter == 't';
    kind_ = Kind::logical;
    ++position_;
    while (position_ < record_.size() && !is<char_class::ends_value>(record_[position_])) {
        ++position_;
    }
}

Diagnostic FreeReader::read_quoted() {
    const char quote = record_[position_++];
    quoted_length_ = 0;
    for (;;) {
        if (position_ == record_.size()) {
            // The text goes on in the next record; the line end adds nothing.
            if (const Diagnostic failure = next_record(); failure != no_failure) return failure;
            continue;
        }
        const std::string_view rest = record_.substr(position_);
        const std::size_t found = rest.find(quote);
        const std::size_t length = std::min(found, rest.size());
        if (length > quoted_limit - quoted_length_) return Diagnostic::syntax;
        std::memcpy(quoted_.data() + quoted_length_, rest.data(), length);
        quoted_length_ += length;
        position_ += length;
        if (found == std::string_view::npos) continue;
        if (position_ + 1 < record_.size() && record_[position_ + 1] == quote) {
            // Two quotes in a row stand for one.
            if (quoted_length_ == quoted_limit) return Diagnostic::syntax;
            quoted_[quoted_length_++] = quote;
            position_ += 2;
            continue;
        }
        ++position_;
        kind_ = Kind::quoted;
        return no_failure;
    }
}

// Every other record: one that needs more text from the source, the end
// of the text, or a failure.
Diagnostic FreeReader::next_record_filled() {
    const Line line = lines_->next_line(source_);
    if (line.kind == Line::Kind::line) {
        record_ = line.text;
        line_end_follows_ = line.line_end_follows;
        return no_failure;
    }
    record_ = {};
    line_end_follows_ = false;
    if (line.kind == Line::Kind::error) {
        platform_error_ = line.error;
        return Diagnostic::read_error;
    }
    return Diagnostic::end_of_file;
}

int FreeReader::fail(Diagnostic failure, bool integer_target) noexcept {
    status_ = failure;
    failed_record_ = record_;
    failed_position_ = position_;
    failed_integer_ = integer_target;
    failed_quoted_ = failure == Diagnostic::conversion && kind_ == Kind::quoted;
    plain_ = false;
    record_ = {};
    line_end_follows_ = false;
    position_ = 0;
    repeat_ = 0;
    return number_of(failure);
}

}  // namespace detail

namespace {

// The free-form request in progress: each thread makes one at a time.
struct FreeRequest {
    detail::Request request;
    detail::FreeReader reader;
    bool open = false;  // begun, and neither failed nor ended
};

// The request of the first thread to read is a plain global, the others'
// are on the heap, each reached through its thread's pointer. The item
// calls, made for every value of a record, test that pointer and on the
// first thread's path work at fixed addresses, as a single-threaded
// program's reads did: through a register or relative to the thread,
// every field the reader touches costs more.
constinit FreeRequest first_thread_request;
std::atomic<bool> first_thread_request_taken = false;
constinit thread_local FreeRequest* this_thread_request = nullptr;

TEXTRECORD_NOINLINE FreeRequest& first_request_of_this_thread() {
    bool taken = false;
    if (first_thread_request_taken.compare_exchange_strong(taken, true)) {
        this_thread_request = &first_thread_request;
    } else {
        this_thread_request = &detail::ThreadOwn<FreeRequest>::get();
    }
    // A thread that ends while reading a unit lets go of it.
    detail::Request::let_go_at_thread_end<FreeRequest>(this_thread_request->request);
    return *this_thread_request;
}

inline FreeRequest& request_of_this_thread() {
    FreeRequest* const request = this_thread_request;
    if (request == nullptr) [[unlikely]] {
        return first_request_of_this_thread();
    }
    return *request;
}

// A reader status as the call's return; a failure ends the request.
int end_if_failed(FreeRequest& current, int status) {
    if (status == 0) return 0;
    current.open = false;
    const detail::ReadFailure failure = current.reader.failure();
    const int platform_error =
        failure.diagnostic == Diagnostic::read_error ? current.reader.platform_error() : 0;
    return current.request.settle_read(failure, platform_error);
}

template <class Target>
TEXTRECORD_ALWAYS_INLINE int item_of(FreeRequest& current, Target& target) {
    if (!current.open) return current.request.outcome;
    return end_if_failed(current, current.reader.give(target));
}

template <class Target>
TEXTRECORD_NOINLINE int item_of_another_thread(Target& target) {
    return item_of(request_of_this_thread(), target);
}

template <class Target>
TEXTRECORD_ALWAYS_INLINE int item(Target& target) {
    if (this_thread_request == &first_thread_request) [[likely]] {
        return item_of(first_thread_request, target);
    }
    return item_of_another_thread(target);
}

}  // namespace

namespace detail {

void let_go_of_free_read(const Unit& unit) noexcept {
    FreeRequest* const current = this_thread_request;
    if (current != nullptr && current->request.unit == &unit) current->request.let_go();
}

}  // namespace detail

namespace {

TEXTRECORD_ALWAYS_INLINE int begin_of(FreeRequest& current, UnitNumber unit,
                                      RequestOptions options) {
    // A record loop comes back to its unit once a record: it finds the
    // unit still connected and still held for this thread, and splits the
    // record off the unit's lines without holding the unit table or
    // taking the unit again. The table is taken only to fill the lines
    // from the file or console, or to connect the unit.
    current.open = false;
    detail::Unit* const last = current.request.unit;
    if (last != nullptr && last->number == unit &&
        last->connected.load(std::memory_order_relaxed)) {
        current.request.options = options;
        current.request.outcome = 0;
        if (current.request.hold() != 0) return current.request.outcome;
    } else if (current.request.begin(unit, options, detail::Use::read) != 0) {
        return current.request.outcome;
    }
    current.open = true;
    detail::Unit& reading = *current.request.unit;
    const int status = current.reader.begin_inline(reading.lines, &reading.input, active_profile());
    return end_if_failed(current, status);
}

TEXTRECORD_NOINLINE int begin_on_another_thread(UnitNumber unit, RequestOptions options) {
    return begin_of(request_of_this_thread(), unit, options);
}

TEXTRECORD_ALWAYS_INLINE void end_of(FreeRequest& current) noexcept {
    if (current.open) current.reader.end();
    current.open = false;
    current.request.outcome = 0;
    // The unit stays held for the thread's next read of it (see units.hpp).
}

}  // namespace

int begin_free_read(UnitNumber unit, RequestOptions options) {
    if (this_thread_request == &first_thread_request) [[likely]] {
        return begin_of(first_thread_request, unit, options);
    }
    return begin_on_another_thread(unit, options);
}

int free_read_item(std::int32_t& target) {
    return item(target);
}

int free_read_item(float& target) {
    return item(target);
}

int free_read_item(double& target) {
    return item(target);
}

void end_free_read() {
    if (this_thread_request == &first_thread_request) [[likely]] {
        end_of(first_thread_request);
    } else {
        end_of(request_of_this_thread());
    }
}

}  // namespace textrecord
