// Free-form reading: values for integer and real targets taken from the
// tokens of a unit's records. Tokens are separated by blanks, tabs, commas
// and line ends; one request may run over several records, and the part of
// its last record that it did not use is skipped.
//
// A request is a begin call, one item call per target and an end call:
//   begin_free_read(10, {.end_of_file_branch = true});
//   free_read_item(stamp); free_read_item(i); ... free_read_item(direction);
//   end_free_read();
// Each thread makes one request of a kind at a time (threads: units.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "textrecord/export.hpp"
#include "textrecord/profile.hpp"
#include "textrecord/units.hpp"

namespace textrecord {

// Begins a free-form read on `unit` (connecting it by default when the
// program has not) and takes the unit's next record: a request never reads
// what an earlier request left on its last line. Returns 0; -1 when the unit
// has no further record and the options carry an end-of-file branch or a
// status variable; with a status variable, the number of any other failure.
// Otherwise a failure prints its diagnostic (24 at the end of the file) and
// ends the run.
[[nodiscard]] TEXTRECORD_API int begin_free_read(UnitNumber unit, RequestOptions options = {});

// Gives the next target of the request its value, or leaves it unchanged for
// a null value or after a slash. Returns as begin_free_read does; a failure
// (59 syntax, 64 conversion, 24 end of file) leaves this target and later
// ones unchanged, earlier targets keep their new values.
//   record "3*2.5": int n; float a, b -> n == 2, a == 2.5f, b == 2.5f
[[nodiscard]] TEXTRECORD_API int free_read_item(std::int32_t& target);
[[nodiscard]] TEXTRECORD_API int free_read_item(float& target);
// A double target takes the double the number rules build, without the
// rounding to single precision: "0.1" gives the double nearest 0.1, and
// "1.0D+300" is no failure. Below 10^-92 the digits are scaled by 10^-46 a
// step at a time, the last step as for a single.
//   record "1.0D+03 0.1" -> 1000.0, 0.1000000000000000055511151231257827
[[nodiscard]] TEXTRECORD_API int free_read_item(double& target);

// Ends the request: the rest of its current record is skipped and a repeat
// count left over is dropped. The next request on the unit starts on the
// following line.
TEXTRECORD_API void end_free_read();

// A target of a free-form read of text in memory.
using FreeTarget = std::variant<std::int32_t*, float*>;

// Reads `text` into the targets in free form under `profile`'s token
// rules, as one request would read them from a unit whose lines are the
// text's: null values and a slash leave targets unchanged, what follows
// the last value used is skipped. For an answer given as text rather
// than typed at a prompt, such as a program's option; a text that does
// not end in a line feed ends in a last line without its line end, which
// the profile delivers or not. Returns 0, or the
// number of the diagnostic the request would raise (24 when the text ends
// before the last target has a value); nothing is printed.
//   "12,34" into two integers -> 0, 12 and 34; "1x" -> 59
TEXTRECORD_API int free_read_text(std::string_view text, const Profile& profile,
                                  std::span<const FreeTarget> targets);

}  // namespace textrecord
