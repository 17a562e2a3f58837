// The per-program setting of the library: the six behaviours in which
// flipstd and cellseries differ. Each program passes its profile to
// start_run; everything else in the library is the same for both.
#pragma once

#include <string_view>

namespace textrecord {

// How a FixedField value lying exactly halfway between two results rounds.
enum class Halfway { away_from_zero, to_even };

// The six behaviours of one program, each set apart.
struct Profile {
    // Free-form numeric tokens: strict checks on signs and exponent letters.
    bool strict_numeric_tokens = false;
    // A real token with a minus sign and only zero digits reads as -0.0.
    bool negative_zero = false;
    // How a FixedField value exactly halfway between two results rounds.
    Halfway halfway = Halfway::away_from_zero;
    // An input file's last line without a line feed is delivered as a line.
    bool deliver_unterminated_last_line = false;
    // Event name for closing the console window in diagnostic 200.
    std::string_view window_close_event = "menu-CLOSE";
    // The system's log-off and shut-down end the run like an interrupt.
    bool session_end_is_interrupt = true;

    friend constexpr bool operator==(const Profile&, const Profile&) = default;
};

// flipstd's profile.
inline constexpr Profile flipstd_profile{
    .strict_numeric_tokens = false,
    .negative_zero = false,
    .halfway = Halfway::away_from_zero,
    .deliver_unterminated_last_line = false,
    .window_close_event = "menu-CLOSE",
    .session_end_is_interrupt = true,
};

// cellseries' profile: the one for a new program (README).
inline constexpr Profile cellseries_profile{
    .strict_numeric_tokens = true,
    .negative_zero = true,
    .halfway = Halfway::to_even,
    .deliver_unterminated_last_line = true,
    .window_close_event = "window-CLOSE",
    .session_end_is_interrupt = false,
};

}  // namespace textrecord
