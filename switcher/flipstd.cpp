// flipstd's steps: read std.dat, advance the breaking selector, show the
// switch report and rewrite the file in its fixed fields.
#include "switcher/flipstd.hpp"

#include <cstdint>
#include <string>

#include "switcher/parameter_file.hpp"
#include "textrecord/textrecord.hpp"

namespace flipstd {

namespace {

using namespace textrecord;

// Exit status of a run that refuses to rewrite std.dat (its message says
// why); chosen apart from every diagnostic number.
constexpr std::uint32_t refused_status = 65;

// std.dat is read on one unit and rewritten on another.
constexpr UnitNumber std_dat_read = 2;
constexpr UnitNumber std_dat_rewrite = 20;
constexpr UnitNumber console = 6;
constexpr UnitNumber never_connected = 14;

void read_header(HeaderRecord& header) {
    (void)begin_free_read(std_dat_read);
    for_each_header_value(header, [](auto& value) { (void)free_read_item(value); });
    end_free_read();
}

// The pair list starts on the line after the breaking selector; the end of
// the file ends it early, the pairs not reached staying 0. A pair count the
// header line cannot hold is refused before the rewrite, so its pairs are
// not read: a slash or a repeat form would otherwise fill the tables up to
// that count from a few bytes of input.
void read_pairs(ParameterFile& file) {
    const std::int32_t pair_count = file.header.pair_count();
    if (pair_count > max_pair_count) return;
    if (begin_free_read(std_dat_read, {.end_of_file_branch = true}) == -1) {
        file.pairs_cut_short = pair_count > 0;
        return;
    }
    for (std::int32_t pair = 1; pair <= pair_count; ++pair) {
        std::int32_t& first = file.first_values.emplace_back(0);
        if (free_read_item(first) == -1) return void(file.pairs_cut_short = true);
        std::int32_t& second = file.second_values.emplace_back(0);
        if (free_read_item(second) == -1) return void(file.pairs_cut_short = true);
    }
    end_free_read();
}

void report_switch(std::int32_t breaking_selector) {
    const std::string frame(28, '-');
    begin_list_write(console);
    list_write_item(frame);
    end_list_write();
    begin_list_write(console);
    list_write_item("!! Wave breaking formula changed to: ");
    list_write_item(breaking_selector);
    end_list_write();
    begin_list_write(console);
    list_write_item(frame);
    end_list_write();
}

// The message goes to standard error (unit 0) as two list-style lines.
[[noreturn]] void refuse(const std::string& why) {
    for (const std::string& line :
         {"flipstd: " + why, std::string("flipstd: std.dat is left as it was")}) {
        begin_list_write(0);
        list_write_item(line);
        end_list_write();
    }
    abandon_run(refused_status);
}

// Nothing is rewritten that would lose a value: a value too wide for its
// field, or pair values on a last line that has no line end.
void check_before_rewrite(const ParameterFile& file, bool unterminated_pairs) {
    if (unterminated_pairs) refuse("pair values stand on a last line that has no line end");
    if (auto misfit = first_misfit(file, active_profile().halfway)) refuse(*misfit);
}

void write_file(const ParameterFile& file) {
    const HeaderRecord& header = file.header;
    (void)begin_fixed_write(std_dat_rewrite, header_layout);
    for_each_header_value(header, [](auto value) { (void)fixed_write_item(value); });
    (void)end_fixed_write();
    for (std::int32_t pair = 1; pair <= header.pair_count(); ++pair) {
        (void)begin_fixed_write(std_dat_rewrite, pair_layout);
        (void)fixed_write_item(file.first_value(pair));
        (void)fixed_write_item(file.second_value(pair));
        (void)end_fixed_write();
    }
}

}  // namespace

void run() {
    ParameterFile file;
    // A refused connection is not examined before the reads: the header
    // read then connects the unit by default (dflt.2), as the model's own
    // tools do; the run ends after the reads, std.dat untouched.
    const int connection = connect_unit(
        std_dat_read, "std.dat",
        {.status = "unknown", .blank = "null", .status_variable = true, .regular_only = true});
    // Except a pipe or a device under the name: it can never be replaced,
    // and reading it first would wait for a writer or take its data.
    if (connection == number_of(Diagnostic::write_error)) {
        fail_unit(std_dat_read, Diagnostic::write_error, "not a regular file");
    }
    const bool std_dat_connected = connection == 0;
    read_header(file.header);
    read_pairs(file);
    const bool unterminated_pairs = file.pairs_cut_short && held_back_last_line(std_dat_read);
    const auto read_stamp = unit_file_stamp(std_dat_read);
    file.header.breaking_selector = advanced_selector(file.header.breaking_selector);
    disconnect_unit(std_dat_read);
    // std.dat itself could not be connected: what was read came from the
    // unit's default file (dflt.2), and writing those values into std.dat
    // would put another file's content in its place.
    if (!std_dat_connected) fail_refused_connection(std_dat_read);
    // A refused rewrite shows only its refusal: the report announces a
    // change that the run is about to make.
    check_before_rewrite(file, unterminated_pairs);
    report_switch(file.header.breaking_selector);
    // Between the read and the rewrite the console may have been paused for
    // as long as the user liked: another run may have advanced std.dat
    // meanwhile, and writing this run's selector would undo its advance; or
    // the name may stand for another file by now. Only the file that was
    // read is rewritten. A read whose name no longer stood for its file has
    // no stamp, and the empty stamp is no file's.
    (void)connect_unit(
        std_dat_rewrite, "std.dat",
        {.status = "replace", .blank = "null", .must_be = read_stamp.value_or(FileStamp{})});
    write_file(file);
    disconnect_unit(never_connected);
    // Unit 20 stays connected: the closing at the end of the run puts the
    // new std.dat in place of the old one.
    stop_run();
}

}  // namespace flipstd
