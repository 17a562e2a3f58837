// The records of a one-line wave file as waveplot draws them: each
// 53-column line that cellseries writes (0, year, month, day, hour,
// height, period twice, direction, 99.0, 999.) taken apart by its
// columns, and the first line that is not such a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textrecord/layout.hpp"
#include "textrecord/units.hpp"

namespace waveplot {

// One line of a one-line wave file. A field written as asterisks (a value
// too wide for its columns) holds nothing.
struct WaveRecord {
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> month;
    std::optional<std::int32_t> day;
    std::optional<std::int32_t> hour;
    std::optional<float> height;     // m
    std::optional<float> period;     // s
    std::optional<float> direction;  // degrees, the one-line model's convention

    friend bool operator==(const WaveRecord&, const WaveRecord&) = default;
};

// A line that is not a one-line wave record: where it stands and which
// columns give it away.
struct ForeignLine {
    std::int64_t line = 0;  // from 1
    int first_column = 0;   // from 1
    int last_column = 0;
    std::string text;  // what those columns hold

    friend bool operator==(const ForeignLine&, const ForeignLine&) = default;
};

// A file's records in file order, or the first line that is not a record.
struct WaveSeries {
    std::vector<WaveRecord> records;
    std::optional<ForeignLine> foreign;

    friend bool operator==(const WaveSeries&, const WaveSeries&) = default;
};

// The columns of one record: 53, the last field ending there.
inline constexpr int record_columns = 53;

// How much of a line is looked at: the record and room to see that
// nothing but blanks follows it.
inline constexpr std::size_t line_window = 128;
inline constexpr auto line_layout =
    textrecord::make_layout(textrecord::TextField(int{line_window}));

// Takes one line apart (its line end already gone, at most line_window
// characters, blanks beyond its end). Every value field must hold a
// number right-aligned in its columns or asterisks across the field; the
// blank columns between fields and every column after 53 must be blank.
// The numbers are read through the one-line layout that cellseries
// writes with, by the library's fixed-column reads and the number rules
// of the cellseries profile. Returns the record, or the columns that
// break the rule (line left 0).
//   "   0 10  1  2  3   1.37   8.5   8.5  113.  99.0  999." -> {10, 1, 2, 3, 1.37, 8.5, 113}
//   the same with "******" in columns 18-23 -> height empty
struct LineReading {
    std::optional<WaveRecord> record;
    ForeignLine foreign;
};
[[nodiscard]] LineReading read_wave_line(std::string_view line);

// Whether a line holds only blanks: such a line is passed over.
[[nodiscard]] bool blank_line(std::string_view line) noexcept;

// Reads every line of the file connected on `unit`, from its first line
// to its end, and stops at the first line that is not a one-line wave
// record (the records are then dropped: no picture is drawn of a part). A failure of the read
// itself (a file saved as UTF-16, a read refused by the system) ends the run with the library's
// diagnostic.
[[nodiscard]] WaveSeries read_wave_series(textrecord::UnitNumber unit);

}  // namespace waveplot
