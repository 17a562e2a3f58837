// Lines on a unit: input taken from a block buffer and split at line
// feeds, output put out one whole line per write, a line the system took
// only in part taken back.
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

Line next_line(Unit& unit) {
    Guard guard;
    for (;;) {
        if (unit.ended || !unit.connected) return {Line::Kind::end_of_file, {}, 0};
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
        IoResult got = outside_table([&] { return platform().read(unit.handle, room); });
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
        auto write = [&] { return platform().write(unit.handle, {rest.data(), rest.size()}); };
        IoResult wrote = unit.console ? outside_table(write) : write();
        if (wrote.error != 0) {
            // Take back the part of the line that did reach the file, so the
            // file holds whole lines only.
            if (!unit.console && rest.size() != unit.wire.size()) {
                platform().truncate(unit.handle, unit.position);
                platform().seek_to(unit.handle, unit.position);
            }
            return fail(unit, number_of(Diagnostic::write_error), status_variable, wrote.error);
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote.value));
    }
    unit.position += static_cast<std::int64_t>(unit.wire.size());
    unit.written = true;
    return 0;
}

}  // namespace textrecord::detail
