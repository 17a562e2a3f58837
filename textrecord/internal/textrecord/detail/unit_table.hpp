// Inside the library: the unit records, the lock that guards them, and the
// steps that the table, line delivery, replacement, diagnostics and the
// run's end share. Not part of the library's interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textrecord/detail/unit_io.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/units.hpp"

namespace textrecord::detail {

struct Unit {
    UnitNumber number = 0;
    // Read without the table by a request that comes back to its unit
    // (begin_free_read); an event that ends the run clears it meanwhile.
    std::atomic<bool> connected = false;
    std::string file_name;  // full path, or the console name
    // The name as the program gave it, blanks around it dropped ("console
    // input" for the console): what the user calls the file.
    std::string given_name;
    Handle handle = -1;
    bool console = false;  // a console stream: never closed by the library
    bool read_only = false;
    int write_refusal = 0;  // why writing was refused, for a read-only unit
    bool regular = true;    // a plain file (not a pipe or a device)
    bool created = false;   // the connection made the file: it did not exist
    // The file as the connection found it, right after it was opened and
    // locked; not known when the name no longer stood for the opened file.
    std::optional<FileStamp> stamp;

    // A file connected with status replace: the new lines go to a temporary
    // file in the directory of the opened file, which takes the file's place
    // when the unit is closed at the normal end of the run and is removed
    // when the run fails, so the file on disk is always either its old or
    // its complete new self. The directory is held for the whole time, and
    // both names are relative to it.
    Handle original = -1;               // the replaced file, held open and locked
    Directory directory;                // the directory that holds it
    std::string replace_target;         // its name in that directory
    std::string temp_path;              // the temporary file's name there; empty: none
    std::uint64_t replaced_device = 0;  // which file the replaced one is
    std::uint64_t replaced_file_id = 0;
    std::string scratch_path;  // status scratch: removed at disconnection

    // Why the program's last connect_unit of this unit failed, when it gave
    // a status variable and the unit was connected by default since: the
    // line said before any failure of that default connection, e.g.
    // "std.dat: held by another program", and the failure itself.
    std::string refused_reason;
    Diagnostic refused_diagnostic = Diagnostic::open_failure;
    std::string refused_file_name;
    int refused_error = 0;  // the platform's error code, when it gave one

    // Output: the file position of the next line, for taking back a line
    // that the system wrote only in part.
    std::int64_t position = 0;
    bool written = false;  // a line went to the file since it was connected
    std::string built;     // scratch buffer for the request that builds a line
    std::string wire;      // the line with its terminator, as handed to the system

    // Input: the lines of the file or console, and what is known of them.
    // Only the thread that runs the requests touches them: a connection
    // starts them afresh, and closing the unit leaves them be, so a request
    // may split a whole line off them without holding the table.
    LineBuffer lines;
    // The bytes taken from the file so far, for a program's own progress.
    std::int64_t bytes_read = 0;

    // The thread whose requests are in progress on the unit (null: none),
    // and how many of them there are; only that thread counts them.
    std::atomic<const void*> holder = nullptr;
    int holds = 0;
};

// Makes a call that may wait long with the table released, and takes the
// table back afterwards (for ever, when an event ended the run meanwhile).
template <class Call>
auto outside_table(Call call) {
    const int held = std::exchange(table_depth, 0);
    if (held > 0) table_mutex().unlock();
    auto result = call();
    if (held > 0) table_mutex().lock();
    table_depth = held;
    return result;
}

std::vector<std::unique_ptr<Unit>>& units();

Unit* find_unit(UnitNumber number) noexcept;

enum class Ending { normal, abandoned };

// Closes one unit; at the normal end a failure to keep what was written
// is diagnostic 38.
void close_unit(Unit& unit, Ending ending);
// Closes every unit, the table held.
void close_all(Ending ending);

// The run's one ending (run.cpp): the program claims it before it ends the
// run itself; when a console event came first, the caller waits while the
// event's thread ends the process.
void program_ends();
// Whether a console event has ended the run, or is about to: one has
// arrived that the event thread has not taken yet.
bool event_is_ending_the_run();
[[noreturn]] void wait_for_the_end();
[[noreturn]] void end_process(std::uint32_t status);

// The diagnostic that a refusal to open stands for, and whether the
// platform's line goes before it.
struct OpenFailure {
    Diagnostic diagnostic;
    bool platform_line;
};
OpenFailure open_failure_of(Refusal refusal) noexcept;

// Reports a failed connection: the unit stays unconnected, and the failure
// goes the one way every failure goes (fail, unit_io.hpp).
int connection_failed(Unit& unit, Diagnostic diagnostic, bool status_variable, int platform_error,
                      std::string_view cause = {});

// What finish_replacement returns when the name no longer stands for the
// file that was read: the rewrite is refused, the file left as it was.
inline constexpr int changed_during_run = -1;

// Replacement (replacement.cpp). Starts the replacement of the existing
// file held open and locked as unit.original; 0 or the failure's number.
int start_replacement(Unit& unit, const std::string& open_name, bool status_variable);
// Puts the new content in the old file's place at the normal end, or
// throws it away; returns the platform's error code of a failure, or
// changed_during_run.
int finish_replacement(Unit& unit, Ending ending);
// Gives up a connection that failed half-way: nothing of it stays on disk.
void undo_connection(Unit& unit) noexcept;

}  // namespace textrecord::detail
