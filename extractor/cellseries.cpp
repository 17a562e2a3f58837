// cellseries' steps: the dialogue, the connections and the record loop
// that appends one cell's records inside the window to oneline.dat.
#include "extractor/cellseries.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "extractor/selected_heights.hpp"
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

// What the dialogue answers. The record loop takes it whole, so another
// way of filling it is one function, not a copy of the loop.
struct CellAnswers {
    std::array<char, file_name_length> file_name{};
    Answers run;
    std::int32_t ix = 0;
    std::int32_t iy = 0;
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

void ask_for_file_year_and_orientation(CellAnswers& answers) {
    say("type a selhts filename");
    say("(e.g., selhts.out)");
    (void)begin_fixed_read(console_in, file_name_layout);
    (void)fixed_read_item(answers.file_name);
    (void)end_fixed_read();
    say_empty_line();
    say("type year(i2) for output");
    read_answer(answers.run.year);
    say_empty_line();
    say("Type in the VORLUND y-axis orientation in the polar");
    say("     coordinates (deg, positive from North covering");
    say("     sea, = 360 - vorlund grid orientation in *.sim");
    say("     e.g., 248 deg at the CR mouth, Texas)");
    read_answer(answers.run.orientation);
}

void ask_for_cell_and_window(CellAnswers& answers) {
    say("type a cell ix and iy for 1-line output");
    read_answer(answers.ix, answers.iy);
    say_empty_line();
    say("type start & end time stamps(i8) for save");
    say("(e.g., 0 and 99999999)");
    read_answer(answers.run.start_stamp, answers.run.end_stamp);
    say_empty_line();
}

// The one-line wave record of a copied record; the fold of its direction
// is stored back, so a later record that leaves direction unassigned
// takes the folded value.
void append_wave_record(const Answers& answers, HeightRecord& record) {
    record.direction = fold_direction(record.direction);
    (void)begin_fixed_write(one_line_file, one_line_layout);
    put_wave_line_values(answers, record, record.direction,
                         [](auto value) { (void)fixed_write_item(value); });
    (void)end_fixed_write();
}

// Copies the wanted cell's records inside the window. The file is taken to
// be in ascending stamp order: the first stamp after the window ends it.
// True when the pass limit ended the copy rather than the file or the window.
bool copy_cell_records(const CellAnswers& answers, HeightRecord& record) {
    for (std::int32_t passes = 0; passes < pass_limit; ++passes) {
        if (!read_record(selected_heights, record)) return false;
        const WindowPlace place = window_place(answers.run, record.stamp);
        if (place == WindowPlace::after) return false;
        if (place == WindowPlace::inside && record.i == answers.ix && record.j == answers.iy)
            append_wave_record(answers.run, record);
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
// for it whole, and the file name alone may take 80 columns. The name is
// the user's answer: shown escaped, so that it cannot drive the terminal.
void warn_of_unread_records(const CellAnswers& answers, const HeightRecord& record) {
    const std::string_view file_name = without_surrounding_blanks(
        std::string_view(answers.file_name.data(), answers.file_name.size()));
    const std::string warning = "cellseries: stopped after " + std::to_string(pass_limit) +
                                " records of " + shown_text(file_name) + " (last stamp " +
                                std::to_string(record.stamp) + "); later records were not read";
    (void)begin_fixed_write(console_error, notice_layout);
    (void)fixed_write_item(warning);
    (void)end_fixed_write();
}

}  // namespace

void run() {
    CellAnswers answers;
    ask_for_file_year_and_orientation(answers);
    (void)connect_unit(selected_heights,
                       std::string_view(answers.file_name.data(), answers.file_name.size()),
                       {.status = "old"});
    ask_for_cell_and_window(answers);
    (void)connect_unit(one_line_file, "oneline.dat", {.status = "unknown", .access = "append"});
    HeightRecord record;
    const bool records_left_unread =
        copy_cell_records(answers, record) && holds_another_record(selected_heights);
    disconnect_unit(selected_heights);
    // The lines copied are kept on disk before the warning, which cannot
    // take them back.
    disconnect_unit(one_line_file);
    if (records_left_unread) warn_of_unread_records(answers, record);
    stop_run();
}

}  // namespace cellseries
