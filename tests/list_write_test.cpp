// List-style writing: the bytes the request puts into a file.
#include "textrecord/list_write.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/test_support.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using Item = std::variant<std::string, std::int32_t>;

// The bytes that one list-style request of `items` puts into a file.
std::string written(const std::vector<Item>& items) {
    // The directory lives until this function returns, and the return value is read from the file
    // before that.
    test_support::TempDir dir;
    const std::string file = (dir / "list.txt").string();
    // A non-void function cannot use ASSERT_EQ, so a failed connect is reported here and the
    // remaining steps still run.
    EXPECT_EQ(connect_unit(40, file, {.status = "replace"}), 0);
    begin_list_write(40);
    // With no items the loop sends nothing, and the begin and end calls alone make up the request.
    for (const Item& item : items) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            list_write_item(*text);
        } else {
            list_write_item(std::get<std::int32_t>(item));
        }
    }
    // The request ends before its unit is disconnected, and the file is read only after both, so
    // the comparison sees finished output.
    end_list_write();
    disconnect_unit(40);
    return test_support::read_file(file);
}

std::string text(std::size_t length, char fill = 'x') {
    return std::string(length, fill);
}

TEST(ListWrite, LinesAndWrapping) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::string bytes;
    };
    const std::string hyphens = text(28, '-');
    // A line holds 80 columns. A line that starts with text spends column 1 on a blank, leaving
    // 79: 200 characters split as 79 + 79 + 42. Text is split only when it is longer than a whole
    // line; after 40 characters 39 columns remain, so 50 more move down unbroken while 39 still
    // fit. An integer is right-justified in 12 columns, which already include its leading blanks,
    // so after 67 characters it fills columns 69 to 80.
    const Case cases[] = {
        {"frame line", {hyphens}, " " + hyphens + "\r\n"},
        {"switch report",
         {std::string("!! Wave breaking formula changed to: "), 2},
         " !! Wave breaking formula changed to:            2\r\n"},
        {"prompt", {std::string("type a selhts filename")}, " type a selhts filename\r\n"},
        {"own leading blanks",
         {std::string("     e.g., 248 deg at the CR mouth, Texas)")},
         "      e.g., 248 deg at the CR mouth, Texas)\r\n"},
        {"empty request", {}, " \r\n"},
        {"integer alone", {-5}, "          -5\r\n"},
        {"zero", {0}, "           0\r\n"},
        {"widest integer", {INT32_MIN}, " -2147483648\r\n"},
        {"79 characters fill the line", {text(79)}, " " + text(79) + "\r\n"},
        {"80 characters spill one", {text(80)}, " " + text(79) + "\r\n x\r\n"},
        {"a long text keeps the blank on every line",
         {text(200)},
         " " + text(79) + "\r\n " + text(79) + "\r\n " + text(42) + "\r\n"},
        {"a text that does not fit the room goes to a new line",
         {text(40), text(50, 'y')},
         " " + text(40) + "\r\n " + text(50, 'y') + "\r\n"},
        {"a text that fits follows directly",
         {text(40), text(39, 'y')},
         " " + text(40) + text(39, 'y') + "\r\n"},
        {"integer with 11 columns left goes to a new line",
         {text(68), 7},
         " " + text(68) + "\r\n           7\r\n"},
        {"integer with 12 columns left ends in column 80",
         {text(67), 7},
         " " + text(67) + "           7\r\n"},
        {"text after an integer is set off by a blank",
         {1, std::string("ab")},
         "           1 ab\r\n"},
        {"trailing blanks of a text are written", {std::string("ab  ")}, " ab  \r\n"},
    };
    // The trace names the case for failures inside written() as well as for the byte comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.items), c.bytes);
    }
}

TEST(ListWrite, ConsoleLinesReachStandardOutput) {
    // The child process gives the test a standard output of its own to capture, apart from the
    // test runner's.
    auto outcome = test_support::run_in_child([] {
        begin_list_write(-1);
        list_write_item("type year(i2) for output");
        end_list_write();
        // Unit 6 reaches the same stream as unit -1, and a request without items still writes a
        // line holding one blank.
        begin_list_write(6);
        end_list_write();
    });
    EXPECT_EQ(outcome.out, " type year(i2) for output\r\n \r\n");
    EXPECT_EQ(outcome.status, 0);
}

}  // namespace
