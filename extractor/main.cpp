// cellseries: asks on the console for a selected-heights file of the wave
// model, an output year, the grid orientation, one grid cell and a window
// of time stamps, then appends that cell's records inside the window to
// oneline.dat, one line each, with the stamp split into month, day and hour
// and the direction turned into the one-line model's convention.
#include <array>
#include <cstdint>
#include <string_view>

#include "extractor/wave_record.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/textrecord.hpp"

namespace {

using namespace textrecord;

constexpr UnitNumber console_in = -4;
constexpr UnitNumber console_out = -1;
constexpr UnitNumber selected_heights = 10;
constexpr UnitNumber one_line_file = 12;

// A run looks at no more records than this, matching or not.
constexpr std::int32_t pass_limit = 10000;

// The answers of the dialogue.
std::array<char, cellseries::file_name_length> file_name;
std::int32_t year;
float orientation;
std::int32_t ix;
std::int32_t iy;
std::int32_t start_stamp;
std::int32_t end_stamp;

// The record just read. Nothing clears it between records: a value that a
// record leaves unassigned (a null value, a slash) keeps the previous one,
// and direction keeps what the previous fold made of it.
std::int32_t stamp;
std::int32_t record_i;
std::int32_t record_j;
float height;
float period;
float direction;

std::int32_t passes_left;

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
    begin_free_read(console_in);
    (free_read_item(targets), ...);
    end_free_read();
}

void ask_for_file_year_and_orientation() {
    say("type a selhts filename");
    say("(e.g., selhts.out)");
    begin_fixed_read(console_in, cellseries::file_name_layout);
    fixed_read_item(file_name);
    end_fixed_read();
    say_empty_line();
    say("type year(i2) for output");
    read_answer(year);
    say_empty_line();
    say("Type in the VORLUND y-axis orientation in the polar");
    say("     coordinates (deg, positive from North covering");
    say("     sea, = 360 - vorlund grid orientation in *.sim");
    say("     e.g., 248 deg at the CR mouth, Texas)");
    read_answer(orientation);
}

void ask_for_cell_and_window() {
    say("type a cell ix and iy for 1-line output");
    read_answer(ix, iy);
    say_empty_line();
    say("type start & end time stamps(i8) for save");
    say("(e.g., 0 and 99999999)");
    read_answer(start_stamp, end_stamp);
    say_empty_line();
}

// Reads the next selected-heights record, which may run over several
// lines. False at the end of the file, also when it cuts a record short.
bool read_record() {
    if (begin_free_read(selected_heights, {.end_of_file_branch = true}) == -1) return false;
    if (free_read_item(stamp) == -1 || free_read_item(record_i) == -1 ||
        free_read_item(record_j) == -1 || free_read_item(height) == -1 ||
        free_read_item(period) == -1 || free_read_item(direction) == -1) {
        return false;
    }
    end_free_read();
    return true;
}

void append_wave_record() {
    const cellseries::StampParts parts = cellseries::split_stamp(stamp);
    direction = cellseries::fold_direction(direction);
    const float converted = cellseries::convert_direction(direction, orientation);
    begin_fixed_write(one_line_file, cellseries::one_line_layout);
    fixed_write_item(std::int32_t{0});
    fixed_write_item(year);
    fixed_write_item(parts.month);
    fixed_write_item(parts.day);
    fixed_write_item(parts.hour);
    fixed_write_item(height);
    fixed_write_item(period);
    fixed_write_item(period);
    fixed_write_item(converted);
    fixed_write_item(99.0f);
    fixed_write_item(999.0f);
    end_fixed_write();
}

// Copies the wanted cell's records inside the window. The file is taken to
// be in ascending stamp order: the first stamp after the window ends it.
void copy_cell_records() {
    passes_left = pass_limit;
    do {
        if (!read_record()) return;
        if (stamp >= start_stamp) {
            if (stamp > end_stamp) return;
            if (record_i == ix && record_j == iy) append_wave_record();
        }
    } while (--passes_left > 0);
}

}  // namespace

int main() {
    start_run(cellseries_profile);
    ask_for_file_year_and_orientation();
    connect_unit(selected_heights, std::string_view(file_name.data(), file_name.size()),
                 {.status = "old"});
    ask_for_cell_and_window();
    connect_unit(one_line_file, "oneline.dat", {.status = "unknown", .access = "append"});
    copy_cell_records();
    disconnect_unit(selected_heights);
    disconnect_unit(one_line_file);
    stop_run();
}
