// What cellseries and cellsplit share of a run over a selected-heights
// file: the answers that steer it, the record as read, the reading of one
// record, the place of a stamp against the window, and the eleven values
// of the one-line wave record a copied record makes.
#pragma once

#include <array>
#include <cstdint>

#include "extractor/wave_record.hpp"
#include "textrecord/field.hpp"
#include "textrecord/free_read.hpp"

namespace cellseries {

// The answers of a run: given at the prompts of cellseries, or as the
// options of cellsplit. Zero until given, as the dialogue's variables are.
struct Answers {
    std::int32_t year = 0;
    float orientation = 0.0f;
    std::int32_t start_stamp = 0;
    std::int32_t end_stamp = 0;
};

// The record just read. Nothing clears it between records: a value that a
// record leaves unassigned (a null value, a slash) keeps the previous one.
struct HeightRecord {
    std::int32_t stamp = 0;
    std::int32_t i = 0;
    std::int32_t j = 0;
    float height = 0.0f;
    float period = 0.0f;
    float direction = 0.0f;
};

// Reads the next record of `unit`, which may run over several lines; the
// stamp is handed to `after_stamp` as soon as it is read, while the unit
// still stands on its line. False at the end of the file, also when it
// cuts a record short. Every other failure ends the run with its
// diagnostic.
template <class AfterStamp>
bool read_record(textrecord::UnitNumber unit, HeightRecord& record, AfterStamp&& after_stamp) {
    using textrecord::free_read_item;
    if (textrecord::begin_free_read(unit, {.end_of_file_branch = true}) == -1) return false;
    if (free_read_item(record.stamp) == -1) return false;
    after_stamp(record.stamp);
    if (free_read_item(record.i) == -1 || free_read_item(record.j) == -1 ||
        free_read_item(record.height) == -1 || free_read_item(record.period) == -1 ||
        free_read_item(record.direction) == -1) {
        return false;
    }
    textrecord::end_free_read();
    return true;
}

inline bool read_record(textrecord::UnitNumber unit, HeightRecord& record) {
    return read_record(unit, record, [](std::int32_t) {});
}

// Where a stamp stands against the window, both ends included. The file is
// taken to be in ascending stamp order: the first stamp after the window
// ends the run's reading.
enum class WindowPlace { before, inside, after };

constexpr WindowPlace window_place(const Answers& answers, std::int32_t stamp) noexcept {
    if (stamp < answers.start_stamp) return WindowPlace::before;
    if (stamp > answers.end_stamp) return WindowPlace::after;
    return WindowPlace::inside;
}

// The values of the one-line wave record of a copied record, in the order
// of one_line_layout, with `direction` the record's direction as the
// fold left it (folded and stored back by the caller):
// 0, year, month, day, hour, height, period twice, converted direction,
// 99.0 and 999.0.
inline std::array<textrecord::FieldValue, one_line_values> wave_line_values(
    const Answers& answers, const HeightRecord& record, float folded_direction) noexcept {
    const StampParts parts = split_stamp(record.stamp);
    const float converted = convert_direction(folded_direction, answers.orientation);
    return {std::int32_t{0}, answers.year,  parts.month, parts.day, parts.hour, record.height,
            record.period,   record.period, converted,   99.0f,     999.0f};
}

}  // namespace cellseries
