// The records of a one-line wave file read by their columns for waveplot.
#include "plotter/wave_series.hpp"

#include <array>
#include <utility>
#include <variant>

#include "extractor/wave_record.hpp"
#include "textrecord/fixed_read.hpp"
#include "textrecord/record_reader.hpp"

namespace waveplot {
namespace {

// Where each value of a record stands, in the order of the one-line
// layout; the columns between them are blank.
struct FieldColumns {
    int first = 0;
    int last = 0;
};

constexpr std::array<FieldColumns, cellseries::one_line_values> record_fields{{
    {2, 4},    // the constant 0
    {6, 7},    // year
    {9, 10},   // month
    {12, 13},  // day
    {15, 16},  // hour
    {18, 23},  // height
    {24, 29},  // period
    {30, 35},  // period again
    {36, 41},  // direction
    {42, 47},  // 99.0
    {48, 53},  // 999.
}};

// The table is the one-line layout's own columns, field by field.
constexpr bool columns_of_the_layout() {
    for (std::size_t k = 0; k < record_fields.size(); ++k) {
        const auto field = textrecord::value_field(cellseries::one_line_layout, k);
        const std::int64_t last = textrecord::line_columns(cellseries::one_line_layout, k + 1);
        if (!field || last != record_fields[k].last ||
            last - field->width + 1 != record_fields[k].first) {
            return false;
        }
    }
    return true;
}
static_assert(columns_of_the_layout());

// The fields the picture shows, by their place in the record.
constexpr std::size_t year_field = 1;
constexpr std::size_t month_field = 2;
constexpr std::size_t day_field = 3;
constexpr std::size_t hour_field = 4;
constexpr std::size_t height_field = 5;
constexpr std::size_t period_field = 6;
constexpr std::size_t direction_field = 8;

constexpr std::array<int, 6> blank_columns{1, 5, 8, 11, 14, 17};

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

// A line whose columns have the shape of a record: what its numbers are
// read from, and which fields hold asterisks.
struct RecordShape {
    std::string numbers;  // the 53 columns, asterisk fields blanked
    std::array<bool, cellseries::one_line_values> asterisks{};
};

ForeignLine foreign_columns(std::string_view line, int first, int last) {
    return {0, first, last, std::string(columns(line, first, last))};
}

// The shape of a record, as fixed-field writing leaves it: each value
// right-aligned in its field (blanks before it, none inside or after it,
// since a field is never left empty) or asterisks across it; blanks
// between the fields and after column 53. Reading the numbers themselves
// is the library's.
std::variant<RecordShape, ForeignLine> record_shape(std::string_view given) {
    const std::string line = padded(given);
    for (const int column : blank_columns) {
        if (line[static_cast<std::size_t>(column - 1)] != ' ') {
            return foreign_columns(line, column, column);
        }
    }
    if (!blank_line(std::string_view(line).substr(record_columns))) {
        return foreign_columns(line,
                               static_cast<int>(line.find_first_not_of(' ', record_columns)) + 1,
                               static_cast<int>(line.find_last_not_of(' ')) + 1);
    }
    RecordShape shape{line.substr(0, record_columns), {}};
    for (std::size_t k = 0; k < record_fields.size(); ++k) {
        const FieldColumns& at = record_fields[k];
        const std::string_view field = columns(line, at.first, at.last);
        if (field.find_first_not_of('*') == std::string_view::npos) {
            shape.asterisks[k] = true;
            shape.numbers.replace(static_cast<std::size_t>(at.first - 1), field.size(),
                                  field.size(), ' ');
            continue;
        }
        const std::size_t first = field.find_first_not_of(' ');
        if (first == std::string_view::npos || field.find(' ', first) != std::string_view::npos) {
            return foreign_columns(line, at.first, at.last);
        }
    }
    return shape;
}

// A line of the right shape waiting for its numbers, and where it stood.
struct ShapedLine {
    std::int64_t line = 0;
    std::string text;
    RecordShape shape;
};

// Reads the numbers of the shaped lines, in order, through the one-line
// layout with the library's fixed-column reads, and gives the records; a
// field the number rules refuse makes its line the foreign one.
std::optional<ForeignLine> read_numbers(const std::vector<ShapedLine>& lines,
                                        std::vector<WaveRecord>& records) {
    std::string text;
    text.reserve(lines.size() * (record_columns + 1));
    for (const ShapedLine& shaped : lines) {
        text += shaped.shape.numbers;
        text.push_back('\n');
    }
    textrecord::RecordReader reader =
        textrecord::RecordReader::from_text(std::move(text), textrecord::cellseries_profile);
    for (const ShapedLine& shaped : lines) {
        std::array<std::int32_t, 5> integers{};
        std::array<float, 6> reals{};
        const textrecord::ReadResult result = reader.read_fixed(
            cellseries::one_line_layout, integers[0], integers[1], integers[2], integers[3],
            integers[4], reals[0], reals[1], reals[2], reals[3], reals[4], reals[5]);
        if (const textrecord::Failure* failure = result.failure()) {
            for (const FieldColumns& at : record_fields) {
                if (failure->column <= at.last) {
                    ForeignLine foreign = foreign_columns(shaped.text, at.first, at.last);
                    foreign.line = shaped.line;
                    return foreign;
                }
            }
        }
        const auto& stars = shaped.shape.asterisks;
        const auto integer = [&](std::size_t k) {
            return stars[k] ? std::nullopt : std::optional<std::int32_t>(integers[k]);
        };
        const auto real = [&](std::size_t k) {
            return stars[k] ? std::nullopt : std::optional<float>(reals[k - integers.size()]);
        };
        records.push_back({integer(year_field), integer(month_field), integer(day_field),
                           integer(hour_field), real(height_field), real(period_field),
                           real(direction_field)});
    }
    return std::nullopt;
}

}  // namespace

bool blank_line(std::string_view line) noexcept {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

LineReading read_wave_line(std::string_view line) {
    auto shape = record_shape(line);
    if (auto* foreign = std::get_if<ForeignLine>(&shape)) return {std::nullopt, *foreign};
    std::vector<WaveRecord> records;
    const std::vector<ShapedLine> lines{{0, padded(line), std::get<RecordShape>(std::move(shape))}};
    if (auto foreign = read_numbers(lines, records)) return {std::nullopt, *foreign};
    return {records.front(), {}};
}

WaveSeries read_wave_series(textrecord::UnitNumber unit) {
    WaveSeries series;
    std::vector<ShapedLine> shaped;
    std::array<char, line_window> line{};
    // Only the end of the file comes back; any other failure of the read
    // ends the run with its diagnostic.
    for (std::int64_t number = 1;; ++number) {
        if (textrecord::begin_fixed_read(unit, line_layout, {.end_of_file_branch = true}) == -1) {
            (void)textrecord::end_fixed_read();
            break;
        }
        (void)textrecord::fixed_read_item(line);
        (void)textrecord::end_fixed_read();
        const std::string_view text(line.data(), line.size());
        if (blank_line(text)) continue;
        auto shape = record_shape(text);
        if (auto* foreign = std::get_if<ForeignLine>(&shape)) {
            series.foreign = *foreign;
            series.foreign->line = number;
            break;
        }
        shaped.push_back({number, std::string(text), std::get<RecordShape>(std::move(shape))});
    }
    // A number refused on an earlier line comes before a line of the wrong
    // shape.
    if (auto foreign = read_numbers(shaped, series.records)) series.foreign = foreign;
    if (series.foreign) series.records.clear();
    return series;
}

}  // namespace waveplot
