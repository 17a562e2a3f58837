// Inside the library: the one place where input text becomes lines. A unit
// owns one LineBuffer for the file or console it reads; a text in memory
// is read through one as well. It alone knows where a line ends (a line
// feed, a carriage return before it dropped), that a line holding only
// character 26 ends the text, what becomes of a last line without a line
// feed, the byte-order marks at the start, the padding that lets a scan
// for digits run past a line's end, and how many lines it has delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace textrecord::detail {

struct Line {
    enum class Kind { line, end_of_file, error };
    Kind kind = Kind::end_of_file;
    // The line without its line feed (and a carriage return before it);
    // valid until the next call on the buffer.
    std::string_view text;
    int error = 0;  // the platform's error number, for Kind::error
    // The line ended with a line feed, the byte past `text` in memory is its
    // line end (the carriage return or the line feed), and the
    // `line_padding` bytes from any character of the text on may be read: a
    // scan for digits may load them at once and stops at the line end
    // without counting. False otherwise: a last line without a line feed,
    // or a line too near the end of a text in memory.
    bool line_end_follows = false;
};

inline constexpr std::size_t line_padding = 8;

class LineBuffer {
  public:
    // Where a buffer takes more text from when no whole line is left: a
    // unit's file or console.
    class Source {
      public:
        struct Filled {
            std::size_t bytes = 0;  // 0 with no error: the text has ended
            int error = 0;          // the platform's error number
        };
        // Reads what there is into `room` (never empty).
        virtual Filled fill(std::span<char> room) = 0;
        // The longest line the buffer may hold, in bytes.
        virtual std::size_t line_ceiling() = 0;
        // Line `line` (counted from 1) is longer than the ceiling, or, with
        // `over_ceiling` false, no memory could be had for it: does not
        // come back.
        [[noreturn]] virtual void out_of_memory(std::int64_t line, bool over_ceiling) = 0;

      protected:
        ~Source() = default;
    };

    // An empty buffer, filled from a source as lines are taken.
    LineBuffer() = default;
    // A whole text in memory, read where it lies.
    LineBuffer(std::string_view text, bool deliver_unterminated_last_line) noexcept;
    ~LineBuffer() = default;

    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Starts afresh on a new text from a source: nothing buffered, no line
    // delivered, and whether a last line without a line feed is delivered
    // as a line set for the whole text. The buffer's memory is kept for the
    // next text.
    void restart(bool deliver_unterminated_last_line) noexcept;

    // The next whole line already in the buffer, split off without a call:
    // the common case, inlined into the reader, which keeps the line's text
    // and whether its line end follows (Line). False when there is none,
    // and then next_line decides.
    bool split_whole_line(std::string_view& text, bool& line_end_follows) noexcept {
        if (begin_ == end_) return false;
        const char* const start = data_ + begin_;
        const void* found = std::memchr(start, '\n', end_ - begin_);
        if (found == nullptr) return false;
        return take_line(start, static_cast<const char*>(found), text, line_end_follows);
    }

    // The next line, taking more text from `source` as needed (none for a
    // text in memory); Kind::end_of_file at the end of the text.
    Line next_line(Source* source);

    // Ends the text after the lines delivered so far: what is still
    // buffered is dropped and every later call meets the end, while the
    // count of lines and what was held back stay (a unit disconnected).
    void end_text() noexcept {
        begin_ = scanned_ = end_;
        ended_ = true;
    }

    // How many lines have been delivered: the number of the last one.
    std::int64_t lines_delivered() const noexcept { return lines_; }
    // The text ended in a line without a line feed that was not delivered,
    // and that held a value before any slash: what stood there was never read.
    bool held_back() const noexcept { return held_back_; }
    // The text starts with a UTF-16 byte-order mark: no line can be read.
    bool utf16() const noexcept { return utf16_; }

  private:
    // The line from `start` to the line feed at `feed`, taken; false when
    // it is the line of character 26, which next_line turns into the end.
    bool take_line(const char* start, const char* feed, std::string_view& text,
                   bool& line_end_follows) noexcept {
        std::string_view line(start, static_cast<std::size_t>(feed - start));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "\x1a") return false;
        const auto past_feed = static_cast<std::size_t>(feed - data_) + 1;
        begin_ = past_feed;
        ++lines_;
        text = line;
        line_end_follows = readable_ - past_feed >= line_padding - 1;
        return true;
    }

    Line end_of_text() noexcept;
    bool fill_from(Source& source, Line& failed);
    void look_for_byte_order_mark() noexcept;

    struct Release {
        void operator()(char* memory) const noexcept { std::free(memory); }
    };
    // The text of a source, with the padding. Grown with realloc, which
    // neither fills the new part nor, for a large block, copies the old
    // one: a long line costs its own length.
    std::unique_ptr<char, Release> storage_;
    std::size_t capacity_ = 0;
    const char* data_ = nullptr;
    std::size_t readable_ = 0;  // bytes of data_ that may be read, padding included
    // Bytes [begin_, end_) are not yet delivered; once scanned_ is past
    // begin_, [begin_, scanned_) is known to hold no line feed, so a long
    // line that comes in many blocks is scanned once.
    std::size_t begin_ = 0;
    std::size_t scanned_ = 0;
    std::size_t end_ = 0;
    std::int64_t lines_ = 0;
    bool deliver_unterminated_ = true;
    bool source_done_ = false;  // the source reported the end of its text
    bool ended_ = false;        // the end was met (or a line holding only char 26)
    bool held_back_ = false;
    bool at_start_ = true;  // nothing read yet: a byte-order mark may stand first
    bool utf16_ = false;
};

// Whether an input line holds a value before any slash: a token other
// than a null repeat (r*) between the blanks, tabs and commas.
bool holds_a_value(std::string_view line) noexcept;

}  // namespace textrecord::detail
