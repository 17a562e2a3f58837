// Input text into lines: split at line feeds, refilled from the source
// block by block, the end of the text and its marks.
#include "textrecord/detail/line_buffer.hpp"

#include <algorithm>
#include <cstdlib>

#include "textrecord/detail/char_classes.hpp"

namespace textrecord::detail {

namespace {

// Large enough that the system calls cost little beside the copy they
// make (a model output file of 10 MiB is 40 reads), small enough that the
// block is still in the processor's cache when its lines are read.
constexpr std::size_t input_block = 256 * 1024;

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_marks[] = {"\xFF\xFE", "\xFE\xFF"};

}  // namespace

bool holds_a_value(std::string_view line) noexcept {
    auto separates = [](char c) { return is<char_class::ends_word>(c); };
    std::size_t at = 0;
    while (at < line.size()) {
        if (separates(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '/') return false;
        std::size_t end = at;
        while (end < line.size() && !is<char_class::ends_line_token>(line[end])) ++end;
        const std::string_view token = line.substr(at, end - at);
        const bool null_repeat = token.size() >= 2 && token.back() == '*' &&
                                 std::all_of(token.begin(), token.end() - 1,
                                             [](char c) { return is<char_class::digit>(c); });
        if (!null_repeat) return true;
        at = end;
    }
    return false;
}

LineBuffer::LineBuffer(std::string_view text, bool deliver_unterminated_last_line) noexcept
    : data_(text.data()),
      readable_(text.size()),
      end_(text.size()),
      deliver_unterminated_(deliver_unterminated_last_line),
      source_done_(true) {
    look_for_byte_order_mark();
}

void LineBuffer::restart(bool deliver_unterminated_last_line) noexcept {
    data_ = storage_.get();
    readable_ = capacity_;
    begin_ = scanned_ = end_ = 0;
    lines_ = 0;
    deliver_unterminated_ = deliver_unterminated_last_line;
    source_done_ = ended_ = held_back_ = utf16_ = false;
    at_start_ = true;
}

Line LineBuffer::next_line(Source* source) {
    for (;;) {
        if (ended_) return {};
        if (utf16_) return {.kind = Line::Kind::error, .text = {}, .error = 0};
        scanned_ = std::max(scanned_, begin_);
        const void* found =
            scanned_ < end_ ? std::memchr(data_ + scanned_, '\n', end_ - scanned_) : nullptr;
        if (found != nullptr) {
            Line line;
            if (take_line(data_ + begin_, static_cast<const char*>(found), line.text,
                          line.line_end_follows)) {
                line.kind = Line::Kind::line;
            } else {
                ended_ = true;  // a whole line not taken is the line of char 26
            }
            return line;
        }
        scanned_ = end_;
        if (source_done_ || source == nullptr) return end_of_text();
        Line failed;
        if (!fill_from(*source, failed)) return failed;
    }
}

// What is left once the source has ended: a last line without a line feed.
Line LineBuffer::end_of_text() noexcept {
    ended_ = true;
    const std::string_view text(data_ + begin_, end_ - begin_);
    begin_ = scanned_ = end_;
    if (text.empty() || text == "\x1a") return {};
    if (!deliver_unterminated_) {
        held_back_ = holds_a_value(text);
        return {};
    }
    ++lines_;
    return {.kind = Line::Kind::line, .text = text};
}

// Keeps the undelivered part, then fills the block; a line longer than the
// block grows the buffer, so memory follows the longest line, up to the
// source's ceiling for a line and one block more. False, with `failed`
// set, when the source refused.
bool LineBuffer::fill_from(Source& source, Line& failed) {
    if (begin_ > 0) {
        std::memmove(storage_.get(), storage_.get() + begin_, end_ - begin_);
        scanned_ = std::max(scanned_, begin_) - begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // What is kept is one line, not yet ended: past the ceiling it is
    // refused before the system is asked for more.
    const std::size_t ceiling = source.line_ceiling();
    if (end_ > ceiling) source.out_of_memory(lines_ + 1, true);
    std::size_t wanted = std::max(capacity_, input_block);
    if (wanted - end_ < input_block / 2) {
        wanted = std::min(wanted * 2, ceiling + input_block + line_padding);
    }
    if (wanted != capacity_) {
        void* grown = std::realloc(storage_.get(), wanted);
        if (grown == nullptr) source.out_of_memory(lines_ + 1, false);
        static_cast<void>(storage_.release());
        storage_.reset(static_cast<char*>(grown));
        capacity_ = wanted;
    }
    data_ = storage_.get();
    readable_ = capacity_;
    // The last bytes of the buffer are never filled: they are the padding
    // past the last line (Line::line_end_follows).
    const Source::Filled got =
        source.fill({storage_.get() + end_, capacity_ - end_ - line_padding});
    if (got.error != 0) {
        failed = {.kind = Line::Kind::error, .text = {}, .error = got.error};
        return false;
    }
    if (got.bytes == 0) {
        source_done_ = true;
    } else {
        end_ += got.bytes;
    }
    // The padding after the text may be loaded by a scan: it holds zeros,
    // not whatever the memory held before.
    std::memset(storage_.get() + end_, 0, line_padding);
    look_for_byte_order_mark();
    return true;
}

// A byte-order mark at the very start of the text, once enough of it is in
// to tell: a UTF-8 one is skipped (no number or name begins with it, and
// Windows editors put it there); UTF-16 text cannot be read at all.
void LineBuffer::look_for_byte_order_mark() noexcept {
    if (!at_start_) return;
    const std::string_view start(data_, end_);
    auto could_become = [&](std::string_view mark) {
        return start.size() < mark.size() && mark.starts_with(start);
    };
    if (!source_done_ &&
        (could_become(utf8_mark) || could_become(utf16_marks[0]) || could_become(utf16_marks[1]))) {
        return;
    }
    at_start_ = false;
    if (start.starts_with(utf8_mark)) {
        begin_ = scanned_ = utf8_mark.size();
    } else if (start.starts_with(utf16_marks[0]) || start.starts_with(utf16_marks[1])) {
        // Nothing of it is left to split: every read fails (next_line).
        utf16_ = true;
        begin_ = scanned_ = end_ = 0;
    }
}

}  // namespace textrecord::detail
