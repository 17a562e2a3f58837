// flipstd: advances the wave breaking formula in the model's standard
// parameter file std.dat and rewrites the file in its fixed fields.
#include <string>
#include <string_view>

#include "switcher/flipstd.hpp"
#include "textrecord/units.hpp"
#include "textrecord/version.hpp"

namespace {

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

// The answer to --help or --version: 0 when it was written whole, 1 when
// standard output refused it.
int answer(std::string_view text) {
    return textrecord::write_standard_output(text) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Help or the version, asked as the only argument, is answered before
    // any unit is touched: asking for help must not rewrite std.dat. Every
    // other argument list is ignored, as scripts that pass stray ones expect.
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h" || option == "/?") return answer(usage);
        if (option == "--version")
            return answer("flipstd " + std::string(textrecord::version) + "\n");
    }
    textrecord::Run run(textrecord::flipstd_profile);
    return flipstd::run();
}
