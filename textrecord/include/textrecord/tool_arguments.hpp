// The arguments of a tool that takes none: help and the version are
// answered, anything else is refused, before the run touches any unit.
#pragma once

#include <optional>
#include <string_view>

#include "textrecord/export.hpp"

namespace textrecord {

// Exit status of a run refused for its arguments.
inline constexpr int refused_arguments_status = 2;

// Looks at a tool's arguments before its run starts. Without arguments it
// returns nothing and the run goes on. `--help`, `-h` or `/?` as the only
// argument writes `usage` on standard output, `--version` alone writes
// "<program> <version>\n"; either returns 0, or 1 when standard output
// refused the text. Any other argument list writes one line on standard
// error naming the first argument that cannot stand there and returns 2:
//   flipstd --hlep -> 2, with
//   "flipstd: unexpected argument \"--hlep\"; flipstd takes no arguments (see flipstd --help)\r\n"
[[nodiscard]] TEXTRECORD_API std::optional<int> answer_tool_arguments(std::string_view program,
                                                                      std::string_view usage,
                                                                      int argc,
                                                                      const char* const* argv);

}  // namespace textrecord
