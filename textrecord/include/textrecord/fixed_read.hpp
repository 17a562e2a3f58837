// Fixed-field reading: a request walks a layout over the unit's next line
// and gives each text variable the characters of its TextField exactly as
// they stand, each number the value of its IntField or FixedField.
//
//   begin_fixed_read(-4, file_name_layout);  // TextField(80)
//   fixed_read_item(name);                   // "selhts.out" and 70 blanks
//   end_fixed_read();
// Each thread makes one request of a kind at a time (threads: units.hpp).
#pragma once

#include <cstdint>
#include <span>

#include "textrecord/export.hpp"
#include "textrecord/layout.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a read request on `unit` through `layout` and takes the unit's
// next line. Returns 0; -1 at the end of the file with an end-of-file
// branch or a status variable, as for a free-form read; with a status
// variable the diagnostic number of any other failure (39 for a refused
// read, a failed connection). Without either every failure ends the run.
[[nodiscard]] TEXTRECORD_API int begin_fixed_read(UnitNumber unit, Layout layout,
                                                  RequestOptions options = {});

// Fills `text` from the next TextField: the field's characters exactly as
// they stand, blanks past the end of the line; a field narrower than the
// variable leaves blanks after it, a wider one gives its first characters.
// A layout that ends while variables remain starts over on the next line.
// Returns 0, the begin call's result after a failed begin, 60 when no
// TextField can be reached, 61 for a number field.
//   "selhts.out" through TextField(80) -> "selhts.out" and 70 blanks
[[nodiscard]] TEXTRECORD_API int fixed_read_item(std::span<char> text);

// Gives a number the value of the next IntField (an integer) or FixedField
// (a real): the field's characters with every blank taken out, read by
// the profile's free-form number rules (repeat counts, logical values and
// quoted texts are no numbers in a field). A field without a decimal
// point takes the FixedField's decimals as implied decimals; a field of
// blanks, or past the end of the line, is 0. Returns 0; 59 for a field
// that is no numeric token, 64 for one the number rules refuse or out of
// the target's range (the line before the diagnostic names the line and
// the field), 61 when the next field is of another kind.
//   "  12  1234" through IntField(4), Skip(1), FixedField(6,2) -> 12, 12.34
//   " 12.5 " through FixedField(6,2) -> 12.5; "- 1 2" through IntField(5) -> -12
[[nodiscard]] TEXTRECORD_API int fixed_read_item(std::int32_t& target);
[[nodiscard]] TEXTRECORD_API int fixed_read_item(float& target);
[[nodiscard]] TEXTRECORD_API int fixed_read_item(double& target);

// Ends the read request; the rest of the line is not read. Returns 0 or
// the request's failure.
[[nodiscard]] TEXTRECORD_API int end_fixed_read();

}  // namespace textrecord
