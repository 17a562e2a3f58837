// The picture of a one-line wave file: three panels over one time axis
// (significant height, period, direction, each a line through the records
// in file order), a wave rose beside them, and a title with the file's
// name, its number of records and its first and last time. One
// self-contained SVG document: no script, no external font or image, the
// same bytes for the same records on every system.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "plotter/wave_series.hpp"

namespace waveplot {

// Where the waves of one height class come from: 16 sectors of 22.5
// degrees, the first centred on 0, counted as the rose counts them.
inline constexpr std::size_t rose_sectors = 16;
inline constexpr std::size_t height_classes = 6;
// The upper ends of the height classes below the last, in metres.
inline constexpr std::array<float, height_classes - 1> height_class_tops{0.5f, 1.0f, 2.0f, 3.0f,
                                                                         4.0f};

struct RoseCounts {
    // sector by height class; records with height and direction only.
    std::array<std::array<std::size_t, height_classes>, rose_sectors> counts{};
    std::size_t records = 0;

    friend bool operator==(const RoseCounts&, const RoseCounts&) = default;
};

// The sector a direction falls in: 0 for 348.75 up to 11.25, then on
// clockwise; a direction outside 0..360 is taken round the circle.
//   0 -> 0, 11.25 -> 1, 359 -> 0, 90 -> 4, -90 -> 12
[[nodiscard]] std::size_t rose_sector(float direction) noexcept;
// The class of a height: 0 below 0.5 m, ..., 5 from 4 m on.
[[nodiscard]] std::size_t height_class(float height) noexcept;
[[nodiscard]] RoseCounts count_rose(std::span<const WaveRecord> records) noexcept;

// The time of a record as its fields give it: the two-digit year as
// written, month, day and hour with two digits, asterisks for a field
// written so.
//   {10, 1, 2, 3} -> "10-01-02 03:00"
[[nodiscard]] std::string record_time(const WaveRecord& record);

// A number with exactly `decimals` decimals, its exact value rounded to
// the nearest (ties to even), never "-0": the only way numbers reach the
// picture.
//   (12.25, 1) -> "12.2"; (12.35, 1) -> "12.3"; (-0.04, 1) -> "0.0"; (360, 0) -> "360"
[[nodiscard]] std::string decimal_text(double value, int decimals);

// Text for XML character data and attribute values: markup characters
// escaped, control characters and bytes that are not UTF-8 as '?'.
[[nodiscard]] std::string xml_text(std::string_view text);

// The whole SVG document, lines ended by '\n'. `file_name` is shown in
// the title as given.
[[nodiscard]] std::string draw_picture(std::string_view file_name,
                                       std::span<const WaveRecord> records);

}  // namespace waveplot
