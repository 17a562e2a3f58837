// The line buffer alone: where a line ends, the marks at the start and the
// end of a text, the last line without a line feed, and refills that cut a
// line in two, for a text in memory and for one taken from a source block
// by block.
#include "textrecord/detail/line_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using textrecord::detail::Line;
using textrecord::detail::LineBuffer;

// A file's text handed over at most `block` bytes at a time, as a slow
// pipe or a console would; then the end, or `error` when one is given.
class BlockSource final : public LineBuffer::Source {
  public:
    struct TooLong {
        std::int64_t line;
        bool over_ceiling;
    };

    BlockSource(std::string_view text, std::size_t block, std::size_t ceiling = 1 << 24,
                int error = 0)
        : text_(text), block_(block), ceiling_(ceiling), error_(error) {}

    Filled fill(std::span<char> room) override {
        EXPECT_FALSE(room.empty());
        if (given_ == text_.size() && error_ != 0) return {.bytes = 0, .error = error_};
        const std::size_t bytes = std::min({block_, room.size(), text_.size() - given_});
        std::copy_n(text_.data() + given_, bytes, room.data());
        given_ += bytes;
        return {.bytes = bytes, .error = 0};
    }
    std::size_t line_ceiling() override { return ceiling_; }
    [[noreturn]] void out_of_memory(std::int64_t line, bool over_ceiling) override {
        throw TooLong{line, over_ceiling};
    }

  private:
    std::string_view text_;
    std::size_t block_;
    std::size_t ceiling_;
    int error_;
    std::size_t given_ = 0;
};

// What a reader of the buffer sees: the lines, then how the text ended.
struct Seen {
    std::vector<std::string> lines;
    Line::Kind end = Line::Kind::end_of_file;
    int error = 0;
};

// Every line to the end; with `split_first`, as the reader takes them:
// whole lines split off the buffer, next_line only when none is left.
Seen read_all(LineBuffer& buffer, LineBuffer::Source* source, bool split_first) {
    Seen seen;
    for (;;) {
        std::string_view text;
        bool line_end_follows = false;
        if (split_first && buffer.split_whole_line(text, line_end_follows)) {
            seen.lines.emplace_back(text);
            continue;
        }
        const Line line = buffer.next_line(source);
        if (line.kind != Line::Kind::line) {
            seen.end = line.kind;
            seen.error = line.error;
            // The end holds: asking again gives it again.
            EXPECT_EQ(buffer.next_line(source).kind, line.kind);
            return seen;
        }
        seen.lines.emplace_back(line.text);
    }
}

struct TextCase {
    const char* what;
    std::string_view text;
    bool deliver_unterminated;
    std::vector<std::string> lines;
    bool held_back = false;
    bool utf16 = false;
};

const TextCase text_cases[] = {
    {"empty text", "", true, {}},
    {"one empty line", "\n", true, {""}},
    {"line feeds", "12 3\n4\n", true, {"12 3", "4"}},
    {"carriage return before the feed dropped", "1\r\n2\r\n", true, {"1", "2"}},
    {"only the last carriage return dropped", "1\r\r\n", true, {"1\r"}},
    {"carriage return inside a line kept", "1\r2\n", true, {"1\r2"}},
    {"carriage return alone on the last line", "1\n\r", true, {"1", "\r"}},
    {"character 26 alone ends the text", "1\n\x1a\n2\n", true, {"1"}},
    {"character 26 with a carriage return", "1\n\x1a\r\n2\n", true, {"1"}},
    {"character 26 as the last line", "1\n\x1a", true, {"1"}},
    {"character 26 beside text is text",
     "1\n\x1a"
     "2\n",
     true,
     {"1",
      "\x1a"
      "2"}},
    {"UTF-8 mark skipped",
     "\xEF\xBB\xBF"
     "1\n",
     true,
     {"1"}},
    {"UTF-8 mark alone", "\xEF\xBB\xBF", true, {}},
    {"UTF-8 mark only at the start", "1\n\xEF\xBB\xBF\n", true, {"1", "\xEF\xBB\xBF"}},
    {"part of a UTF-8 mark is text", "\xEF\xBB\n", true, {"\xEF\xBB"}},
    {"UTF-16 little-endian mark",
     "\xFF\xFE"
     "1\n",
     true,
     {},
     false,
     true},
    {"UTF-16 big-endian mark", "\xFE\xFF\n", true, {}, false, true},
    {"unterminated last line delivered", "1\n2", true, {"1", "2"}},
    {"unterminated value held back", "1\n2", false, {"1"}, true},
    {"unterminated value after a comma held back", "1\n,2", false, {"1"}, true},
    {"unterminated null repeat is no value", "1\n 3*", false, {"1"}, false},
    {"unterminated slash first is no value", "1\n / 5", false, {"1"}, false},
    {"unterminated separators are no value", "1\n \t, ", false, {"1"}, false},
    {"unterminated character 26 is no value", "1\n\x1a", false, {"1"}, false},
    {"terminated lines are never held back", "1\n2\n", false, {"1", "2"}, false},
};

TEST(LineBuffer, TextsInMemoryAndFromBlocks) {
    for (const TextCase& c : text_cases) {
        SCOPED_TRACE(c.what);
        const Line::Kind end = c.utf16 ? Line::Kind::error : Line::Kind::end_of_file;
        for (const bool split_first : {false, true}) {
            SCOPED_TRACE(split_first ? "split first" : "next_line only");
            {
                SCOPED_TRACE("in memory");
                LineBuffer buffer(c.text, c.deliver_unterminated);
                const Seen seen = read_all(buffer, nullptr, split_first);
                EXPECT_EQ(seen.lines, c.lines);
                EXPECT_EQ(seen.end, end);
                EXPECT_EQ(buffer.lines_delivered(), static_cast<std::int64_t>(c.lines.size()));
                EXPECT_EQ(buffer.held_back(), c.held_back);
                EXPECT_EQ(buffer.utf16(), c.utf16);
            }
            // Blocks of one and two bytes cut every line, line end and mark;
            // a block larger than the text brings it whole.
            for (const std::size_t block :
                 {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
                SCOPED_TRACE("blocks of " + std::to_string(block));
                BlockSource source(c.text, block);
                LineBuffer buffer;
                buffer.restart(c.deliver_unterminated);
                const Seen seen = read_all(buffer, &source, split_first);
                EXPECT_EQ(seen.lines, c.lines);
                EXPECT_EQ(seen.end, end);
                EXPECT_EQ(buffer.lines_delivered(), static_cast<std::int64_t>(c.lines.size()));
                EXPECT_EQ(buffer.held_back(), c.held_back);
                EXPECT_EQ(buffer.utf16(), c.utf16);
            }
        }
    }
}

// A scan for digits may run past a line's end only where the buffer holds
// the padding: in a source's buffer always, in a text in memory not on the
// last bytes of the text.
TEST(LineBuffer, LineEndFollowsWhereThePaddingIs) {
    const std::string_view text = "1\r\n12345678\n9";
    struct Expected {
        std::string_view text;
        bool line_end_follows;
    };
    const Expected in_memory[] = {{"1", true}, {"12345678", false}, {"9", false}};
    const Expected from_source[] = {{"1", true}, {"12345678", true}, {"9", false}};
    BlockSource source(text, 4096);
    LineBuffer memory_buffer(text, true);
    LineBuffer source_buffer;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Line from_memory = memory_buffer.next_line(nullptr);
        EXPECT_EQ(from_memory.text, in_memory[k].text);
        EXPECT_EQ(from_memory.line_end_follows, in_memory[k].line_end_follows);
        const Line filled = source_buffer.next_line(&source);
        EXPECT_EQ(filled.text, from_source[k].text);
        EXPECT_EQ(filled.line_end_follows, from_source[k].line_end_follows);
        if (filled.line_end_follows) {
            // The byte past the text is its line end, then zeros or text.
            const char line_end = filled.text.data()[filled.text.size()];
            EXPECT_TRUE(line_end == '\r' || line_end == '\n');
        }
    }
}

// Lines longer than the block the buffer reads at a time grow it; the
// lines after them come whole.
TEST(LineBuffer, LinesLongerThanABlock) {
    const std::string long_line(700 * 1024, '7');
    const std::string longer_line(1100 * 1024, '8');
    const std::string text = "1\n" + long_line + "\r\n2\n" + longer_line + "\n3";
    for (const std::size_t block : {std::size_t{64 * 1024}, std::size_t{1 << 24}}) {
        SCOPED_TRACE(block);
        BlockSource source(text, block);
        LineBuffer buffer;
        const Seen seen = read_all(buffer, &source, true);
        const std::vector<std::string> expected = {"1", long_line, "2", longer_line, "3"};
        EXPECT_TRUE(seen.lines == expected);
        EXPECT_EQ(seen.end, Line::Kind::end_of_file);
    }
}

// A line that outgrows the source's ceiling is refused with its number
// before more is asked of the system.
TEST(LineBuffer, LineOverTheCeilingIsRefused) {
    const std::string text = "1\n2\n" + std::string(600 * 1024, '9') + "\n";
    BlockSource source(text, 64 * 1024, 100 * 1024);
    LineBuffer buffer;
    ASSERT_EQ(buffer.next_line(&source).text, "1");
    ASSERT_EQ(buffer.next_line(&source).text, "2");
    std::optional<BlockSource::TooLong> refused;
    try {
        static_cast<void>(buffer.next_line(&source));
    } catch (const BlockSource::TooLong& too_long) {
        refused = too_long;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->line, 3);
    EXPECT_TRUE(refused->over_ceiling);
}

// A source that fails: the lines before the failure come, then the
// failure with the system's number, however often it is asked.
TEST(LineBuffer, SourceFailureAfterTheLinesBeforeIt) {
    BlockSource source("1\n2\n3", 3, 1 << 24, 5);
    LineBuffer buffer;
    const Seen seen = read_all(buffer, &source, true);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(seen.end, Line::Kind::error);
    EXPECT_EQ(seen.error, 5);
}

// A unit connected again reads its new file from the start: the count of
// lines, the end, the byte-order mark and what becomes of a last line
// without a line feed are those of the new connection.
TEST(LineBuffer, RestartReadsTheNextTextFromItsStart) {
    LineBuffer buffer;
    buffer.restart(true);
    BlockSource first(
        "\xFF\xFE"
        "1\n",
        2);
    EXPECT_EQ(read_all(buffer, &first, true).end, Line::Kind::error);
    buffer.restart(false);
    BlockSource second(
        "\xEF\xBB\xBF"
        "4\n5",
        2);
    const Seen seen = read_all(buffer, &second, true);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"4"});
    EXPECT_EQ(seen.end, Line::Kind::end_of_file);
    EXPECT_EQ(buffer.lines_delivered(), 1);
    EXPECT_TRUE(buffer.held_back());
    EXPECT_FALSE(buffer.utf16());
}

}  // namespace
