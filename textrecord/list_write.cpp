// List-style writing: the request over a unit that places values one
// after another on 80-column lines, one in progress on each thread.
#include "textrecord/list_write.hpp"

#include <charconv>
#include <string>
#include <type_traits>

#include "textrecord/detail/request.hpp"

namespace textrecord {

namespace {

constexpr std::size_t line_width = 80;
constexpr std::size_t integer_width = 12;

enum class Placed { none, text, integer };

// The list-style request in progress: each thread makes one at a time.
struct ListRequest {
    detail::Request request;
    std::string* line = nullptr;
    Placed last = Placed::none;
};

// Nothing to destroy when a thread ends (see ThreadOwn).
static_assert(std::is_trivially_destructible_v<ListRequest>);
constinit thread_local ListRequest current;

// The subtraction is unsigned, so a line longer than 80 characters would wrap it to a huge room.
std::size_t room() noexcept {
    return line_width - current.line->size();
}

// Puts the line out and starts the next one; false when it was refused.
bool put_out() {
    const int status = current.request.put_out(*current.line);
    current.line->clear();
    current.last = Placed::none;
    return status == 0;
}

}  // namespace

int begin_list_write(UnitNumber unit, RequestOptions options) {
    current.line = nullptr;
    current.last = Placed::none;
    detail::Request::let_go_at_thread_end<ListRequest>(current.request);
    if (const int status = current.request.begin(unit, options, detail::Use::write); status != 0) {
        return status;
    }
    current.line = &detail::line_being_built(*current.request.unit);
    current.line->clear();
    return 0;
}

int list_write_item(std::string_view text) {
    if (current.request.over()) return current.request.outcome;
    const bool held_value = !current.line->empty();
    const std::size_t room_before = room();
    if (held_value && current.last == Placed::integer && room() > 0) *current.line += ' ';
    if (held_value && text.size() > room_before && !put_out()) return current.request.outcome;
    // A fresh line takes a leading blank, which leaves 79 columns: a text of 100 characters is
    // split into 79 and 21.
    while (true) {
        if (current.line->empty()) *current.line += ' ';
        std::size_t now = std::min(text.size(), room());
        current.line->append(text.substr(0, now));
        text.remove_prefix(now);
        if (text.empty()) break;
        if (!put_out()) return current.request.outcome;
    }
    current.last = Placed::text;
    return 0;
}

int list_write_item(std::int32_t value) {
    if (current.request.over()) return current.request.outcome;
    // Six integers fill 72 columns and the 8 left cannot hold a seventh. The longest value,
    // -2147483648, has 11 characters, so a blank precedes every number.
    if (room() < integer_width && !put_out()) return current.request.outcome;
    char digits[integer_width];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    auto length = static_cast<std::size_t>(result.ptr - digits);
    current.line->append(integer_width - length, ' ');
    current.line->append(digits, length);
    current.last = Placed::integer;
    return 0;
}

int end_list_write() {
    if (current.request.over()) return current.request.outcome;
    if (current.line->empty()) *current.line += ' ';
    put_out();
    current.request.let_go();
    return current.request.outcome;
}

}  // namespace textrecord
