// cellsplit: reads a selected-heights file of the wave model once and
// writes every cell's records, or the cells given, each to a file of its
// own, one line per time step, as cellseries writes them to oneline.dat.
#include "extractor/cellsplit.hpp"
#include "textrecord/units.hpp"

int main(int argc, char** argv) {
    // The command line is answered or refused before any unit is touched.
    const cellseries::ReadCommandLine read = cellseries::read_command_line(argc, argv);
    if (read.status >= 0) return read.status;
    const textrecord::Run run(textrecord::cellseries_profile);
    return cellseries::split_cells(read.request);
}
