// Fixed-field writing: a request walks a layout with its values, each
// value descriptor renders its value into its columns (field.hpp), and the
// finished line goes out on the unit when the request ends.
//
// A request is a begin call, one item call per value and an end call:
//   begin_fixed_write(20, pair_layout);
//   fixed_write_item(first); fixed_write_item(second);
//   end_fixed_write();  // "  12   34" + CR LF
// Each thread makes one request of a kind at a time (threads: units.hpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "textrecord/export.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a write request of one line on `unit` through `layout`,
// connecting the unit by default when the program has not. Returns 0, or
// with a status variable the diagnostic number of a failed connection
// (the request then writes nothing).
[[nodiscard]] TEXTRECORD_API int begin_fixed_write(UnitNumber unit, Layout layout,
                                                   RequestOptions options = {});

// Gives the next value to the next value descriptor of the layout.
// Returns 0. An integer meeting a FixedField, a real meeting an IntField,
// or text meeting a number field is diagnostic 61; a layout that ends
// while values remain puts the line so far out and starts over on a new
// line (diagnostic 60 when no value descriptor can be reached that way).
// With a status variable the number is returned and the request stops.
// A value too wide for its field is written as asterisks, not refused.
[[nodiscard]] TEXTRECORD_API int fixed_write_item(std::int32_t value);
[[nodiscard]] TEXTRECORD_API int fixed_write_item(float value);
// A double meets a FixedField as a float does, rendered by its exact value.
//   FixedField(20,17) with 0.1 -> " 0.10000000000000001"
[[nodiscard]] TEXTRECORD_API int fixed_write_item(double value);
// Text: right-aligned in its field, or cut to the field's first columns.
[[nodiscard]] TEXTRECORD_API int fixed_write_item(std::string_view text);

// Ends the write request: the line, as long as its highest column
// written, goes out with CR LF. Returns 0, the request's failure number,
// or with a status variable the number of a refused write (38, 47).
//   IntField(4), Skip(1), IntField(4), Skip(1) with 12 and -3 -> "  12   -3\r\n"
[[nodiscard]] TEXTRECORD_API int end_fixed_write();

}  // namespace textrecord
