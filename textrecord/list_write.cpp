#include "textrecord/list_write.hpp"

#include <charconv>
#include <string>

#include "textrecord/detail/unit_io.hpp"

namespace textrecord {

namespace {

constexpr std::size_t line_width = 80;
constexpr std::size_t integer_width = 12;

enum class Placed { none, text, integer };

struct ListRequest {
    detail::Unit* unit = nullptr;
    RequestOptions options;
    std::string* line = nullptr;
    Placed last = Placed::none;
    int status = 0;  // the first failure, with a status variable
};

ListRequest request;

std::size_t room() noexcept {
    return line_width - request.line->size();
}

// Puts the line out and starts the next one.
bool put_out() {
    int status = detail::put_line(*request.unit, *request.line, request.options.status_variable);
    request.line->clear();
    request.last = Placed::none;
    if (status != 0 && request.status == 0) request.status = status;
    return status == 0;
}

}  // namespace

int begin_list_write(UnitNumber unit, RequestOptions options) {
    int status = 0;
    request = ListRequest{};
    request.options = options;
    request.unit = detail::take_unit(unit, detail::Use::write, options.status_variable, status);
    if (request.unit == nullptr) {
        request.status = status;
        return status;
    }
    request.line = &detail::line_buffer(*request.unit);
    request.line->clear();
    return 0;
}

int list_write_item(std::string_view text) {
    if (request.status != 0) return request.status;
    const bool held_value = !request.line->empty();
    const std::size_t room_before = room();
    if (held_value && request.last == Placed::integer && room() > 0) *request.line += ' ';
    if (held_value && text.size() > room_before && !put_out()) return request.status;
    while (true) {
        if (request.line->empty()) *request.line += ' ';
        std::size_t now = std::min(text.size(), room());
        request.line->append(text.substr(0, now));
        text.remove_prefix(now);
        if (text.empty()) break;
        if (!put_out()) return request.status;
    }
    request.last = Placed::text;
    return 0;
}

int list_write_item(std::int32_t value) {
    if (request.status != 0) return request.status;
    if (room() < integer_width && !put_out()) return request.status;
    char digits[integer_width];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    auto length = static_cast<std::size_t>(result.ptr - digits);
    request.line->append(integer_width - length, ' ');
    request.line->append(digits, length);
    request.last = Placed::integer;
    return 0;
}

int end_list_write() {
    if (request.status != 0) return request.status;
    if (request.line->empty()) *request.line += ' ';
    put_out();
    return request.status;
}

}  // namespace textrecord
