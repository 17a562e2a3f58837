// Units: the numbers through which a program names its files and the
// console. The library keeps one unit record per unit in use, connects
// files by name and closes them, and starts the run; the run-time
// diagnostics and the calls that end the run come with it from
// diagnostics.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "textrecord/diagnostics.hpp"
#include "textrecord/export.hpp"
#include "textrecord/profile.hpp"

namespace textrecord {

// Threads. Each thread has its own request in progress of each kind
// (free-form read, fixed-field read, fixed-field write, list-style
// write), so several threads may make requests at once, each on units of
// its own. A unit is held by the thread whose request is in progress on
// it, from the begin call until the request is over (its end call, a -1,
// or a failure returned to a status variable); a thread's free-form reads
// keep their unit between them as well, so that a record loop takes it
// once, until a read of the thread meets the end of the file or fails,
// goes to another unit, or the thread disconnects the unit or ends. A
// begin call, connect_unit or disconnect_unit of another thread on a held
// unit is diagnostic 40, "unit in use by another thread" (returned to a
// status variable, or the end of the run). Otherwise a unit may pass from
// one thread to another, the console units too. The profile is one for the process,
// taken before the threads start; a severe diagnostic on any thread ends
// the whole run, and last_failure() is each thread's own. Reader objects
// (record_reader.hpp) share nothing with units or with each other.
//   thread 1: begin_free_read(10, ...) ... end_free_read();   fine, on unit 10
//   thread 2: begin_free_read(11, ...) ... end_free_read();   fine, on unit 11
//   thread 2: begin_free_read(10, {.status_variable = true}) while thread 1
//             is inside its request on 10 -> 40

// Which file a connection holds and how it stood: the same file with the
// same size and time of its last write gives the same stamp.
struct FileStamp {
    std::uint64_t device = 0;   // the device that holds the file
    std::uint64_t file_id = 0;  // the file on that device
    std::int64_t size = 0;      // bytes
    std::int64_t modified = 0;  // its last write, in nanoseconds

    friend constexpr bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Options of one connection. Keyword values compare without regard to
// letter case, trailing blanks removed.
struct Connection {
    std::string_view status = "unknown";     // old, new, scratch, unknown, replace
    std::string_view access = "sequential";  // sequential, direct, append, keyed
    std::string_view blank = "null";         // null, zero
    // With a status variable a failure is returned, not diagnosed.
    bool status_variable = false;
    // The file is to be replaced later in the run: a pipe or a device under
    // the name is refused at once (38, "not a regular file").
    bool regular_only = false;
    // Only the file with this stamp may be connected (unit_file_stamp of an
    // earlier connection): a name that stands for any other file by now is
    // refused at once (38, "<name> changed during the run"), before a
    // replacement makes anything.
    std::optional<FileStamp> must_be{};
};

// Options of one read or write request.
struct RequestOptions {
    // End of file returns -1 to the caller instead of diagnostic 24.
    bool end_of_file_branch = false;
    // A failure returns its diagnostic number instead of ending the run.
    bool status_variable = false;

    friend constexpr bool operator==(const RequestOptions&, const RequestOptions&) = default;
};

// Starts a run: holds the console events back, opens a closed standard
// stream on the null device (a line meant for a closed standard output or
// error still fails, diagnostic 38), takes the program's profile and
// starts the thread that answers the console's events. Call first thing in
// main, before any file is opened. Without memory for that thread the run
// ends with diagnostic 41.
//
// Exactly one thing ends a run: the program (its normal end, a severe
// diagnostic, abandon_run) or a console event, whichever comes first. An
// event after the program has begun its end is dropped; a program that
// reaches its end after an event waits while the event ends the process.
TEXTRECORD_API void start_run(const Profile& profile);
// Takes `profile` for the requests that follow, and does nothing else:
// no console event is held back or answered, no closed standard stream is
// opened on the null device, no thread starts, and an end that an earlier
// run in the process claimed stays claimed. For requests made outside a
// run: tests and benchmarks of the requests in process, fuzzers, a host
// program that answers console events itself. A failure still ends the
// process with its diagnostic, as in a run. A program of its own calls
// start_run (or Run) instead. Call it while no other thread makes a
// request or answers an event: the profile is read without a lock. A unit
// takes what the profile says of a last line without a line feed when it
// is connected, and keeps it until it is connected again.
TEXTRECORD_API void use_profile(const Profile& profile) noexcept;
// The profile last taken by start_run or use_profile; flipstd's before any.
TEXTRECORD_API const Profile& active_profile() noexcept;

// Connects `unit` to the named file: blanks around the name are dropped,
// the name is resolved against the current directory. Returns 0, or with
// a status variable the diagnostic number of the failure (the unit then
// stays unconnected); without one every failure ends the run.
//   connect_unit(12, "series.dat", {.status = "unknown", .access = "append"}) -> 0
[[nodiscard]] TEXTRECORD_API int connect_unit(UnitNumber unit, std::string_view file_name,
                                              Connection options = {});

// The calling thread's last failure returned to a status variable: of a
// request (free-form or fixed-field read, fixed-field write) or a
// connection, with its place for a read (line and column of the token,
// the token, the words of the line a diagnostic would have had before
// it). Nothing before the thread's first such failure; a later success
// leaves it as it was. Each thread sees only its own.
//   begin_free_read(10, {.status_variable = true}) on "1 O.5", two reals:
//   free_read_item(b) -> 59; last_failure()->line == 1, ->token == "O.5"
TEXTRECORD_API std::optional<Failure> last_failure();

// Closes the unit's file and keeps it. A unit that is not connected: nothing.
TEXTRECORD_API void disconnect_unit(UnitNumber unit);

// The end-of-run closing: every connected unit is disconnected; a file
// connected with status replace takes its new content here. From here on
// a console event no longer ends the run.
TEXTRECORD_API void close_all_units();

// How far a unit's reading has come.
struct UnitReading {
    std::int64_t lines = 0;  // the lines delivered: the number of the last one
    std::int64_t bytes = 0;  // the bytes taken from its file

    friend constexpr bool operator==(const UnitReading&, const UnitReading&) = default;
};
// How far the reading of `unit` has come, for a program's own progress
// line; zero for an unconnected unit. The bytes are those taken from the
// file in whole input blocks, so they run ahead of the lines delivered.
TEXTRECORD_API UnitReading unit_reading(UnitNumber unit) noexcept;

// Whether standard error is a terminal a person watches, where a progress
// line may be redrawn in place.
TEXTRECORD_API bool standard_error_is_terminal() noexcept;

// Who ends a run before its normal end.
enum class EarlyEnd {
    program,  // a severe diagnostic or abandon_run, on the program's thread
    event,    // a console event, on the thread that answers the events
};
// A program that writes files of its own, not through units, learns here
// that its run ends early, before the units are closed and the process
// ends: its chance to throw away or finish what it wrote. Called at most
// once per run, on the thread that ends the run; it makes no request.
using EarlyEndHook = void (*)(EarlyEnd how);
// Sets the one EarlyEndHook of the run (null: none), replacing any before.
TEXTRECORD_API void set_early_end_hook(EarlyEndHook hook) noexcept;

// Whether the unit's file ended in a line without a line terminator that
// the profile does not deliver, and that held a value before any slash:
// what stood there was never read.
TEXTRECORD_API bool held_back_last_line(UnitNumber unit) noexcept;

// Whether the unit's file holds, past the records read so far, a further
// line with a value before any slash (blank lines, and lines of commas or
// null repeats alone, do not count), also a last line without a line end
// that the profile held back. It reads the lines it looks at, so the unit
// is for disconnecting afterwards. False for an unconnected unit, at the
// end of the file, and when a read fails: no further record was seen.
//   after 10000 records of a file of 10001: true; of 10000 and blank lines: false
TEXTRECORD_API bool holds_another_record(UnitNumber unit);

// The stamp of the file the unit holds, taken when it was connected (for a
// file being replaced: of the file it replaces). Nothing for a console, an
// unconnected unit, or a file whose name stood for another file by the
// time it was locked.
TEXTRECORD_API std::optional<FileStamp> unit_file_stamp(UnitNumber unit);

// Writes `text` on standard output as it stands, no line end added and no
// unit or request involved: a program's own answers (help, version)
// before its run starts. True when all of it was written.
TEXTRECORD_API bool write_standard_output(std::string_view text) noexcept;
// The same on standard error: a program's own refusal of its arguments.
TEXTRECORD_API bool write_standard_error(std::string_view text) noexcept;

// Starts the run, and closes it when the main routine returns: every unit
// is closed as at a normal end (a replacement takes its place, a failure
// there ends the run with its diagnostic), and then the status main
// returns stands, 0 or not. The library's own state is never destroyed,
// so the process may exit while the event thread still waits. A program
// that has failed and must not leave a replacement in place ends through
// abandon_run instead.
//   int main() { Run run(profile); ...; return 3; } -> exit status 3
class Run {
  public:
    // start_run(profile).
    explicit Run(const Profile& profile) { start_run(profile); }
    ~Run() { close_all_units(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

}  // namespace textrecord
