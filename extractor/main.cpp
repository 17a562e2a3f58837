// cellseries: asks on the console for a selected-heights file of the wave
// model, an output year, the grid orientation, one grid cell and a window
// of time stamps, then appends that cell's records inside the window to
// oneline.dat, one line each, with the stamp split into month, day and hour
// and the direction turned into the one-line model's convention.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extractor/wave_record.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/textrecord.hpp"
#include "textrecord/version.hpp"

namespace {

using namespace textrecord;

constexpr UnitNumber console_in = -4;
constexpr UnitNumber console_out = -1;
constexpr UnitNumber selected_heights = 10;
constexpr UnitNumber one_line_file = 12;

// A run looks at no more records than this, matching or not.
constexpr std::int32_t pass_limit = 10000;

constexpr std::string_view usage =
    "Usage: cellseries [< answers]\n"
    "Asks for a selected-heights file of the VORLUND wave model, the year to\n"
    "write, the grid orientation, one grid cell and a window of time stamps, then\n"
    "appends that cell's wave heights, periods and directions inside the window\n"
    "to oneline.dat in the current directory, one line per time step. The answers\n"
    "are read from standard input, one a line, so a file or a script can give\n"
    "them.\n"
    "\n"
    "Options, each only as the sole argument (other arguments are ignored):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the run ended normally, also when no record matched;\n"
    "otherwise the number of the diagnostic that ended the run. See\n"
    "cellseries(1).\n";

// Prints the answer to --help or --version on standard output: 0 when it
// was written whole, 1 when standard output refused it.
int answer(std::string_view text) {
    // Straight to the standard output's handle: no C runtime between, which
    // on some systems would turn each line end into two characters.
    Platform& system = platform();
    while (!text.empty()) {
        const IoResult put = system.write(system.standard_output(), {text.data(), text.size()});
        if (put.error != 0 || put.value <= 0) return 1;
        text.remove_prefix(static_cast<std::size_t>(put.value));
    }
    return 0;
}

// What a run holds: the answers of the dialogue and the record just read.
// It starts zeroed. Nothing clears the record between records: a value
// that a record leaves unassigned (a null value, a slash) keeps the
// previous one, and direction keeps what the previous fold made of it.
struct Extraction {
    std::array<char, cellseries::file_name_length> file_name{};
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
    begin_free_read(console_in);
    (free_read_item(targets), ...);
    end_free_read();
}

void ask_for_file_year_and_orientation(Extraction& run) {
    say("type a selhts filename");
    say("(e.g., selhts.out)");
    begin_fixed_read(console_in, cellseries::file_name_layout);
    fixed_read_item(run.file_name);
    end_fixed_read();
    say_empty_line();
    say("type year(i2) for output");
    read_answer(run.year);
    say_empty_line();
    say("Type in the VORLUND y-axis orientation in the polar");
    say("     coordinates (deg, positive from North covering");
    say("     sea, = 360 - vorlund grid orientation in *.sim");
    say("     e.g., 248 deg at the CR mouth, Texas)");
    read_answer(run.orientation);
}

void ask_for_cell_and_window(Extraction& run) {
    say("type a cell ix and iy for 1-line output");
    read_answer(run.ix, run.iy);
    say_empty_line();
    say("type start & end time stamps(i8) for save");
    say("(e.g., 0 and 99999999)");
    read_answer(run.start_stamp, run.end_stamp);
    say_empty_line();
}

// Reads the next selected-heights record, which may run over several
// lines. False at the end of the file, also when it cuts a record short.
bool read_record(Extraction& run) {
    if (begin_free_read(selected_heights, {.end_of_file_branch = true}) == -1) return false;
    if (free_read_item(run.stamp) == -1 || free_read_item(run.record_i) == -1 ||
        free_read_item(run.record_j) == -1 || free_read_item(run.height) == -1 ||
        free_read_item(run.period) == -1 || free_read_item(run.direction) == -1) {
        return false;
    }
    end_free_read();
    return true;
}

void append_wave_record(Extraction& run) {
    const cellseries::StampParts parts = cellseries::split_stamp(run.stamp);
    run.direction = cellseries::fold_direction(run.direction);
    const float converted = cellseries::convert_direction(run.direction, run.orientation);
    begin_fixed_write(one_line_file, cellseries::one_line_layout);
    fixed_write_item(std::int32_t{0});
    fixed_write_item(run.year);
    fixed_write_item(parts.month);
    fixed_write_item(parts.day);
    fixed_write_item(parts.hour);
    fixed_write_item(run.height);
    fixed_write_item(run.period);
    fixed_write_item(run.period);
    fixed_write_item(converted);
    fixed_write_item(99.0f);
    fixed_write_item(999.0f);
    end_fixed_write();
}

// Copies the wanted cell's records inside the window. The file is taken to
// be in ascending stamp order: the first stamp after the window ends it.
void copy_cell_records(Extraction& run) {
    std::int32_t passes_left = pass_limit;
    do {
        if (!read_record(run)) return;
        if (run.stamp >= run.start_stamp) {
            if (run.stamp > run.end_stamp) return;
            if (run.record_i == run.ix && run.record_j == run.iy) append_wave_record(run);
        }
    } while (--passes_left > 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Help or the version, asked as the only argument, is answered before
    // any unit is touched: no prompt, no oneline.dat. Every other argument
    // list is ignored, as scripts that pass stray ones expect.
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h" || option == "/?") return answer(usage);
        if (option == "--version") return answer("cellseries " + std::string(version) + "\n");
    }
    start_run(cellseries_profile);
    Extraction run;
    ask_for_file_year_and_orientation(run);
    connect_unit(selected_heights, std::string_view(run.file_name.data(), run.file_name.size()),
                 {.status = "old"});
    ask_for_cell_and_window(run);
    connect_unit(one_line_file, "oneline.dat", {.status = "unknown", .access = "append"});
    copy_cell_records(run);
    disconnect_unit(selected_heights);
    disconnect_unit(one_line_file);
    stop_run();
}
