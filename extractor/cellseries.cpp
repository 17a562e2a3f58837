// cellseries' steps: the dialogue, the connections and the record loop
// that appends one cell's records inside the window to oneline.dat.
#include "extractor/cellseries.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "extractor/wave_record.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/textrecord.hpp"

namespace cellseries {

namespace {

using namespace textrecord;

constexpr UnitNumber console_in = -4;
constexpr UnitNumber console_out = -1;
constexpr UnitNumber console_error = 0;
constexpr UnitNumber selected_heights = 10;
constexpr UnitNumber one_line_file = 12;

// A run looks at no more records than this, matching or not.
constexpr std::int32_t pass_limit = 10000;

// What a run holds: the answers of the dialogue and the record just read.
// It starts zeroed. Nothing clears the record between records: a value
// that a record leaves unassigned (a null value, a slash) keeps the
// previous one, and direction keeps what the previous fold made of it.
struct Extraction {
    std::array<char, file_name_length> file_name{};
    std::int32_t year = 0;
    float orientation = 0.0f;
    std::int32_t ix = 0;
    std::int32_t iy = 0;
    std::int32_t start_stamp = 0;
    std::int32_t end_stamp = 0;

    std::int32_t stamp = 0;
    std::int32_t record_i = 0;
    std::int32_t record_j = 0;
    float height = 0.0f;
    float period = 0.0f;
    float direction = 0.0f;
};

void say(std::string_view text) {
    begin_list_write(console_out);
    list_write_item(text);
    end_list_write();
}

void say_empty_line() {
    begin_list_write(console_out);
    end_list_write();
}

template <class... Targets>
void read_answer(Targets&... targets) {
    (void)begin_free_read(console_in);
    ((void)free_read_item(targets), ...);
    end_free_read();
}

void ask_for_file_year_and_orientation(Extraction& extraction) {
    say("type a selhts filename");
    say("(e.g., selhts.out)");
    (void)begin_fixed_read(console_in, file_name_layout);
    (void)fixed_read_item(extraction.file_name);
    (void)end_fixed_read();
    say_empty_line();
    say("type year(i2) for output");
    read_answer(extraction.year);
    say_empty_line();
    say("Type in the VORLUND y-axis orientation in the polar");
    say("     coordinates (deg, positive from North covering");
    say("     sea, = 360 - vorlund grid orientation in *.sim");
    say("     e.g., 248 deg at the CR mouth, Texas)");
    read_answer(extraction.orientation);
}

void ask_for_cell_and_window(Extraction& extraction) {
    say("type a cell ix and iy for 1-line output");
    read_answer(extraction.ix, extraction.iy);
    say_empty_line();
    say("type start & end time stamps(i8) for save");
    say("(e.g., 0 and 99999999)");
    read_answer(extraction.start_stamp, extraction.end_stamp);
    say_empty_line();
}

// Reads the next selected-heights record, which may run over several
// lines. False at the end of the file, also when it cuts a record short.
bool read_record(Extraction& extraction) {
    if (begin_free_read(selected_heights, {.end_of_file_branch = true}) == -1) return false;
    if (free_read_item(extraction.stamp) == -1 || free_read_item(extraction.record_i) == -1 ||
        free_read_item(extraction.record_j) == -1 || free_read_item(extraction.height) == -1 ||
        free_read_item(extraction.period) == -1 || free_read_item(extraction.direction) == -1) {
        return false;
    }
    end_free_read();
    return true;
}

void append_wave_record(Extraction& extraction) {
    const StampParts parts = split_stamp(extraction.stamp);
    extraction.direction = fold_direction(extraction.direction);
    const float converted = convert_direction(extraction.direction, extraction.orientation);
    (void)begin_fixed_write(one_line_file, one_line_layout);
    (void)fixed_write_item(std::int32_t{0});
    (void)fixed_write_item(extraction.year);
    (void)fixed_write_item(parts.month);
    (void)fixed_write_item(parts.day);
    (void)fixed_write_item(parts.hour);
    (void)fixed_write_item(extraction.height);
    (void)fixed_write_item(extraction.period);
    (void)fixed_write_item(extraction.period);
    (void)fixed_write_item(converted);
    (void)fixed_write_item(99.0f);
    (void)fixed_write_item(999.0f);
    (void)end_fixed_write();
}

// Copies the wanted cell's records inside the window. The file is taken to
// be in ascending stamp order: the first stamp after the window ends it.
// True when the pass limit ended the copy rather than the file or the window.
bool copy_cell_records(Extraction& extraction) {
    for (std::int32_t passes = 0; passes < pass_limit; ++passes) {
        if (!read_record(extraction)) return false;
        if (extraction.stamp >= extraction.start_stamp) {
            if (extraction.stamp > extraction.end_stamp) return false;
            if (extraction.record_i == extraction.ix && extraction.record_j == extraction.iy)
                append_wave_record(extraction);
        }
    }
    return true;
}

std::string_view without_surrounding_blanks(std::string_view text) noexcept {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The user would otherwise take a series cut at the pass limit for the
// whole of it. One line on standard error, starting with a blank as a
// list-style line does, but never broken at 80 columns: a script looks
// for it whole, and the file name alone may take 80 columns.
void warn_of_unread_records(const Extraction& extraction) {
    const std::string_view file_name = without_surrounding_blanks(
        std::string_view(extraction.file_name.data(), extraction.file_name.size()));
    const std::string warning = "cellseries: stopped after " + std::to_string(pass_limit) +
                                " records of " + std::string(file_name) + " (last stamp " +
                                std::to_string(extraction.stamp) + "); later records were not read";
    (void)begin_fixed_write(console_error, notice_layout);
    (void)fixed_write_item(warning);
    (void)end_fixed_write();
}

}  // namespace

void run() {
    Extraction extraction;
    ask_for_file_year_and_orientation(extraction);
    (void)connect_unit(selected_heights,
                       std::string_view(extraction.file_name.data(), extraction.file_name.size()),
                       {.status = "old"});
    ask_for_cell_and_window(extraction);
    (void)connect_unit(one_line_file, "oneline.dat", {.status = "unknown", .access = "append"});
    const bool records_left_unread =
        copy_cell_records(extraction) && holds_another_record(selected_heights);
    disconnect_unit(selected_heights);
    // The lines copied are kept on disk before the warning, which cannot
    // take them back.
    disconnect_unit(one_line_file);
    if (records_left_unread) warn_of_unread_records(extraction);
    stop_run();
}

}  // namespace cellseries
