// Fixed-field writing of arbitrary values (every integer, every float bit
// pattern, any text) through arbitrary well-formed layouts of IntField,
// FixedField, TextField, Skip and nested groups, in both halfway rules.
// Each line is compared with a reference built here from first principles:
// the layout is unrolled into its fields, and a real is rendered from its
// exact decimal expansion (printf with enough digits), rounded on the
// decimal string.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "fuzz/oracle.hpp"
#include "textrecord/detail/line_writer.hpp"
#include "textrecord/field.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/layout.hpp"

namespace {

using fuzzing::expect;
using fuzzing::FuzzInput;
using namespace textrecord;
using detail::Placement;

using Value = std::variant<std::int32_t, float, std::string>;

// Bounds the steps build_layout takes, not the elements: 16 steps that leave three groups open end
// as 19 elements.
constexpr std::size_t max_elements = 16;
constexpr int max_depth = 3;

// Links the group end just appended with its begin.
void close_group(std::vector<Element>& elements, std::vector<std::size_t>& open) {
    const std::size_t begin = open.back();
    open.pop_back();
    // Partners are distances, not indices: a begin at 2 whose end sits at 5 gets 3, and the end
    // gets -3. The end must already be the last element when this runs.
    const int span = static_cast<int>(elements.size() - 1 - begin);
    elements[begin].partner = span;
    elements.back().partner = -span;
}

// Reads a well-formed layout out of the input: balanced groups, widths and
// counts of at least one.
std::vector<Element> build_layout(FuzzInput& in) {
    std::vector<Element> elements;
    std::vector<std::size_t> open;
    const std::size_t count = 1 + in.byte() % max_elements;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t kind = in.byte();
        // Each step spends three bytes whatever its kind, so changing a kind byte doesn't shift
        // how the later steps are read.
        const int width = 1 + in.byte() % 40;
        const std::uint8_t extra = in.byte();
        // One byte serves several fields: its low two bits give a repeat of 1 to 4, the bits above
        // them 0 to 11 decimals, and its top bit picks the declared length for text. Decimals are
        // not held below the width, so fields too narrow for their decimals occur too.
        const int repeat = 1 + extra % 4;
        switch (kind % 6) {
            case 0:
                elements.push_back(
                    {.kind = Descriptor::int_field, .width = width, .repeat = repeat});
                break;
            case 1:
                elements.push_back({.kind = Descriptor::fixed_field,
                                    .width = width,
                                    .decimals = (extra >> 2) % 12,
                                    .repeat = repeat});
                break;
            case 2:
                elements.push_back({.kind = Descriptor::text_field,
                                    .width = (extra & 0x80) != 0 ? declared_length : width,
                                    .repeat = repeat});
                break;
            case 3:
                elements.push_back({.kind = Descriptor::skip, .width = width});
                break;
            case 4:
                // A begin at the depth limit, like an end with no group open, adds no element;
                // this keeps the groups balanced. A begin directly followed by its end is allowed
                // and gives an empty group.
                if (open.size() == max_depth) break;
                open.push_back(elements.size());
                elements.push_back({.kind = Descriptor::group_begin, .repeat = repeat});
                break;
            case 5:
                if (open.empty()) break;
                elements.push_back({.kind = Descriptor::group_end});
                close_group(elements, open);
                break;
        }
    }
    // Groups still open are closed innermost first, since close_group takes the latest begin from
    // the stack.
    while (!open.empty()) {
        elements.push_back({.kind = Descriptor::group_end});
        close_group(elements, open);
    }
    return elements;
}

// One value field of an unrolled layout: the columns skipped before it.
struct Slot {
    // Points into the element vector, which must outlive the slots and not grow while they are in
    // use.
    const Element* field = nullptr;
    std::size_t gap = 0;
};

// Unrolls elements [from, to) into their value fields, groups repeated.
void unroll(const std::vector<Element>& elements, std::size_t from, std::size_t to,
            std::vector<Slot>& slots, std::size_t& gap) {
    for (std::size_t at = from; at < to; ++at) {
        const Element& e = elements[at];
        switch (e.kind) {
            case Descriptor::skip:
                // The gap is shared by reference through the recursion, so skips add up across
                // group borders and passes. Two passes over Skip(1), IntField(3), Skip(2) give
                // gaps of 1 and 3.
                gap += static_cast<std::size_t>(e.width);
                break;
            case Descriptor::group_begin: {
                const std::size_t end = at + static_cast<std::size_t>(e.partner);
                for (int pass = 0; pass < e.repeat; ++pass)
                    unroll(elements, at + 1, end, slots, gap);
                // Lands on the group's end, which the loop's increment then steps over.
                at = end;
                break;
            }
            case Descriptor::group_end:
                break;
            default:
                for (int k = 0; k < e.repeat; ++k) {
                    slots.push_back({&e, gap});
                    // Only the first of a repeated field's slots carries the gap; the others
                    // follow without one.
                    gap = 0;
                }
                break;
        }
    }
}

// Skips after the last value field stay in the local gap and are dropped, so they never lengthen a
// line. The result is empty when no value field lies at or after the start.
std::vector<Slot> unroll_from(const std::vector<Element>& elements, std::size_t from) {
    std::vector<Slot> slots;
    std::size_t gap = 0;
    unroll(elements, from, elements.size(), slots, gap);
    return slots;
}

std::string right_aligned(const std::string& text, std::size_t width) {
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

// The FixedField text of `value` from its exact decimal expansion.
std::string reference_fixed(float value, int width, int decimals, Halfway halfway) {
    const auto columns = static_cast<std::size_t>(width);
    if (!std::isfinite(value)) return std::string(columns, '*');
    // The largest float has 39 integer digits; with the point, 160 decimals and the terminator
    // that makes 201 characters.
    char expansion[256];
    // A float's fraction has at most 149 decimals: 160 give its exact value.
    std::snprintf(expansion, sizeof expansion, "%.160f", std::fabs(static_cast<double>(value)));
    const std::string exact = expansion;
    const std::size_t point = exact.find('.');
    std::string digits =
        exact.substr(0, point) + exact.substr(point + 1, static_cast<std::size_t>(decimals));
    const std::string dropped = exact.substr(point + 1 + static_cast<std::size_t>(decimals));
    // Tells an exact half from anything above it: a first dropped digit of 5 is a tie only when
    // zeros alone follow.
    const bool beyond = dropped.find_first_not_of('0', 1) != std::string::npos;
    const char first = dropped.empty() ? '0' : dropped[0];
    const bool odd = (digits.back() - '0') % 2 == 1;
    // With no decimals, 2.5 is a tie after an even digit: it gives 3 away from zero and 2 to even.
    // 1.5 gives 2 under both rules.
    const bool up =
        first > '5' || (first == '5' && (beyond || halfway == Halfway::away_from_zero || odd));
    // Carries through trailing nines: 99.5 without decimals turns "99" into "00" and then "100".
    // The integer part may so gain a digit, which is why its length is taken only afterwards.
    if (up) {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[k - 1];
        }
    }
    const std::size_t integer_digits = digits.size() - static_cast<std::size_t>(decimals);
    std::string integer = digits.substr(0, integer_digits);
    const std::string fraction = digits.substr(integer_digits);
    // Strips leading zeros; an integer part of zero becomes empty, and the search's npos is capped
    // at the string's size.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    const bool rounds_to_zero = digits.find_first_not_of('0') == std::string::npos;
    // A negative value that rounds to zero loses its minus, as does negative zero.
    const bool sign = std::signbit(value) && !rounds_to_zero;
    const int free_columns = width - decimals - 1;
    // The zero before the point is written only where it fits beside the sign. With width 4 and
    // two decimals, 0.25 gives "0.25" but -0.25 gives "-.25"; with width 3 the latter fills with
    // asterisks.
    if (integer.empty() && (free_columns >= 2 || (free_columns == 1 && !sign))) integer = "0";
    return right_aligned((sign ? "-" : "") + integer + "." + fraction, columns);
}

std::string reference_field(const Element& field, const Value& value, Halfway halfway) {
    if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        return right_aligned(std::to_string(*integer), static_cast<std::size_t>(field.width));
    }
    if (const auto* real = std::get_if<float>(&value)) {
        return reference_fixed(*real, field.width, field.decimals, halfway);
    }
    const std::string& text = std::get<std::string>(value);
    const std::size_t width =
        field.width == declared_length ? text.size() : static_cast<std::size_t>(field.width);
    // Text too long for its field keeps its first characters, unlike numbers, which turn into
    // asterisks.
    if (text.size() >= width) return text.substr(0, width);
    return std::string(width - text.size(), ' ') + text;
}

Descriptor kind_for(const Value& value) {
    if (std::holds_alternative<std::int32_t>(value)) return Descriptor::int_field;
    if (std::holds_alternative<float>(value)) return Descriptor::fixed_field;
    return Descriptor::text_field;
}

struct Written {
    // Includes the line still being filled when the walk ends, so there is at least one entry, an
    // empty one when there are no values.
    std::vector<std::string> lines;
    Placement stop = Placement::placed;
};

// What the layout must make of the values.
Written reference_lines(const std::vector<Element>& elements, const std::vector<Value>& values,
                        Halfway halfway) {
    // Where the layout resumes once used up: the last outermost group, its repeat count included,
    // or the start if there is no group. IntField, a group of two FixedFields, TextField fills one
    // line with four values and each later line with the last three.
    std::size_t restart = 0;
    int depth = 0;
    for (std::size_t at = 0; at < elements.size(); ++at) {
        if (elements[at].kind == Descriptor::group_begin && depth++ == 0) restart = at;
        if (elements[at].kind == Descriptor::group_end) --depth;
    }
    Written out;
    std::vector<Slot> slots = unroll_from(elements, 0);
    std::size_t next = 0;
    std::size_t column = 1;
    std::string line;
    std::size_t highest = 0;
    for (const Value& value : values) {
        // Tested only when a value is waiting, so values that exactly use up the layout start no
        // extra line.
        if (next == slots.size()) {
            slots = unroll_from(elements, restart);
            // Without a value field from the restart point on, no further line could take the
            // value. The current line is not ended here; it is added once, after the loop.
            if (slots.empty()) {
                out.stop = Placement::no_value_field;
                break;
            }
            out.lines.push_back(line.substr(0, highest));
            line.clear();
            highest = 0;
            column = 1;
            next = 0;
        }
        const Slot& slot = slots[next];
        // Tested before the gap is applied, so a refused value leaves no skipped columns on the
        // line.
        if (slot.field->kind != kind_for(value)) {
            out.stop = Placement::type_mismatch;
            break;
        }
        column += slot.gap;
        const std::string field = reference_field(*slot.field, value, halfway);
        const std::size_t end = column - 1 + field.size();
        // Skipped columns become blanks here, even before an empty text. Skip(2), IntField(3) with
        // 7 starts at column 3, ends at 5 and gives four blanks and the digit.
        if (line.size() < end) line.resize(end, ' ');
        line.replace(column - 1, field.size(), field);
        highest = std::max(highest, end);
        column = end + 1;
        ++next;
    }
    out.lines.push_back(line.substr(0, highest));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const Halfway halfway = (in.byte() & 1) != 0 ? Halfway::to_even : Halfway::away_from_zero;
    const std::vector<Element> elements = build_layout(in);
    const std::optional<Layout> layout = detail::layout_at_run_time(elements);
    expect(layout.has_value(), "a well-formed layout is accepted");

    std::vector<Value> values;
    const std::size_t count = in.byte() % 40;
    for (std::size_t k = 0; k < count; ++k) {
        // Value types are drawn without regard to the layout, so mismatches are reached as well as
        // full lines.
        switch (in.byte() % 3) {
            case 0:
                values.emplace_back(in.value<std::int32_t>());
                break;
            case 1:
                // Taking raw bits brings in infinities, NaNs, subnormals and both zeros.
                values.emplace_back(std::bit_cast<float>(in.value<std::uint32_t>()));
                break;
            default:
                values.emplace_back(std::string(in.bytes(in.byte() % 24)));
                break;
        }
    }

    Written written;
    std::string line;
    detail::LineWriter writer(*layout, line, halfway);
    for (const Value& value : values) {
        Placement placed = Placement::placed;
        // A value that meets the layout's end has not been placed: the finished line is stored and
        // the same value is offered again on the next one.
        for (;;) {
            placed = std::visit([&](const auto& v) { return writer.put(v); }, value);
            if (placed != Placement::layout_ended) break;
            // Stored as a string of its own before the writer moves on to the next line.
            written.lines.emplace_back(writer.line());
            writer.begin_next_line();
        }
        if (placed != Placement::placed) {
            written.stop = placed;
            break;
        }
    }
    written.lines.emplace_back(writer.line());

    const Written reference = reference_lines(elements, values, halfway);
    expect(written.stop == reference.stop, "the walk stops where the layout says");
    // Must hold before the loop below, which indexes both vectors by the reference's count.
    expect(written.lines.size() == reference.lines.size(), "the values fill as many lines");
    for (std::size_t k = 0; k < reference.lines.size(); ++k) {
        if (written.lines[k] != reference.lines[k]) {
            std::fprintf(stderr, "line %zu\n  written:   [%s]\n  reference: [%s]\n", k,
                         written.lines[k].c_str(), reference.lines[k].c_str());
            fuzzing::broken("each field renders as the exact reference does");
        }
    }
    return 0;
}
