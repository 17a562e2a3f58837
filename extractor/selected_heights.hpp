// What cellseries and cellsplit share of a run over a selected-heights
// file: the answers that steer it, the record as read, the reading of one
// record, the place of a stamp against the window, and the eleven values
// of the one-line wave record a copied record makes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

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

// Hands `put` the values of the one-line wave record of a copied record,
// one call each in the order of one_line_layout, with `folded_direction`
// the record's direction as the fold left it (folded and stored back by
// the caller): 0, year, month, day, hour (std::int32_t), height, period
// twice, converted direction, 99.0 and 999.0 (float).
template <class Put>
[[gnu::always_inline]] inline void put_wave_line_values(const Answers& answers,
                                                        const HeightRecord& record,
                                                        float folded_direction, Put&& put) {
    const StampParts parts = split_stamp(record.stamp);
    put(std::int32_t{0});
    put(answers.year);
    put(parts.month);
    put(parts.day);
    put(parts.hour);
    put(record.height);
    put(record.period);
    put(record.period);
    put(convert_direction(folded_direction, answers.orientation));
    put(99.0f);
    put(999.0f);
}

// Renders one-line wave records into a caller's buffer: the bytes a
// fixed-field write of the same values through one_line_layout puts out,
// CR LF included. Each field is rendered in its place with the library's
// field rendering, and the text is kept for the value: model output
// repeats its values (periods of one decimal, the stamps of a time step
// shared by every cell, the constants), so most fields are a copy.
class WaveLineWriter {
  public:
    explicit WaveLineWriter(textrecord::Halfway halfway) noexcept : halfway_(halfway) {
        line_.fill(' ');
        line_[one_line_columns] = '\r';
        line_[one_line_columns + 1] = '\n';
    }

    [[gnu::always_inline]] void append(const Answers& answers, const HeightRecord& record,
                                       float folded_direction, std::string& out) {
        std::size_t k = 0;
        put_wave_line_values(answers, record, folded_direction,
                             [this, &k](auto value) { put(k++, value); });
        out.append(line_.data(), line_.size());
    }

  private:
    static constexpr std::size_t widest = 8;
    static constexpr std::size_t kept_per_field = 1024;
    static_assert(std::ranges::all_of(one_line_places, [](const FieldPlace& place) {
        return place.width <= widest;
    }));

    // The text of one value of one field.
    struct Kept {
        std::uint32_t bits = 0;
        bool filled = false;
        std::array<char, widest> text{};
    };

    // Inlined, so that each field's place is known where it is rendered.
    template <class Value>
    [[gnu::always_inline]] void put(std::size_t k, Value value) {
        const FieldPlace& place = one_line_places[k];
        const auto bits = std::bit_cast<std::uint32_t>(value);
        // The line holds the last record's fields: most often the same.
        if (shown_[k] && shown_bits_[k] == bits) return;
        shown_[k] = true;
        shown_bits_[k] = bits;
        Kept& kept = kept_[k][(bits * 0x9e3779b1u) >> 22];
        char* const field = line_.data() + place.start;
        if (!kept.filled || kept.bits != bits) {
            if constexpr (std::is_same_v<Value, float>) {
                static_cast<void>(textrecord::render_fixed({field, place.width}, place.decimals,
                                                           value, halfway_));
            } else {
                static_cast<void>(textrecord::render_int({field, place.width}, value));
            }
            kept.bits = bits;
            kept.filled = true;
            std::copy_n(field, place.width, kept.text.data());
            return;
        }
        std::copy_n(kept.text.data(), place.width, field);
    }

    textrecord::Halfway halfway_;
    std::array<char, one_line_columns + 2> line_{};
    std::array<std::uint32_t, one_line_values> shown_bits_{};
    std::array<bool, one_line_values> shown_{};
    std::array<std::array<Kept, kept_per_field>, one_line_values> kept_{};
};

}  // namespace cellseries
