// Layouts: the column plan of a fixed-field line, written once in the
// program as constant data. A layout is a flat array of elements built by
// the descriptor helpers below; groups are flattened into a begin and an
// end element that point at each other, so walking a layout needs no
// recursion and no allocation. A bad layout (a width below one, negative
// decimals, a repeat count below one, unbalanced or too deeply nested
// groups) does not compile. A layout answers its own questions through
// the one walk below: the columns a pass covers, the columns n values fill,
// the field that serves a value.
//
//   constexpr auto pair_layout = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));
//   constexpr auto wave_layout = make_layout(
//       Skip(1), IntField(3), Skip(1), Group(4)(IntField(2), Skip(1)),
//       FixedField(6, 2), repeat(2, FixedField(6, 1)), FixedField(6, 0),
//       FixedField(6, 1), repeat(3, FixedField(6, 0)));
//   line_columns(pair_layout, 2) -> 9; line_columns(wave_layout, 11) -> 53
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace textrecord {

// What an element of a layout is.
enum class Descriptor : std::uint8_t {
    int_field,
    fixed_field,
    text_field,
    skip,
    group_begin,
    group_end,
};

// One element of a layout. `width` is a field's width or the columns a
// Skip moves; `repeat` is the repeat count of a value descriptor or the
// passes of a group; `partner` is the offset from a group's begin to its
// end and back (relative, so that groups keep their links when a layout
// is put together from parts).
struct Element {
    Descriptor kind = Descriptor::skip;  // what it is
    int width = 1;                       // a field's width, the columns a Skip moves
    int decimals = 0;                    // a FixedField's decimals
    int repeat = 1;                      // a value descriptor's repeat count, a group's passes
    int partner = 0;                     // from a group's begin to its end and back

    // Whether it is a value descriptor (IntField, FixedField, TextField).
    constexpr bool takes_value() const noexcept { return kind <= Descriptor::text_field; }

    friend constexpr bool operator==(const Element&, const Element&) = default;
};

// The width of TextField(): the declared length of the text variable.
inline constexpr int declared_length = -1;
// Groups nest at most this deep; the walk keeps their passes in a fixed array.
inline constexpr int max_group_depth = 8;
// One pass through a layout covers at most this many columns.
inline constexpr std::int64_t max_line_columns = 1 << 20;

// What is wrong with a layout (layout_problem).
enum class LayoutProblem {
    none,
    width_below_one,
    negative_decimals,
    repeat_below_one,
    unbalanced_groups,
    groups_too_deep,
    line_too_long,
};

class Layout;

}  // namespace textrecord

// The walk through a layout, after the elements it walks.
#include "textrecord/detail/layout_cursor.hpp"  // IWYU pragma: export

namespace textrecord {

// The first thing wrong with a layout, or LayoutProblem::none.
constexpr LayoutProblem layout_problem(std::span<const Element> elements) noexcept {
    std::array<std::size_t, max_group_depth> open{};
    int depth = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        switch (e.kind) {
            case Descriptor::int_field:
            case Descriptor::fixed_field:
            case Descriptor::text_field: {
                const bool no_width =
                    e.kind == Descriptor::text_field && e.width == declared_length;
                if (e.width < 1 && !no_width) return LayoutProblem::width_below_one;
                if (e.decimals < 0) return LayoutProblem::negative_decimals;
                if (e.repeat < 1) return LayoutProblem::repeat_below_one;
                if (e.repeat > max_line_columns) return LayoutProblem::line_too_long;
                break;
            }
            case Descriptor::skip:
                if (e.width < 1) return LayoutProblem::width_below_one;
                break;
            case Descriptor::group_begin:
                if (e.repeat < 1) return LayoutProblem::repeat_below_one;
                if (depth == max_group_depth) return LayoutProblem::groups_too_deep;
                if (e.partner < 1 || e.partner >= static_cast<std::ptrdiff_t>(elements.size() - i))
                    return LayoutProblem::unbalanced_groups;
                open[static_cast<std::size_t>(depth++)] = i;
                break;
            case Descriptor::group_end: {
                if (depth == 0) return LayoutProblem::unbalanced_groups;
                const std::size_t begin = open[static_cast<std::size_t>(--depth)];
                const auto span = static_cast<int>(i - begin);
                if (elements[begin].partner != span || e.partner != -span)
                    return LayoutProblem::unbalanced_groups;
                break;
            }
        }
        if (e.width > max_line_columns) return LayoutProblem::line_too_long;
    }
    if (depth != 0) return LayoutProblem::unbalanced_groups;
    return detail::pass_columns(elements) > max_line_columns ? LayoutProblem::line_too_long
                                                             : LayoutProblem::none;
}

// A run of elements that stays together: a group with its begin and end.
template <std::size_t N>
struct ElementRun {
    std::array<Element, N> elements{};  // the group's begin, its elements, its end
};

namespace detail {

template <class Part>
struct run_length;
template <>
struct run_length<Element> : std::integral_constant<std::size_t, 1> {};
template <std::size_t N>
struct run_length<ElementRun<N>> : std::integral_constant<std::size_t, N> {};

template <class... Parts>
inline constexpr std::size_t total_length = (std::size_t{0} + ... + run_length<Parts>::value);

template <std::size_t N>
constexpr void append(std::array<Element, N>& out, std::size_t& at, const Element& element) {
    out[at++] = element;
}

template <std::size_t N, std::size_t M>
constexpr void append(std::array<Element, N>& out, std::size_t& at, const ElementRun<M>& run) {
    for (const Element& element : run.elements) out[at++] = element;
}

// Reaching one of these in a constant evaluation is the compile error that
// names what is wrong with a layout.
void layout_has_a_width_below_one();
void layout_has_negative_decimals();
void layout_has_a_repeat_count_below_one();
void layout_has_unbalanced_groups();
void layout_nests_groups_too_deep();
void layout_line_is_too_long();
void layout_repeats_what_takes_no_value();

consteval void require_sound(std::span<const Element> elements) {
    switch (layout_problem(elements)) {
        case LayoutProblem::none:
            return;
        case LayoutProblem::width_below_one:
            layout_has_a_width_below_one();
            return;
        case LayoutProblem::negative_decimals:
            layout_has_negative_decimals();
            return;
        case LayoutProblem::repeat_below_one:
            layout_has_a_repeat_count_below_one();
            return;
        case LayoutProblem::unbalanced_groups:
            layout_has_unbalanced_groups();
            return;
        case LayoutProblem::groups_too_deep:
            layout_nests_groups_too_deep();
            return;
        case LayoutProblem::line_too_long:
            layout_line_is_too_long();
            return;
    }
}

consteval Element checked(Element element) {
    require_sound(std::span<const Element>(&element, 1));
    return element;
}

}  // namespace detail

// The integer, right-aligned in the next `width` columns.
consteval Element IntField(int width) {
    return detail::checked({.kind = Descriptor::int_field, .width = width});
}

// The real in fixed-point form with `decimals` decimals, right-aligned in
// the next `width` columns.
consteval Element FixedField(int width, int decimals) {
    return detail::checked({.kind = Descriptor::fixed_field, .width = width, .decimals = decimals});
}

// Text in the next `width` columns.
consteval Element TextField(int width) {
    return detail::checked({.kind = Descriptor::text_field, .width = width});
}

// Text as wide as the declared length of its variable.
consteval Element TextField() {
    return {.kind = Descriptor::text_field, .width = declared_length};
}

// Moves the current column `columns` to the right; writes nothing.
consteval Element Skip(int columns) {
    return detail::checked({.kind = Descriptor::skip, .width = columns});
}

// r x D: the value descriptor `field` serving `count` values in a row.
consteval Element repeat(int count, Element field) {
    if (!field.takes_value()) detail::layout_repeats_what_takes_no_value();
    field.repeat *= count;
    return detail::checked(field);
}

// Group(r)(elements...): the elements, r times in a row.
struct GroupPasses {
    int passes = 1;  // r

    // The group of `parts`, checked.
    template <class... Parts>
    consteval ElementRun<2 + detail::total_length<Parts...>> operator()(
        const Parts&... parts) const {
        constexpr std::size_t length = 2 + detail::total_length<Parts...>;
        ElementRun<length> run;
        std::size_t at = 0;
        detail::append(run.elements, at,
                       Element{.kind = Descriptor::group_begin,
                               .repeat = passes,
                               .partner = static_cast<int>(length - 1)});
        (detail::append(run.elements, at, parts), ...);
        detail::append(
            run.elements, at,
            Element{.kind = Descriptor::group_end, .partner = -static_cast<int>(length - 1)});
        detail::require_sound(run.elements);
        return run;
    }
};

// The r of Group(r)(...): a group's passes, at least one.
consteval GroupPasses Group(int passes) {
    if (passes < 1) detail::layout_has_a_repeat_count_below_one();
    return {passes};
}

// The layout of the given descriptors and groups, in order, as a checked
// constant array.
template <class... Parts>
consteval std::array<Element, detail::total_length<Parts...>> make_layout(const Parts&... parts) {
    std::array<Element, detail::total_length<Parts...>> elements{};
    std::size_t at = 0;
    (detail::append(elements, at, parts), ...);
    detail::require_sound(elements);
    return elements;
}

namespace detail {
// Marks the constructor that takes elements already checked at run time.
struct CheckedAtRunTime {};

consteval std::span<const Element> sound(std::span<const Element> elements) {
    require_sound(elements);
    return elements;
}
}  // namespace detail

// A cheap view of a checked constant layout, with the point where a
// request that runs out of layout starts over: the last outermost group,
// or the layout's start when it has no group.
class Layout {
  public:
    // A view of a layout made by make_layout.
    template <std::size_t N>
    consteval Layout(const std::array<Element, N>& elements)
        : Layout(std::span<const Element>(elements)) {}

    // A view of elements checked while compiling.
    consteval explicit Layout(std::span<const Element> elements)
        : Layout(detail::CheckedAtRunTime{}, detail::sound(elements)) {}

    // Elements that layout_problem() has found sound; see
    // detail::layout_at_run_time.
    constexpr Layout(detail::CheckedAtRunTime, std::span<const Element> elements) noexcept
        : elements_(elements) {
        int depth = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].kind == Descriptor::group_begin && depth++ == 0) restart_ = i;
            if (elements[i].kind == Descriptor::group_end) --depth;
        }
        detail::LayoutCursor walk(elements, restart_);
        columns_ = static_cast<std::size_t>(walk.columns_to_end());
        walk.start_over();
        restart_reaches_field_ = walk.reaches_field();
    }

    // The elements, in order.
    constexpr std::span<const Element> elements() const noexcept { return elements_; }
    // Where a walk that runs out of layout starts over.
    constexpr std::size_t restart() const noexcept { return restart_; }
    // Whether a walk started over at restart() meets a value descriptor.
    constexpr bool restart_reaches_field() const noexcept { return restart_reaches_field_; }
    // The columns of one pass through the layout, without fields whose
    // width comes from their value: the line length to prepare for.
    constexpr std::size_t columns() const noexcept { return columns_; }

  private:
    std::span<const Element> elements_;
    std::size_t restart_ = 0;
    bool restart_reaches_field_ = false;
    std::size_t columns_ = 0;
};

constexpr detail::LayoutCursor::LayoutCursor(const Layout& layout) noexcept
    : LayoutCursor(layout.elements(), layout.restart()) {}

// The columns that the first `value_count` values fill when they walk
// `layout` from its start: the length of the line they make, up to the
// last column of the last field they reach, or -1 when the layout ends
// before the values do. A text field as wide as its variable counts none.
//   line_columns(make_layout(IntField(4), Skip(1), IntField(4), Skip(1)), 2) -> 9
//   the same layout and 3 values -> -1
constexpr std::int64_t line_columns(Layout layout, std::size_t value_count) noexcept {
    detail::LayoutCursor walk(layout);
    std::int64_t filled = 0;
    for (; value_count > 0; --value_count) {
        if (!walk.reaches_field()) return -1;
        const int width = walk.field().width;
        walk.take_value(width > 0 ? static_cast<std::size_t>(width) : 0);
        filled = static_cast<std::int64_t>(walk.column()) - 1;
    }
    return filled;
}

// The value descriptor that serves value `index` (counted from 0) of a
// line through `layout`, or nullopt when the layout ends before it.
//   value_field(make_layout(Skip(1), IntField(3), repeat(2, FixedField(6, 1))), 2)
//     -> FixedField(6, 1) with its repeat count 2
constexpr std::optional<Element> value_field(Layout layout, std::size_t index) noexcept {
    detail::LayoutCursor walk(layout);
    for (;; --index) {
        if (!walk.reaches_field()) return std::nullopt;
        const Element& field = walk.field();
        if (index == 0) return field;
        walk.take_value(field.width > 0 ? static_cast<std::size_t>(field.width) : 0);
    }
}

namespace detail {

// A layout made while the program runs (the fuzzers build arbitrary ones):
// nullopt when layout_problem() finds it unsound. The elements must
// outlive the layout.
constexpr std::optional<Layout> layout_at_run_time(std::span<const Element> elements) noexcept {
    if (layout_problem(elements) != LayoutProblem::none) return std::nullopt;
    return Layout(CheckedAtRunTime{}, elements);
}

}  // namespace detail

}  // namespace textrecord
