// cellseries: asks on the console for a selected-heights file of the wave
// model, an output year, the grid orientation, one grid cell and a window
// of time stamps, then appends that cell's records inside the window to
// oneline.dat, one line each, with the stamp split into month, day and hour
// and the direction turned into the one-line model's convention.
#include <string_view>

#include "extractor/cellseries.hpp"
#include "textrecord/tool_arguments.hpp"
#include "textrecord/units.hpp"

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
    "A run reads at most the first 10,000 records of the file, and says so on\n"
    "standard error when more were left unread. For every record of a longer\n"
    "file, and for every cell in one pass, use cellsplit (cellsplit --help).\n"
    "\n"
    "Options, each only as the sole argument (any other arguments are refused\n"
    "with status 2, no prompt shown, oneline.dat untouched):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the run ended normally, also when no record matched;\n"
#ifdef _WIN32
    // The manual comes as a text file beside the program (zip, installer).
    "2 arguments refused; otherwise 3221225472 plus the number of the diagnostic\n"
    "that ended the run. See cellseries.txt, the manual, beside cellseries.exe.\n";
#else
    "2 arguments refused; otherwise the number of the diagnostic that ended the\n"
    "run. See cellseries(1).\n";
#endif

}  // namespace

int main(int argc, char** argv) {
    // Arguments are answered or refused before any unit is touched: no
    // prompt, no answer read, no oneline.dat.
    if (const auto status = textrecord::answer_tool_arguments("cellseries", usage, argc, argv)) {
        return *status;
    }
    textrecord::start_run(textrecord::cellseries_profile);
    cellseries::run();
}
