// waveplot: draws each one-line wave file named on the command line as a
// picture beside it, FILE.svg: significant height, period and direction
// over time and a wave rose of where the waves come from.
#include <string_view>
#include <vector>

#include "plotter/waveplot.hpp"
#include "textrecord/units.hpp"

int main(int argc, char** argv) {
    // The arguments are answered or refused before any file is touched.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const waveplot::Arguments answer = waveplot::read_arguments(arguments);
    if (!answer.request) {
        const bool written = textrecord::write_standard_output(answer.out) &&
                             textrecord::write_standard_error(answer.err);
        return written || answer.status != 0 ? answer.status : 1;
    }
    textrecord::Run run(textrecord::cellseries_profile);
    return waveplot::draw_files(*answer.request);
}
