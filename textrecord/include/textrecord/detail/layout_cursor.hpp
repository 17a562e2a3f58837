// Inside the library: the walk through a layout. Part of layout.hpp, which
// includes it after the elements it walks (Element, Layout); include
// layout.hpp, not this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace textrecord::detail {

// The walk through a layout, one value at a time: the one place that says
// what a skip, a repeat count and the passes of a group mean. The writer
// and the reader walk with it, and so do the layout's own questions (the
// columns of a pass, where a restarted walk meets its first field, the
// columns that n values fill), so they cannot disagree.
//
// A group pass that served no value leaves nothing behind but the columns
// it moved, so every later pass is the same: the walk takes the remaining
// passes at once. A group of skips repeated a million times costs one pass.
class LayoutCursor {
  public:
    // A walk from the start of `elements`, starting over at `restart`.
    // The elements must have balanced groups nested at most
    // max_group_depth deep.
    constexpr LayoutCursor(std::span<const Element> elements, std::size_t restart) noexcept
        : elements_(elements), restart_(restart) {}
    constexpr explicit LayoutCursor(const Layout& layout) noexcept;

    // The value descriptor that serves the next value, carrying out the
    // skips and group ends on the way; nullptr at the end of the layout.
    constexpr const Element* next_field() noexcept {
        return advance(true) ? &elements_[position_] : nullptr;
    }
    // The same walk, saying only whether a field serves the next value
    // (then field()). Compile-time code asks this: a build that checks
    // pointers for null cannot compare an element's address with nullptr
    // while compiling.
    constexpr bool reaches_field() noexcept { return advance(true); }
    // That field again, until its value is taken.
    constexpr const Element& field() const noexcept { return elements_[position_]; }
    // The first column of that field (1 for the first column).
    constexpr std::size_t column() const noexcept { return static_cast<std::size_t>(column_); }
    // Moves past one value of the current field, `width` columns wide.
    constexpr void take_value(std::size_t width) noexcept {
        column_ += static_cast<std::int64_t>(width);
        ++values_taken_;
        if (--repeat_left_ == 0) ++position_;
    }
    // The values taken since the walk began or last started over.
    constexpr std::uint64_t values_taken() const noexcept { return values_taken_; }
    // Starts over on a new line from the restart point.
    constexpr void start_over() noexcept {
        position_ = restart_;
        column_ = 1;
        repeat_left_ = 0;
        depth_ = 0;
        values_taken_ = 0;
    }
    // Carries the walk to the end of the layout serving no value: each
    // field left covers its width for each of its values left, a field
    // without a width none. Returns the columns covered from the start of
    // the line, saturating just above max_line_columns.
    constexpr std::int64_t columns_to_end() noexcept {
        advance(false);
        return column_ - 1;
    }

  private:
    // An open group: its passes left, and where the current pass began.
    // Written when the walk enters the group, read only inside it.
    struct Pass {
        int left;
        std::int64_t first_column;
        std::uint64_t values_taken_before;
    };

    // Goes on to the next field that serves a value (`serve`), or to the
    // end of the layout counting every field's columns.
    constexpr bool advance(bool serve) noexcept;

    std::span<const Element> elements_;
    std::size_t restart_ = 0;
    std::size_t position_ = 0;
    std::int64_t column_ = 1;
    int repeat_left_ = 0;  // values left for the field at position_, 0: not begun
    int depth_ = 0;
    std::uint64_t values_taken_ = 0;
    // Left unset until a group is entered: a line is walked for every
    // record written, and most layouts open few groups or none.
    std::array<Pass, max_group_depth> passes_;
};

constexpr bool LayoutCursor::advance(bool serve) noexcept {
    // One column past a pass one column too long: far enough to tell.
    constexpr std::int64_t saturated_column = max_line_columns + 2;
    // The position and the column stay in locals while the walk runs: a
    // line walks past a skip before nearly every field it fills.
    const Element* const elements = elements_.data();
    const std::size_t end = elements_.size();
    std::size_t position = position_;
    std::int64_t column = column_;
    bool served = false;
    while (position < end) {
        const Element& element = elements[position];
        // Value fields and skips, the elements a line meets most, first.
        if (element.takes_value()) {
            if (repeat_left_ == 0) repeat_left_ = element.repeat;
            if (serve) {
                served = true;
                break;
            }
            if (element.width > 0) column += std::int64_t{element.width} * repeat_left_;
            repeat_left_ = 0;
            ++position;
        } else if (element.kind == Descriptor::skip) {
            column += element.width;
            ++position;
        } else if (element.kind == Descriptor::group_begin) {
            passes_[static_cast<std::size_t>(depth_++)] = {element.repeat, column, values_taken_};
            ++position;
        } else {  // the end of a group
            Pass& pass = passes_[static_cast<std::size_t>(depth_ - 1)];
            if (--pass.left > 0 && values_taken_ == pass.values_taken_before) {
                column += (column - pass.first_column) * pass.left;
                pass.left = 0;
            }
            if (pass.left > 0) {
                position = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) +
                                                    element.partner + 1);
                pass.first_column = column;
                pass.values_taken_before = values_taken_;
            } else {
                --depth_;
                ++position;
            }
        }
        if (!serve && column > saturated_column) column = saturated_column;
    }
    position_ = position;
    column_ = column;
    return served;
}

// The columns one pass through a layout with balanced groups covers,
// repeats and group passes included; fields without a width count none.
// Saturates just above max_line_columns.
constexpr std::int64_t pass_columns(std::span<const Element> elements) noexcept {
    return LayoutCursor(elements, 0).columns_to_end();
}

}  // namespace textrecord::detail
