// Help, the version, and the refusal of every other argument list.
#include "textrecord/tool_arguments.hpp"

#include <string>

#include "textrecord/units.hpp"
#include "textrecord/version.hpp"

namespace textrecord {

namespace {

bool asks_for_help(std::string_view argument) noexcept {
    return argument == "--help" || argument == "-h" || argument == "/?";
}

// 0 when the answer was written whole, 1 when standard output refused it.
int answer(std::string_view text) noexcept {
    return write_standard_output(text) ? 0 : 1;
}

}  // namespace

std::optional<int> answer_tool_arguments(std::string_view program, std::string_view usage, int argc,
                                         const char* const* argv) {
    if (argc <= 1) return std::nullopt;
    const std::string_view first = argv[1];
    if (argc == 2 && asks_for_help(first)) return answer(usage);
    if (argc == 2 && first == "--version") {
        return answer(std::string(program) + " " + std::string(version) + "\n");
    }
    // An option that is answered alone stands rightly first; what follows
    // it is the argument that does not belong.
    const bool answered_alone = asks_for_help(first) || first == "--version";
    const std::string_view unexpected = answered_alone ? std::string_view(argv[2]) : first;
    std::string line(program);
    line += ": unexpected argument \"";
    line += unexpected;
    line += "\"; ";
    line += program;
    line += " takes no arguments (see ";
    line += program;
    line += " --help)\r\n";
    write_standard_error(line);
    return refused_arguments_status;
}

}  // namespace textrecord
