// Units: the numbers through which a program names its files and the
// console. The library keeps one unit record per unit in use, connects
// files by name, closes them, ends the run and prints the run-time
// diagnostics on standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "textrecord/profile.hpp"

namespace textrecord {

using UnitNumber = std::int32_t;

enum class Severity { info, warning, error, severe };

// Options of one connection. Keyword values compare without regard to
// letter case, trailing blanks removed.
struct Connection {
    std::string_view status = "unknown";     // old, new, scratch, unknown, replace
    std::string_view access = "sequential";  // sequential, direct, append, keyed
    std::string_view blank = "null";         // null, zero
    // With a status variable a failure is returned, not diagnosed.
    bool status_variable = false;
};

// Options of one read or write request.
struct RequestOptions {
    // End of file returns -1 to the caller instead of diagnostic 24.
    bool end_of_file_branch = false;
    // A failure returns its diagnostic number instead of ending the run.
    bool status_variable = false;

    friend constexpr bool operator==(const RequestOptions&, const RequestOptions&) = default;
};

// Starts a run: takes the program's profile and starts the thread that
// answers a console interrupt. Call first thing in main.
void start_run(const Profile& profile);
// Takes a profile without the interrupt thread (tests, fuzzers, benchmarks).
void use_profile(const Profile& profile) noexcept;
const Profile& active_profile() noexcept;

// Connects `unit` to the named file: blanks around the name are dropped,
// the name is resolved against the current directory. Returns 0, or with
// a status variable the diagnostic number of the failure (the unit then
// stays unconnected); without one every failure ends the run.
//   connect_unit(12, "oneline.dat", {.status = "unknown", .access = "append"}) -> 0
int connect_unit(UnitNumber unit, std::string_view file_name, Connection options = {});

// Closes the unit's file and keeps it. A unit that is not connected: nothing.
void disconnect_unit(UnitNumber unit);

// The end-of-run closing: every connected unit is disconnected.
void close_all_units();

// Stops the run without a stop code: prints nothing, closes all units,
// exit status 0.
[[noreturn]] void stop_run();

// Ends the run after a failure that the program found itself (it has
// printed its own message): closes all units as a severe diagnostic does,
// a replacement in progress thrown away, and exits with `status`.
[[noreturn]] void abandon_run(std::uint32_t status);

// Whether the unit's file ended in a line without a line terminator that
// the profile does not deliver, and that held more than blanks: what stood
// there was never read.
bool held_back_last_line(UnitNumber unit) noexcept;

// Prints the diagnostic line on standard error:
//   textrec: severe (29): file not found, unit 10, file /data/selhts.out
// For severity severe it then closes all units and ends the process with
// status 3221225472 + number.
void issue_diagnostic(int number, Severity severity, UnitNumber unit, std::string_view file_name);

// The message text of a diagnostic, with its %d and %s placeholders.
std::string_view diagnostic_text(int number) noexcept;

// Closes all units when the main routine returns: put one in main.
class Run {
  public:
    explicit Run(const Profile& profile) { start_run(profile); }
    ~Run() { close_all_units(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

}  // namespace textrecord
