// Layouts as constant data: their groups, repeats and restarts, and the
// line a layout builds without a unit.
#include "textrecord/layout.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "extractor/wave_record.hpp"
#include "switcher/parameter_file.hpp"

namespace {

using namespace textrecord;
using cellseries::file_name_layout;
using cellseries::one_line_layout;
using flipstd::header_layout;
using flipstd::pair_layout;

// A name read through a text field as wide as its variable.
constexpr auto declared_name_layout = make_layout(repeat(80, TextField()));

// The layout model as constant data.
static_assert(header_layout.size() == 29);
static_assert(one_line_layout.size() == 12);
// A partner is a distance in elements, not an index: the group that opens at 3 closes at 3 + 3 =
// 6, and the end at 6 points back with -3. Members left out of the braces take their defaults, so
// the comparison covers them too.
static_assert(one_line_layout[3] ==
              Element{.kind = Descriptor::group_begin, .repeat = 4, .partner = 3});
static_assert(one_line_layout[6] == Element{.kind = Descriptor::group_end, .partner = -3});
static_assert(one_line_layout[8] ==
              Element{.kind = Descriptor::fixed_field, .width = 6, .decimals = 1, .repeat = 2});
// A text field without a width carries declared_length in its width, and repeat changes the count
// in that one element rather than adding 80 elements.
static_assert(declared_name_layout[0] ==
              Element{.kind = Descriptor::text_field, .width = declared_length, .repeat = 80});
// A layout restarts at its last outermost group, or at its start without one.
constexpr auto two_groups_layout =
    make_layout(Group(2)(IntField(1)), Skip(1), Group(3)(Group(2)(IntField(2))));
// The restart group here holds a skip and nothing after it reads a value, so starting again from
// it could never serve one. In the next layout the pass goes on from the group to the field behind
// it.
constexpr auto skips_after_group_layout = make_layout(IntField(2), Group(2)(Skip(1)));
constexpr auto field_after_group_layout = make_layout(Group(2)(Skip(1)), IntField(2));
static_assert(Layout(one_line_layout).restart() == 3);
static_assert(Layout(pair_layout).restart() == 0);
// A line is blanked ahead for one pass through its layout.
static_assert(Layout(header_layout).columns() == 62);
static_assert(Layout(pair_layout).columns() == 10);
static_assert(Layout(one_line_layout).columns() == 65);
// Fields as wide as their variables have no width the layout could know, so all 80 of them add
// nothing to the count.
static_assert(Layout(declared_name_layout).columns() == 0);
static_assert(Layout(file_name_layout).columns() == 80);
// Groups take an element for each end: the first fills 0 to 2, the skip is 3, and the second
// outermost group opens at 4. The group nested at 5 opens later but is not outermost, so it is
// passed over.
static_assert(Layout(two_groups_layout).restart() == 4);
static_assert(!Layout(skips_after_group_layout).restart_reaches_field());
static_assert(Layout(field_after_group_layout).restart_reaches_field());

// What the compile-time check rejects: a layout that makes one of these
// problems does not compile through make_layout or Layout.
constexpr Element begin_at(int passes, int partner) {
    return {.kind = Descriptor::group_begin, .repeat = passes, .partner = partner};
}
constexpr Element end_at(int partner) {
    return {.kind = Descriptor::group_end, .partner = partner};
}
constexpr Element int_field(int width) {
    return {.kind = Descriptor::int_field, .width = width};
}

// The span views the list's own array, which lives until the end of the calling expression. That
// is long enough, since nothing but the problem found is returned.
constexpr LayoutProblem problem_of(std::initializer_list<Element> elements) {
    return layout_problem(std::span<const Element>(elements.begin(), elements.size()));
}
// The sound case: the group opens at 1 and closes at 1 + 2 = 3.
static_assert(problem_of({int_field(3), begin_at(2, 2), int_field(1), end_at(-2)}) ==
              LayoutProblem::none);
static_assert(problem_of({int_field(0)}) == LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::skip, .width = 0}}) ==
              LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::text_field, .width = 0}}) ==
              LayoutProblem::width_below_one);
static_assert(problem_of({{.kind = Descriptor::fixed_field, .width = 6, .decimals = -1}}) ==
              LayoutProblem::negative_decimals);
static_assert(problem_of({{.kind = Descriptor::int_field, .width = 2, .repeat = 0}}) ==
              LayoutProblem::repeat_below_one);
static_assert(problem_of({begin_at(0, 2), int_field(1), end_at(-2)}) ==
              LayoutProblem::repeat_below_one);
// The partner would be at 0 + 2 = 2, one past the last element.
static_assert(problem_of({begin_at(2, 2), int_field(1)}) == LayoutProblem::unbalanced_groups);
// The end at 1 points back to 0, which is a field and opens no group.
static_assert(problem_of({int_field(1), end_at(-1)}) == LayoutProblem::unbalanced_groups);
// Two ends, at 2 and at 3, both point back to the begin at 0, while that begin names 3 alone.
static_assert(problem_of({begin_at(2, 3), int_field(1), end_at(-2), end_at(-3)}) ==
              LayoutProblem::unbalanced_groups);
// One column over the limit: 1048576 + 1. A line of exactly 1 << 20 columns is accepted, as
// many_passes_layout shows below.
static_assert(problem_of({{.kind = Descriptor::skip, .width = 1 << 20}, int_field(1)}) ==
              LayoutProblem::line_too_long);
// Passes multiply past any integer without wrapping round to a short line.
static_assert(problem_of({begin_at(2147483647, 4),
                          begin_at(2147483647, 2),
                          {.kind = Descriptor::skip, .width = 1 << 20},
                          end_at(-2),
                          end_at(-4)}) == LayoutProblem::line_too_long);
constexpr auto deepest_layout = make_layout(
    Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(Group(1)(IntField(1))))))))));
// Eight begins, one field and eight ends: the deepest nesting accepted.
static_assert(deepest_layout.size() == 17);
// Nine begins and nine ends whose partners all match, from 0 + 17 = 17 to 8 + 1 = 9, so that depth
// is what gets reported and not balance.
static_assert(problem_of({begin_at(1, 17), begin_at(1, 15), begin_at(1, 13), begin_at(1, 11),
                          begin_at(1, 9), begin_at(1, 7), begin_at(1, 5), begin_at(1, 3),
                          begin_at(1, 1), end_at(-1), end_at(-3), end_at(-5), end_at(-7),
                          end_at(-9), end_at(-11), end_at(-13), end_at(-15), end_at(-17)}) ==
              LayoutProblem::groups_too_deep);

// A group pass that serves no value is taken once for all its passes, so
// layouts that skip far still compile and measure exactly.
constexpr auto far_skips_layout =
    make_layout(IntField(1), Group(1 << 19)(Skip(1)), Group(1 << 9)(Group(1 << 9)(Skip(1))));
// 1 + 524288 + 262144 = 786433 columns; the nested groups multiply to 512 * 512 skips.
static_assert(Layout(far_skips_layout).columns() == 1 + (1 << 19) + (1 << 18));
static_assert(!Layout(far_skips_layout).restart_reaches_field());
constexpr auto many_passes_layout = make_layout(Group(1 << 19)(IntField(1), Skip(1)));
// Each pass serves a value and takes two columns, so 524288 passes come to exactly the longest
// line allowed.
static_assert(Layout(many_passes_layout).columns() == 1 << 20);
static_assert(Layout(many_passes_layout).restart_reaches_field());

// The field that serves a given value.
static_assert(value_field(header_layout, flipstd::pair_count_value) == IntField(4));
// Values count from 0, so 14 is the last of the header's fifteen. Asking for 15 gives nothing: the
// lookup does not go round to the restart.
static_assert(value_field(header_layout, 14) == IntField(1));
static_assert(!value_field(header_layout, 15));
static_assert(value_field(one_line_layout, 4) == IntField(2));
// A value inside a repeated field gets the whole element back, repeat included, not a single
// field.
static_assert(value_field(one_line_layout, 7) == repeat(2, FixedField(6, 1)));
static_assert(value_field(declared_name_layout, 79) == repeat(80, TextField()));
// The largest number that the four columns of the pair count's field can hold.
static_assert(flipstd::max_pair_count == 9999);

// The columns that the first n values fill.
constexpr auto inner_group_layout =
    make_layout(IntField(1), Group(2)(IntField(2), Group(2)(Skip(1), IntField(1))), Skip(3));
constexpr auto text_layout = make_layout(Skip(1), TextField(4), TextField());

// One row of the table that is checked both at compile time and at run time.
struct FilledColumns {
    std::string_view what;
    std::span<const Element> layout;
    std::size_t values;
    // Signed, because -1 is the answer when the layout serves fewer values than asked for.
    std::int64_t columns;
};
// Skips count once a later value is reached. In inner_group_layout the first field takes 1 column
// and each outer pass 2 + 2 * (1 + 1) = 6, so seven values fill 1 + 2 * 6 = 13, and the closing
// skip of 3 is left out.
constexpr FilledColumns filled_columns[] = {
    {"no value", pair_layout, 0, 0},
    {"one value of a pair", pair_layout, 1, 4},
    {"a pair line: the closing skip lengthens nothing", pair_layout, 2, 9},
    {"more values than the layout serves", pair_layout, 3, -1},
    {"a header line", header_layout, 15, 62},
    {"a header line and one value more", header_layout, 16, -1},
    {"a one-line record", one_line_layout, cellseries::one_line_values, 53},
    {"values ending mid-group", one_line_layout, 3, 10},
    {"every field of the record", one_line_layout, 13, 65},
    {"past the record", one_line_layout, 14, -1},
    {"inner groups and skips before a group end", inner_group_layout, 7, 13},
    {"a file name", file_name_layout, 1, 80},
    {"a field as wide as its text counts none", text_layout, 2, 5},
    {"repeated fields as wide as their text", declared_name_layout, 80, 0},
    {"one text more than the repeat", declared_name_layout, 81, -1},
};

// A layout that the check refuses has no value to take: this stops the build in the constant check
// and throws in the test.
constexpr std::int64_t filled(const FilledColumns& c) {
    return line_columns(detail::layout_at_run_time(c.layout).value(), c.values);
}

// Tells that some row is wrong but not which one; the test below names the row through its trace.
consteval bool every_filled_column_count_holds() {
    for (const FilledColumns& c : filled_columns) {
        if (filled(c) != c.columns) return false;
    }
    return true;
}
static_assert(every_filled_column_count_holds());

// The same walk at run time, on layouts checked at run time.
TEST(Layout, ColumnsThatValuesFill) {
    for (const FilledColumns& c : filled_columns) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filled(c), c.columns);
    }
}

TEST(Layout, LayoutsMadeAtRunTimeAreCheckedAsConstantOnesAre) {
    // The same two flaws as in the constant cases above, one in the groups and one in the length.
    const std::initializer_list<Element> unbalanced = {begin_at(2, 2), int_field(1)};
    const std::initializer_list<Element> too_long = {{.kind = Descriptor::skip, .width = 1 << 20},
                                                     int_field(1)};
    EXPECT_FALSE(detail::layout_at_run_time(unbalanced).has_value());
    EXPECT_FALSE(detail::layout_at_run_time(too_long).has_value());
    const std::optional<Layout> one_line = detail::layout_at_run_time(one_line_layout);
    // Stops the test here if the layout was refused, before the empty optional would be read.
    ASSERT_TRUE(one_line.has_value());
    EXPECT_EQ(one_line->restart(), 3u);
    EXPECT_EQ(one_line->columns(), 65u);
    EXPECT_TRUE(one_line->restart_reaches_field());
}

}  // namespace
