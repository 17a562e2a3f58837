// flipstd: advances the wave breaking formula in the model's standard
// parameter file std.dat and rewrites the file in its fixed fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "switcher/parameter_file.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/textrecord.hpp"
#include "textrecord/version.hpp"

namespace {

using namespace textrecord;
using switcher::ParameterFile;

// Exit status of a run that refuses to rewrite std.dat (its message says
// why); chosen apart from every diagnostic number.
constexpr std::uint32_t refused_status = 65;

constexpr UnitNumber std_in = 2;
constexpr UnitNumber std_out = 20;
constexpr UnitNumber console = 6;
constexpr UnitNumber never_connected = 14;

constexpr std::string_view usage =
    "Usage: flipstd\n"
    "Advances the wave breaking formula chosen in std.dat, the standard parameter\n"
    "file of the VORLUND wave model in the current directory, one step (0, 1, 2,\n"
    "3, then it stays at 3) and rewrites the file in its fixed columns. std.dat\n"
    "takes its new content only when the run ends normally; a value that does not\n"
    "fit its column leaves the file as it was.\n"
    "\n"
    "Options, each only as the sole argument (other arguments are ignored):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 rewritten; 65 refused, std.dat left as it was; otherwise the\n"
    "number of the diagnostic that ended the run. See flipstd(1).\n";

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

void read_header(switcher::HeaderRecord& header) {
    begin_free_read(std_in);
    for (std::int32_t& value : header.integers) free_read_item(value);
    for (float& value : header.reals) free_read_item(value);
    free_read_item(header.breaking_selector);
    end_free_read();
}

// The pair list starts on the line after the breaking selector; the end of
// the file ends it early, the pairs not reached staying 0. A pair count the
// header line cannot hold is refused before the rewrite, so its pairs are
// not read: a slash or a repeat form would otherwise fill the tables up to
// that count from a few bytes of input.
void read_pairs(ParameterFile& file) {
    const std::int32_t pair_count = file.header.pair_count();
    if (pair_count > switcher::max_pair_count) return;
    if (begin_free_read(std_in, {.end_of_file_branch = true}) == -1) {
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
    if (auto misfit = switcher::first_misfit(file, active_profile().halfway)) refuse(*misfit);
}

void write_file(const ParameterFile& file) {
    const switcher::HeaderRecord& header = file.header;
    begin_fixed_write(std_out, switcher::header_layout);
    for (std::int32_t value : header.integers) fixed_write_item(value);
    for (float value : header.reals) fixed_write_item(value);
    fixed_write_item(header.breaking_selector);
    end_fixed_write();
    for (std::int32_t pair = 1; pair <= header.pair_count(); ++pair) {
        begin_fixed_write(std_out, switcher::pair_layout);
        fixed_write_item(file.first_value(pair));
        fixed_write_item(file.second_value(pair));
        end_fixed_write();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Help or the version, asked as the only argument, is answered before
    // any unit is touched: asking for help must not rewrite std.dat. Every
    // other argument list is ignored, as scripts that pass stray ones expect.
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h" || option == "/?") return answer(usage);
        if (option == "--version") return answer("flipstd " + std::string(version) + "\n");
    }
    Run run(flipstd_profile);
    ParameterFile file;
    // A refused connection is not examined: the header read then connects
    // the unit by default, and that failure is the one the user sees.
    const bool std_dat_connected =
        connect_unit(std_in, "std.dat",
                     {.status = "unknown", .blank = "null", .status_variable = true}) == 0;
    read_header(file.header);
    read_pairs(file);
    const bool unterminated_pairs = file.pairs_cut_short && held_back_last_line(std_in);
    const auto read_stamp = unit_file_stamp(std_in);
    file.header.breaking_selector = switcher::advanced_selector(file.header.breaking_selector);
    disconnect_unit(std_in);
    report_switch(file.header.breaking_selector);
    check_before_rewrite(file, unterminated_pairs);
    connect_unit(std_out, "std.dat", {.status = "replace", .blank = "null"});
    // Between the read and the rewrite the console may have been paused for
    // as long as the user liked: another run may have advanced std.dat
    // meanwhile, and writing this run's selector would undo its advance.
    if (std_dat_connected && (!read_stamp || unit_file_stamp(std_out) != read_stamp)) {
        fail_unit(std_out, Diagnostic::write_error, "std.dat changed during the run");
    }
    write_file(file);
    disconnect_unit(never_connected);
    // Unit 20 stays connected: the closing at the end of the run puts the
    // new std.dat in place of the old one.
    return 0;
}
