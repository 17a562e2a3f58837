// List-style writing: values placed one after another on 80-column lines
// without a layout, each line beginning with one blank column. Used for the
// programs' console prompts and reports.
#pragma once

#include <cstdint>
#include <string_view>

#include "textrecord/export.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a list-style write request on `unit` (console output: -1 or 6),
// connecting it by default if needed. Returns 0, or a diagnostic number
// with a status variable.
TEXTRECORD_API int begin_list_write(UnitNumber unit, RequestOptions options = {});

// Places a text value as it stands, blanks at its end included; a text that
// does not fit the room left goes to a new line, a longer one is spread over
// lines. "type a selhts filename" -> ·type·a·selhts·filename
TEXTRECORD_API int list_write_item(std::string_view text);

// Places an integer right-aligned in a 12-column field: -5 -> ··········-5
TEXTRECORD_API int list_write_item(std::int32_t value);

// Puts the last line out; a request without values gives a line of one blank.
TEXTRECORD_API int end_list_write();

}  // namespace textrecord
