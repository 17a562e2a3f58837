// flipstd: advances the wave breaking formula in the model's standard
// parameter file std.dat and rewrites the file in its fixed fields.
#include <string_view>

#include "switcher/flipstd.hpp"
#include "textrecord/tool_arguments.hpp"
#include "textrecord/units.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: flipstd\n"
    "Advances the wave breaking formula chosen in std.dat, the standard parameter\n"
    "file of the VORLUND wave model in the current directory, one step (0, 1, 2,\n"
    "3, then it stays at 3) and rewrites the file in its fixed columns. std.dat\n"
    "takes its new content only when the run ends normally; a value that does not\n"
    "fit its column leaves the file as it was.\n"
    "\n"
    "Options, each only as the sole argument (any other arguments are refused\n"
    "with status 2, std.dat untouched):\n"
    "  --help, -h, /?   show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 rewritten; 65 refused, std.dat left as it was; 2 arguments\n"
#ifdef _WIN32
    // The manual comes as a text file beside the program (zip, installer).
    "refused; otherwise 3221225472 plus the number of the diagnostic that ended\n"
    "the run. See flipstd.txt, the manual, beside flipstd.exe.\n";
#else
    "refused; otherwise the number of the diagnostic that ended the run. See\n"
    "flipstd(1).\n";
#endif

}  // namespace

int main(int argc, char** argv) {
    // Arguments are answered or refused before any unit is touched: asking
    // for help, or mistyping it, must not rewrite std.dat.
    if (const auto status = textrecord::answer_tool_arguments("flipstd", usage, argc, argv)) {
        return *status;
    }
    textrecord::start_run(textrecord::flipstd_profile);
    flipstd::run();
}
