// Inside the library: the lines a failure puts on standard error, made and
// written, and nothing more: what a failure does to the run is the run's
// (run.cpp).
#pragma once

#include <string>
#include <string_view>

#include "textrecord/diagnostics.hpp"
#include "textrecord/platform.hpp"

namespace textrecord::detail {

// The diagnostic's line with its line end:
//   "textrec: severe (29): file not found, unit 10, file /d/x\r\n"
std::string diagnostic_line(int number, Severity severity, UnitNumber unit,
                            std::string_view file_name);

// Writes `bytes` on the handle, as much as it takes; true when all went.
bool write_all(Handle handle, std::string_view bytes) noexcept;
void print_on_standard_error(std::string_view line) noexcept;

// The line "textrec: <cause>" that goes before a diagnostic for a refusal
// with no number of its own: the platform's text for its error, or what
// the library found wrong itself.
void print_cause_line(std::string_view cause);
void print_platform_line(int platform_error);

}  // namespace textrecord::detail
