// Lines on a unit: input taken from a block buffer and split at line
// feeds, output put out one whole line per write, a line the system took
// only in part taken back.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "unit_table.hpp"

namespace textrecord::detail {

namespace {

constexpr std::size_t input_block = 64 * 1024;

}  // namespace

// Whether an input line holds a value before any slash: a token other than
// a null repeat (r*) between the blanks, tabs and commas.
bool holds_a_value(std::string_view line) noexcept {
    auto separates = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t at = 0;
    while (at < line.size()) {
        if (separates(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '/') return false;
        std::size_t end = at;
        while (end < line.size() && !separates(line[end]) && line[end] != '/') ++end;
        const std::string_view token = line.substr(at, end - at);
        const bool null_repeat = token.size() >= 2 && token.back() == '*' &&
                                 token.find_first_not_of("0123456789") == token.size() - 1;
        if (!null_repeat) return true;
        at = end;
    }
    return false;
}

namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_marks[] = {"\xFF\xFE", "\xFE\xFF"};

// A byte-order mark at the very start of the text, once enough of it is in
// to tell: a UTF-8 one is skipped (no number or name begins with it, and
// Windows editors put it there); UTF-16 text cannot be read at all.
void look_for_byte_order_mark(Unit& unit) noexcept {
    const std::string_view start(unit.in.data(), unit.end);
    auto could_become = [&](std::string_view mark) {
        return start.size() < mark.size() && mark.starts_with(start);
    };
    if (!unit.source_done &&
        (could_become(utf8_mark) || could_become(utf16_marks[0]) || could_become(utf16_marks[1]))) {
        return;
    }
    unit.at_start = false;
    if (start.starts_with(utf8_mark)) {
        unit.begin = unit.scanned = utf8_mark.size();
    } else if (start.starts_with(utf16_marks[0]) || start.starts_with(utf16_marks[1])) {
        unit.utf16 = true;
    }
}

}  // namespace

Line next_line(Unit& unit) {
    Guard guard;
    for (;;) {
        if (unit.ended || !unit.connected) return {Line::Kind::end_of_file, {}, 0};
        if (unit.at_start && (unit.end > 0 || unit.source_done)) look_for_byte_order_mark(unit);
        if (unit.utf16) return {Line::Kind::error, {}, 0};
        char* data = unit.in.data();
        if (unit.scanned < unit.end) {
            const void* found = std::memchr(data + unit.scanned, '\n', unit.end - unit.scanned);
            if (found != nullptr) {
                auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                std::string_view text(data + unit.begin, feed - unit.begin);
                unit.begin = unit.scanned = feed + 1;
                if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
                if (text == "\x1a") {
                    unit.ended = true;
                    continue;
                }
                ++unit.lines_delivered;
                return {Line::Kind::line, text, 0, true};
            }
            unit.scanned = unit.end;
        }
        if (unit.source_done) {
            unit.ended = true;
            std::string_view text(data + unit.begin, unit.end - unit.begin);
            unit.begin = unit.scanned = unit.end;
            if (text.empty() || text == "\x1a") continue;
            if (!active_profile().deliver_unterminated_last_line) {
                unit.held_back = holds_a_value(text);
                continue;
            }
            ++unit.lines_delivered;
            return {Line::Kind::line, text, 0};
        }
        // Keep the undelivered part, then fill the block; a line longer than
        // the block grows the buffer, so memory follows the longest line.
        std::size_t kept = unit.end - unit.begin;
        if (unit.begin > 0) {
            std::memmove(data, data + unit.begin, kept);
            unit.scanned -= unit.begin;
            unit.begin = 0;
            unit.end = kept;
        }
        try {
            if (unit.in.size() < input_block) unit.in.resize(input_block);
            if (unit.in.size() - unit.end < input_block / 2) unit.in.resize(unit.in.size() * 2);
        } catch (const std::bad_alloc&) {
            issue_diagnostic(Diagnostic::no_memory, Severity::severe, unit.number, unit.file_name);
        }
        // The last bytes of the buffer are never filled: they are the
        // padding past the last line (Line::line_end_follows).
        const std::span<char> room(unit.in.data() + unit.end,
                                   unit.in.size() - unit.end - line_padding);
        // A read may wait on the user, a pipe or a slow disk for ever.
        const auto got = outside_table([&] { return platform().files.read(unit.handle, room); });
        if (got.error != 0) return {Line::Kind::error, {}, got.error};
        if (got.value == 0) {
            // A shell closes a console's input after the interrupt key: the
            // interrupt, not the end of the input, ends the run.
            if (unit.console && event_is_ending_the_run()) wait_for_the_end();
            unit.source_done = true;
        } else {
            unit.end += static_cast<std::size_t>(got.value);
        }
    }
}

int put_line(Unit& unit, std::string_view text, bool status_variable) {
    Guard guard;
    if (unit.read_only)
        return fail(unit, number_of(Diagnostic::write_to_read_only), status_variable);
    unit.wire.assign(text);
    unit.wire += "\r\n";
    std::string_view rest = unit.wire;
    while (!rest.empty()) {
        // A console may be paused by its user; a file line is written whole
        // with the table held.
        auto write = [&] {
            return platform().files.write(unit.handle, {rest.data(), rest.size()});
        };
        Result<std::size_t> wrote = unit.console ? outside_table(write) : write();
        if (wrote.error != 0) {
            // Take back the part of the line that did reach the file, so the
            // file holds whole lines only.
            if (!unit.console && rest.size() != unit.wire.size()) {
                platform().files.truncate(unit.handle, unit.position);
                platform().files.seek_to(unit.handle, unit.position);
            }
            return fail(unit, number_of(Diagnostic::write_error), status_variable, wrote.error);
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote.value));
    }
    unit.position += static_cast<std::int64_t>(unit.wire.size());
    unit.written = true;
    return 0;
}

namespace {

// At most this many characters of a token are shown; a token is seldom
// longer, and a run-away one (a whole line without blanks) is cut.
constexpr std::size_t shown_token_length = 40;

// Text from a file or the console as one line of a message: control
// characters shown as escapes, so that a stray byte is seen, not obeyed.
std::string shown(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

bool separates_tokens(char c) noexcept {
    return c == ' ' || c == '\t' || c == ',';
}

// The token at `position` of `record`, or the one that ends just before it.
std::string_view token_at(std::string_view record, std::size_t position) noexcept {
    std::size_t end = std::min(position, record.size());
    if (end < record.size() && !separates_tokens(record[end])) {
        while (end < record.size() && !separates_tokens(record[end])) ++end;
    }
    std::size_t start = end;
    while (start > 0 && !separates_tokens(record[start - 1])) --start;
    return record.substr(start, end - start);
}

}  // namespace

std::string read_context(const Unit& unit, const ReadFailure& failure) {
    std::string where = shown(unit.given_name.empty() ? unit.file_name : unit.given_name);
    switch (failure.diagnostic) {
        case Diagnostic::end_of_file: {
            if (unit.created) return where + " did not exist";
            const std::int64_t lines = unit.lines_delivered;
            if (unit.held_back) {
                return where + " line " + std::to_string(lines + 1) +
                       " has no line end, so it is not read";
            }
            if (lines == 0) return where + " is empty";
            return where + " ends after line " + std::to_string(lines) +
                   " with values still to be read";
        }
        case Diagnostic::read_error:
            if (unit.utf16) {
                return where +
                       " is UTF-16 text (it starts with a UTF-16 byte-order mark): save it as "
                       "ANSI or UTF-8 text, in PowerShell with Out-File -Encoding ascii";
            }
            return where;
        default:
            break;
    }
    // The failed record is the last line the unit delivered.
    where += " line " + std::to_string(unit.lines_delivered);
    if (failure.diagnostic == Diagnostic::type_mismatch ||
        failure.diagnostic == Diagnostic::format_loop) {
        return where + ": the layout has no text field for the value";
    }
    const std::string_view token = failure.quoted.data() != nullptr
                                       ? failure.quoted
                                       : token_at(failure.record, failure.position);
    std::string quoted = "\"" + shown(token.substr(0, shown_token_length));
    quoted += token.size() > shown_token_length ? "...\"" : "\"";
    if (failure.diagnostic == Diagnostic::syntax) return where + ": " + quoted + " is not a number";
    return where + ": " + (failure.quoted.data() != nullptr ? "the quoted text " : "") + quoted +
           " cannot be read as " + (failure.integer_target ? "an integer" : "a real number");
}

}  // namespace textrecord::detail
