// cellseries: asks on the console for a selected-heights file of the wave
// model, an output year, the grid orientation, one grid cell and a window
// of time stamps, then appends that cell's records inside the window to
// oneline.dat, one line each, with the stamp split into month, day and hour
// and the direction turned into the one-line model's convention.
#include <string>
#include <string_view>

#include "extractor/cellseries.hpp"
#include "textrecord/units.hpp"
#include "textrecord/version.hpp"

namespace {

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

// The answer to --help or --version: 0 when it was written whole, 1 when
// standard output refused it.
int answer(std::string_view text) {
    return textrecord::write_standard_output(text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Help or the version, asked as the only argument, is answered before
    // any unit is touched: no prompt, no oneline.dat. Every other argument
    // list is ignored, as scripts that pass stray ones expect.
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h" || option == "/?") return answer(usage);
        if (option == "--version")
            return answer("cellseries " + std::string(textrecord::version) + "\n");
    }
    textrecord::start_run(textrecord::cellseries_profile);
    cellseries::run();
}
