// Fixed-field reading: layouts walked over input lines, and the read
// request on a unit.
#include "textrecord/fixed_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>

#include "extractor/wave_record.hpp"
#include "support/test_support.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/units.hpp"

namespace {

using namespace textrecord;
using test_support::run_in_child;
using test_support::TempDir;
using test_support::write_file;

using cellseries::file_name_layout;

// A name read through a text field as wide as its variable.
constexpr auto declared_name_layout = make_layout(repeat(80, TextField()));

TEST(FixedReadFile, TextFieldTakesTheLineAsItStands) {
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    const std::string file = (dir / "answers.txt").string();
    // 100 characters with y in column 80, the last one an 80-column field takes; z and the w's
    // must be dropped.
    const std::string long_line = std::string(79, 'x') + "yz" + std::string(19, 'w');
    // cellseries' own file-name layout, and a field as wide as its variable.
    for (const Layout name_layout : {Layout(file_name_layout), Layout(declared_name_layout)}) {
        SCOPED_TRACE(name_layout.elements()[0].width);
        write_file(file, "selhts.out\r\n\r\n" + long_line + "\r\n ,a 'b'\r\nnext\r\n");
        ASSERT_EQ(connect_unit(10, file, {.status = "old"}), 0);
        // Reports the first non-zero status but ends the request in every case. The question marks
        // would show any character the read left unset.
        const auto read_name = [name_layout](RequestOptions options = {}) {
            std::string name(80, '?');
            int status = begin_fixed_read(10, name_layout, options);
            if (status == 0) status = fixed_read_item(name);
            const int ended = end_fixed_read();
            return std::pair{status != 0 ? status : ended, name};
        };
        const auto blanks_to = [](std::string text) {
            text.resize(80, ' ');
            return text;
        };
        EXPECT_EQ(read_name(), std::pair(0, blanks_to("selhts.out")));
        EXPECT_EQ(read_name(), std::pair(0, blanks_to("")));
        EXPECT_EQ(read_name(), std::pair(0, std::string(79, 'x') + "y"));
        EXPECT_EQ(read_name(), std::pair(0, blanks_to(" ,a 'b'")));

        // Fields narrower and wider than their variables, and a skip.
        static constexpr auto two_fields = make_layout(TextField(2), Skip(1), TextField(6));
        // From "next" the first field takes "ne", the skip passes x, and only t is left for the
        // second; blanks fill the rest.
        std::string first(4, '?');
        std::string second(3, '?');
        ASSERT_EQ(begin_fixed_read(10, two_fields), 0);
        EXPECT_EQ(fixed_read_item(first), 0);
        EXPECT_EQ(fixed_read_item(second), 0);
        EXPECT_EQ(end_fixed_read(), 0);
        EXPECT_EQ(first, "ne  ");
        EXPECT_EQ(second, "t  ");

        // The five lines are used up by now; either option makes the end of the file come back as
        // -1.
        EXPECT_EQ(read_name({.end_of_file_branch = true}).first, -1);
        // A status variable takes the end of the file as a free-form read does.
        EXPECT_EQ(read_name({.status_variable = true}).first, -1);
        disconnect_unit(10);
    }
}

// A read still in progress when its thread disconnects the unit finds no
// further line: the end of the file.
TEST(FixedReadFile, ReadInProgressWhenItsUnitIsDisconnected) {
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    write_file(dir / "in.txt", "1\n2\n");
    static constexpr auto one_value = make_layout(IntField(2));
    ASSERT_EQ(connect_unit(10, (dir / "in.txt").string(), {.status = "old"}), 0);
    std::int32_t first = 0;
    std::int32_t second = 0;
    ASSERT_EQ(begin_fixed_read(10, one_value, {.status_variable = true}), 0);
    EXPECT_EQ(fixed_read_item(first), 0);
    disconnect_unit(10);
    EXPECT_EQ(fixed_read_item(second), -1);
    EXPECT_EQ(end_fixed_read(), -1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(FixedReadFile, EndOfFileWithoutBranchEndsTheRun) {
    TempDir dir;
    const std::string file = (dir / "empty.txt").string();
    write_file(file, "");
    const test_support::Outcome outcome = run_in_child([&] {
        use_profile(cellseries_profile);
        (void)connect_unit(10, file, {.status = "old"});
        std::array<char, 80> name{};
        (void)begin_fixed_read(10, file_name_layout);
        (void)fixed_read_item(name);
        (void)end_fixed_read();
        _exit(0);
    });
    EXPECT_EQ(outcome.err, "textrec: " + file + " is empty\r\n" +
                               "textrec: severe (24): end-of-file during read, unit 10, file " +
                               file + "\r\n");
    EXPECT_EQ(outcome.status, 24);
}

}  // namespace
