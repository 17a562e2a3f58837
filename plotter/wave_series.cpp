#include "plotter/wave_series.hpp"

#include <array>
#include <span>

#include "textrecord/fixed_read.hpp"
#include "textrecord/number.hpp"

namespace waveplot {
namespace {

enum class FieldKind { integer, real };

// Where each value of a record stands, in the order of the one-line
// layout; the columns between them are blank.
struct FieldColumns {
    int first = 0;
    int last = 0;
    FieldKind kind = FieldKind::integer;
};

constexpr std::array<FieldColumns, 11> record_fields{{
    {2, 4, FieldKind::integer},    // the constant 0
    {6, 7, FieldKind::integer},    // year
    {9, 10, FieldKind::integer},   // month
    {12, 13, FieldKind::integer},  // day
    {15, 16, FieldKind::integer},  // hour
    {18, 23, FieldKind::real},     // height
    {24, 29, FieldKind::real},     // period
    {30, 35, FieldKind::real},     // period again
    {36, 41, FieldKind::real},     // direction
    {42, 47, FieldKind::real},     // 99.0
    {48, 53, FieldKind::real},     // 999.
}};

constexpr std::array<int, 6> blank_columns{1, 5, 8, 11, 14, 17};

// What one field holds: a value, asterisks, or neither (the line is then
// no record).
template <class T>
struct FieldValue {
    bool readable = false;
    std::optional<T> value;  // empty for asterisks
};

bool all_asterisks(std::string_view field) noexcept {
    return field.find_first_not_of('*') == std::string_view::npos;
}

// The number right-aligned in the field, as free-form reading's number
// rules take a token: blanks before it, none inside or after it.
std::optional<std::string_view> right_aligned_token(std::string_view field) noexcept {
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const std::string_view token = field.substr(first);
    const textrecord::NumericScan scan = textrecord::scan_numeric_token(token, true);
    if (scan.status != 0 || scan.length != token.size()) return std::nullopt;
    return token;
}

FieldValue<std::int32_t> integer_field(std::string_view field) noexcept {
    if (all_asterisks(field)) return {true, std::nullopt};
    const auto token = right_aligned_token(field);
    if (!token || textrecord::scan_numeric_token(*token, true).real_form) return {};
    const auto converted = textrecord::integer_value(*token);
    if (converted.status != 0) return {};
    return {true, converted.value};
}

FieldValue<float> real_field(std::string_view field) noexcept {
    if (all_asterisks(field)) return {true, std::nullopt};
    const auto token = right_aligned_token(field);
    if (!token) return {};
    const auto converted = textrecord::real_value(*token, true);
    if (converted.status != 0) return {};
    return {true, converted.value};
}

std::string_view columns(std::string_view line, int first, int last) noexcept {
    const auto from = static_cast<std::size_t>(first - 1);
    if (from >= line.size()) return {};
    return line.substr(from, static_cast<std::size_t>(last - first + 1));
}

// Pads a line cut short with blanks, as a fixed-field read sees it.
std::string padded(std::string_view line) {
    std::string text(line.substr(0, line_window));
    text.resize(line_window, ' ');
    return text;
}

}  // namespace

bool blank_line(std::string_view line) noexcept {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

LineReading read_wave_line(std::string_view given) {
    const std::string line = padded(given);
    const auto foreign = [&](int first, int last) {
        return LineReading{std::nullopt, {0, first, last, std::string(columns(line, first, last))}};
    };
    for (const int column : blank_columns) {
        if (line[static_cast<std::size_t>(column - 1)] != ' ') return foreign(column, column);
    }
    if (!blank_line(std::string_view(line).substr(record_columns))) {
        return foreign(static_cast<int>(line.find_first_not_of(' ', record_columns)) + 1,
                       static_cast<int>(line.find_last_not_of(' ')) + 1);
    }
    std::array<FieldValue<std::int32_t>, 5> integers{};
    std::array<FieldValue<float>, 6> reals{};
    for (std::size_t k = 0; k < record_fields.size(); ++k) {
        const FieldColumns& at = record_fields[k];
        const std::string_view field = columns(line, at.first, at.last);
        const bool readable = at.kind == FieldKind::integer
                                  ? (integers[k] = integer_field(field)).readable
                                  : (reals[k - integers.size()] = real_field(field)).readable;
        if (!readable) return foreign(at.first, at.last);
    }
    return {WaveRecord{integers[1].value, integers[2].value, integers[3].value, integers[4].value,
                       reals[0].value, reals[1].value, reals[3].value},
            {}};
}

WaveSeries read_wave_series(textrecord::UnitNumber unit) {
    WaveSeries series;
    std::array<char, line_window> line{};
    for (std::int64_t number = 1;; ++number) {
        if (textrecord::begin_fixed_read(unit, line_layout, {.end_of_file_branch = true}) == -1) {
            textrecord::end_fixed_read();
            return series;
        }
        textrecord::fixed_read_item(line);
        textrecord::end_fixed_read();
        const std::string_view text(line.data(), line.size());
        if (blank_line(text)) continue;
        LineReading reading = read_wave_line(text);
        if (!reading.record) {
            reading.foreign.line = number;
            series.foreign = reading.foreign;
            return series;
        }
        series.records.push_back(*reading.record);
    }
}

}  // namespace waveplot
