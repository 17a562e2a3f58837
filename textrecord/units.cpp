// The unit table and connections: unit records, connecting files by name
// or by default, disconnecting and closing them.
#include "textrecord/units.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "textrecord/detail/diagnostic_lines.hpp"
#include "textrecord/detail/unit_table.hpp"

namespace textrecord {

namespace detail {

// The table and its lock are never destroyed: a program whose main returns
// through Run exits while the event thread still waits, and the process's
// exit must not pull them from under a thread that may yet take them.
std::timed_mutex& table_mutex() {
    static std::timed_mutex& lock = *new std::timed_mutex;
    return lock;
}

thread_local int table_depth = 0;

std::vector<std::unique_ptr<Unit>>& units() {
    static std::vector<std::unique_ptr<Unit>>& records = *new std::vector<std::unique_ptr<Unit>>;
    return records;
}

Unit* find_unit(UnitNumber number) noexcept {
    for (auto& unit : units()) {
        if (unit->number == number) return unit.get();
    }
    return nullptr;
}

OpenFailure open_failure_of(Refusal refusal) noexcept {
    switch (refusal) {
        case Refusal::not_found:
            return {Diagnostic::file_not_found, false};
        case Refusal::denied:
        case Refusal::write_protected:
            return {Diagnostic::permission_denied, false};
        case Refusal::no_device:
            return {Diagnostic::no_device, false};
        case Refusal::bad_name:
            return {Diagnostic::bad_file_name, false};
        case Refusal::too_many_open:
            return {Diagnostic::open_failure, false};
        case Refusal::exists:
            return {Diagnostic::file_exists, false};
        case Refusal::no_memory:
            return {Diagnostic::no_memory, false};
        case Refusal::none:
        case Refusal::no_space:
        case Refusal::other:
            break;
    }
    return {Diagnostic::open_failure, true};
}

}  // namespace detail

using namespace detail;

namespace {

constexpr std::size_t name_limit = 256;

Unit& unit_record(UnitNumber number) {
    if (Unit* unit = find_unit(number)) return *unit;
    units().push_back(std::make_unique<Unit>());
    units().back()->number = number;
    return *units().back();
}

bool same_keyword(std::string_view given, std::string_view keyword) noexcept {
    while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
    if (given.size() != keyword.size()) return false;
    for (std::size_t k = 0; k < given.size(); ++k) {
        char c = given[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != keyword[k]) return false;
    }
    return true;
}

bool one_of(std::string_view given, std::initializer_list<std::string_view> keywords) noexcept {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view keyword) { return same_keyword(given, keyword); });
}

std::string full_path(std::string_view name) {
    return platform().names.full_path(std::string(name));
}

// The name a diagnostic shows for a connected file: its full path, or the
// name as given where that would not fit.
std::string shown_path(std::string_view name) {
    std::string resolved = full_path(name);
    return name.empty() || resolved.size() > name_limit ? std::string(name) : resolved;
}

bool may_not_write(Refusal refusal) noexcept {
    return refusal == Refusal::denied || refusal == Refusal::write_protected;
}

int open_failed(Unit& unit, bool status_variable, int error) {
    const OpenFailure failure = open_failure_of(platform().process.refusal_of(error));
    const int status = connection_failed(unit, failure.diagnostic, status_variable,
                                         failure.platform_line ? error : 0);
    unit.refused_error = error;
    return status;
}

// The opened file's stamp, when the name still stands for that file: a
// file replaced by another run between the open and the lock has none.
std::optional<FileStamp> stamp_of(Handle handle, const std::string& name) {
    const Result<FileInfo> held = platform().files.info(handle);
    if (held.error != 0) return std::nullopt;
    const Result<FileInfo> named = platform().names.info(name);
    if (named.error != 0 || held.value.device != named.value.device ||
        held.value.file_id != named.value.file_id) {
        return std::nullopt;
    }
    return FileStamp{.device = held.value.device,
                     .file_id = held.value.file_id,
                     .size = held.value.size,
                     .modified = held.value.modified};
}

// Status scratch: a file of the run's own, made in the directory a file
// named "scratch" would be in, and removed when the unit is closed.
int connect_scratch(Unit& unit, bool status_variable) {
    Result<Handle> made =
        platform().names.make_temp_beside(full_path("scratch"), unit.scratch_path);
    unit.file_name = unit.scratch_path;
    if (made.error != 0) return open_failed(unit, status_variable, made.error);
    unit.handle = made.value;
    unit.connected = true;
    return 0;
}

// One connection on its way: the name it opens, what its status and
// access ask for, and the file as far as it is open yet.
struct Opening {
    std::string name;
    const Connection& options;
    bool old = false;
    bool fresh = false;
    bool replace = false;
    bool append = false;
    bool special = false;  // the name stands for a pipe or a device
    Result<Handle> opened{};
    bool existed = false;   // the file was there before this connection
    bool creating = false;  // it was missing and this connection makes it
};

Opening opening_of(std::string_view name, const Connection& options) {
    return {.name = std::string(name),
            .options = options,
            .old = same_keyword(options.status, "old"),
            .fresh = same_keyword(options.status, "new"),
            .replace = same_keyword(options.status, "replace"),
            .append = same_keyword(options.access, "append")};
}

// Opening a pipe for reading waits for its writer: not with the table.
Result<Handle> open_named(const std::string& name, OpenFlags flags) {
    return outside_table([&] { return platform().names.open(name, flags); });
}

// What the name stands for before anything is opened: a pipe or a device
// is refused here where the connection could only misuse it.
int classify_name(Unit& unit, Opening& opening) {
    const Result<FileInfo> named = platform().names.info(opening.name);
    opening.special = named.error == 0 && !named.value.regular && !named.value.is_directory;
    if (!opening.special) return 0;
    const bool status_variable = opening.options.status_variable;
    // A file that is to be replaced later can never be a pipe or a device:
    // refused before the open, which for a pipe would wait for a writer and
    // then take its data for nothing.
    if (opening.options.regular_only) {
        return connection_failed(unit, Diagnostic::write_error, status_variable, 0,
                                 "not a regular file");
    }
    // Lines appended to a pipe or a device are gone: nothing keeps them
    // to be read again, so a file of records is never one of these.
    if (opening.append) {
        return connection_failed(unit, Diagnostic::open_failure, status_variable, 0,
                                 shown_text(unit.given_name) + " is " +
                                     (named.value.pipe          ? "a pipe (FIFO)"
                                      : named.value.device_file ? "a device"
                                                                : "not a plain file") +
                                     ", not a file that lines can be added to");
    }
    return 0;
}

// A missing file is made here only when no other program made it in the
// meantime: a failed run removes what it made, and nothing else.
void make_missing_file(Unit& unit, Opening& opening) {
    opening.opened = open_named(opening.name, {.write = true, .create = true, .exclusive = true});
    unit.created = opening.opened.error == 0;
    // Another program made it in the meantime: from here on it is a
    // file that exists, which a replacement must not write over in place.
    if (!opening.fresh && !unit.created &&
        platform().process.refusal_of(opening.opened.error) == Refusal::exists) {
        opening.opened = open_named(opening.name, {.write = true, .create = false});
        opening.existed = opening.opened.error == 0;
    }
}

// Opens the file as its status asks: one that is there, made when it is
// missing and need not be there, refused when it is there and must not be.
int open_by_status(Unit& unit, Opening& opening) {
    // A pipe or a device that is only read is opened for reading alone. A
    // pipe opened for writing as well would stand in for its writer, and
    // letting go of that handle throws away whatever a quick writer has
    // already put in the pipe and gone.
    const bool read_special = !opening.append && !opening.replace && opening.special;
    opening.opened = open_named(opening.name, {.write = !read_special, .create = false});
    if (read_special && opening.opened.error == 0) unit.read_only = true;
    opening.existed = opening.opened.error == 0;
    opening.creating = !opening.existed &&
                       platform().process.refusal_of(opening.opened.error) == Refusal::not_found &&
                       !opening.old;
    if (opening.creating) {
        make_missing_file(unit, opening);
    } else if (opening.existed && opening.fresh) {
        platform().files.close(opening.opened.value);
        return connection_failed(unit, Diagnostic::file_exists, opening.options.status_variable, 0);
    }
    return 0;
}

// Whether the file is there but may not be written. One that could not be
// made was refused for lack of rights, and there is nothing to read.
bool rights_missing(const Opening& opening) {
    return opening.opened.error != 0 && !opening.creating &&
           may_not_write(platform().process.refusal_of(opening.opened.error));
}

// A file that is there but may not be written is read, and the unit keeps
// why writing was refused. Where reading is refused for lack of rights as
// well, the refusal to write is the one reported.
void fall_back_to_reading(Unit& unit, Opening& opening) {
    const int refusal = opening.opened.error;
    opening.opened = open_named(opening.name, {.write = false});
    if (opening.opened.error == 0) {
        unit.read_only = true;
        unit.write_refusal = refusal;
    } else if (may_not_write(platform().process.refusal_of(opening.opened.error))) {
        opening.opened.error = refusal;
    }
}

// A pipe or a device: replacing it would put a plain file in its place,
// and a reader that holds a pipe's write end never sees its end. Such a
// file is read, or appended to, and nothing else.
int limit_pipe_or_device(Unit& unit, Opening& opening) {
    const Result<FileInfo> info = platform().files.info(opening.opened.value);
    unit.regular = info.error != 0 || info.value.regular;
    if (unit.regular) return 0;
    const bool status_variable = opening.options.status_variable;
    if (opening.replace) {
        platform().files.close(opening.opened.value);
        return connection_failed(unit, Diagnostic::write_error, status_variable, 0,
                                 "not a regular file");
    }
    if (!opening.append && !unit.read_only) {
        platform().files.close(opening.opened.value);
        opening.opened = open_named(opening.name, {.write = false});
        if (opening.opened.error != 0) {
            return open_failed(unit, status_variable, opening.opened.error);
        }
        unit.read_only = true;
    }
    return 0;
}

// Other runs may read a connected file but not write it. The stamp is of
// the file as the lock found it, and a connection that must find a known
// file refuses any other.
int lock_and_stamp(Unit& unit, const Opening& opening) {
    const Handle handle = opening.opened.value;
    const bool status_variable = opening.options.status_variable;
    if (int error = platform().files.lock(handle, !unit.read_only); error != 0) {
        platform().files.close(handle);
        const int status =
            connection_failed(unit, Diagnostic::open_failure, status_variable, error);
        unit.refused_reason = "held by another program";
        return status;
    }
    unit.stamp = stamp_of(handle, opening.name);
    if (opening.options.must_be && unit.stamp != opening.options.must_be) {
        platform().files.close(handle);
        return connection_failed(unit, Diagnostic::write_error, status_variable, 0,
                                 shown_text(unit.given_name) + " changed during the run");
    }
    return 0;
}

// Hands the connected file over: a file that is there and is to be
// replaced to its replacement, any other to the unit itself, at its end
// when lines are appended.
int hand_over(Unit& unit, const Opening& opening) {
    const Handle handle = opening.opened.value;
    const bool status_variable = opening.options.status_variable;
    if (opening.replace) {
        if (unit.read_only) {
            platform().files.close(handle);
            unit.connected = false;
            // The refusal that made the unit read-only says why.
            return connection_failed(unit, Diagnostic::write_error, status_variable,
                                     unit.write_refusal);
        }
        if (opening.existed) {
            unit.original = handle;
            return start_replacement(unit, opening.name, status_variable);
        }
    }
    unit.handle = handle;
    if (opening.append) {
        Result<std::int64_t> at = platform().files.seek_end(handle);
        if (at.error != 0) {
            undo_connection(unit);
            return connection_failed(unit, Diagnostic::open_failure, status_variable, at.error);
        }
        unit.position = at.value;
    }
    return 0;
}

// Connects the unit to the named file as its keywords ask: 0, or the
// failure's number. Each step gives 0 to go on.
int open_connection(Unit& unit, std::string_view name, const Connection& options) {
    if (same_keyword(options.status, "scratch")) {
        return connect_scratch(unit, options.status_variable);
    }
    Opening opening = opening_of(name, options);
    if (int status = classify_name(unit, opening); status != 0) return status;
    if (int status = open_by_status(unit, opening); status != 0) return status;
    if (rights_missing(opening)) fall_back_to_reading(unit, opening);
    if (opening.opened.error != 0) {
        return open_failed(unit, options.status_variable, opening.opened.error);
    }
    if (int status = limit_pipe_or_device(unit, opening); status != 0) return status;
    if (int status = lock_and_stamp(unit, opening); status != 0) return status;
    unit.connected = true;
    return hand_over(unit, opening);
}

void reset_streams(Unit& unit) noexcept {
    unit.read_only = false;
    unit.write_refusal = 0;
    unit.console = false;
    unit.regular = true;
    unit.stamp.reset();
    unit.position = 0;
    unit.written = false;
    unit.created = false;
    unit.temp_path.clear();
    unit.replace_target.clear();
    unit.scratch_path.clear();
}

}  // namespace

namespace detail {

// The file a failing run made and wrote nothing to, when its entry still
// stands for it and nobody else has written to it either: what to remove,
// so that a failed run leaves nothing behind, found in the directory that
// holds it (held until the removal) and by its name there. Through a link
// the made file is the link's target: that goes, the link stays as it was
// before the run. Nothing to remove when it is to be kept.
struct MadeFile {
    Directory directory;
    std::string base;
    bool remove = false;
};

static MadeFile made_and_still_empty(const Unit& unit) {
    MadeFile made;
    if (!unit.created || unit.written || !unit.regular || unit.console || unit.handle < 0) {
        return made;
    }
    const Result<FileInfo> held = platform().files.info(unit.handle);
    if (held.error != 0 || held.value.size != 0) return made;
    const Result<Directory> directory =
        platform().names.hold_directory_of(unit.handle, unit.given_name, made.base);
    if (directory.error != 0) return made;
    made.directory = directory.value;
    const Result<FileInfo> entry = platform().names.info_in(made.directory, made.base);
    made.remove = entry.error == 0 && entry.value.device == held.value.device &&
                  entry.value.file_id == held.value.file_id;
    return made;
}

// Closes one unit. At the normal end a replacement takes the old file's
// place (replacement.cpp); lines written to a file are flushed to disk
// before the run reports them done. When the run is failing, a replacement
// is thrown away.
void close_unit(Unit& unit, Ending ending) {
    if (!unit.connected) return;
    unit.connected = false;
    int error = 0;
    if (!unit.temp_path.empty()) {
        error = finish_replacement(unit, ending);
    } else {
        // Every line went to the file when its request ended; closing adds
        // nothing to it.
        if (ending == Ending::normal && unit.written && unit.regular && !unit.console) {
            error = outside_table([&] { return platform().files.sync(unit.handle); });
        }
        const MadeFile made = ending == Ending::abandoned ? made_and_still_empty(unit) : MadeFile{};
        if (!unit.console && unit.handle >= 0) platform().files.close(unit.handle);
        unit.handle = -1;
        // Removed once closed: a file held open cannot be removed everywhere.
        if (made.remove) platform().names.remove_in(made.directory, made.base);
        if (made.directory.handle >= 0 || !made.directory.path.empty()) {
            platform().names.let_go(made.directory);
        }
    }
    if (!unit.scratch_path.empty()) platform().names.remove(unit.scratch_path);
    reset_streams(unit);
    // The unit keeps its number and file name for the diagnostic.
    if (error == changed_during_run && ending == Ending::normal) {
        fail(unit, Diagnostic::write_error, false, 0,
             shown_text(unit.given_name) + " changed during the run");
    }
    if (error != 0 && ending == Ending::normal) fail(unit, Diagnostic::write_error, false, error);
}

void close_all(Ending ending) {
    Guard guard;
    for (auto& unit : units()) close_unit(*unit, ending);
}

}  // namespace detail

namespace {

// Default connection of a unit the program never connected.
int connect_by_default(Unit& unit, detail::Use use, bool status_variable) {
    ProcessConsole& system = platform().process;
    reset_streams(unit);
    unit.lines.restart(active_profile().deliver_unterminated_last_line);
    auto console = [&](Handle handle, std::string_view name) {
        unit.handle = handle;
        unit.console = true;
        unit.file_name = name;
        unit.connected = true;
        return 0;
    };
    switch (unit.number) {
        case -4:
        case 5:
            unit.given_name = "console input";
            return console(system.standard_input(), "CONIN$");
        case -1:
        case 6:
            return console(system.standard_output(), "CONOUT$");
        case 0:
            return console(system.standard_error(), "CONOUT$");
        default:
            break;
    }
    std::string name = "dflt." + std::to_string(unit.number);
    unit.given_name = name;
    Connection options{.status = use == detail::Use::read ? "old" : "unknown",
                       .status_variable = status_variable};
    unit.file_name = shown_path(name);
    return open_connection(unit, name, options);
}

void forget_refusal(Unit& unit) noexcept {
    unit.refused_reason.clear();
    unit.refused_file_name.clear();
    unit.refused_error = 0;
}

// Keeps why the named file could not be connected, as one line naming it:
// the library's own cause, or the platform's text for its refusal.
void remember_refusal(Unit& unit, int status) {
    std::string why = unit.refused_reason;
    if (why.empty() && unit.refused_error != 0) {
        why = platform().process.error_text(unit.refused_error);
    }
    if (why.empty()) why = diagnostic_text(status).substr(0, diagnostic_text(status).find(','));
    const std::string name = shown_text(unit.given_name);
    unit.refused_reason = why.starts_with(name) ? why : name + ": " + why;
    unit.refused_file_name = unit.file_name;
}

std::string_view trim_blanks(std::string_view name) noexcept {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace

namespace {

// A connection or disconnection holds its unit as a request does, so that
// it cannot change the unit under another thread's request, and what it
// changes is seen by the next thread to hold the unit.
class UnitHeld {
  public:
    explicit UnitHeld(Unit& unit) noexcept : unit_(unit), held_(hold_unit(unit)) {}
    ~UnitHeld() {
        if (held_) let_go_of_unit(unit_);
    }
    UnitHeld(const UnitHeld&) = delete;
    UnitHeld& operator=(const UnitHeld&) = delete;
    explicit operator bool() const noexcept { return held_; }

  private:
    Unit& unit_;
    bool held_;
};

}  // namespace

int connect_unit(UnitNumber number, std::string_view file_name, Connection options) {
    Guard guard;
    Unit& unit = unit_record(number);
    let_go_of_free_read(unit);
    const UnitHeld held(unit);
    if (!held) return fail(unit, Diagnostic::unit_in_use, options.status_variable);
    if (unit.connected) close_unit(unit, Ending::normal);
    reset_streams(unit);
    unit.lines.restart(active_profile().deliver_unterminated_last_line);
    unit.bytes_read = 0;
    std::string_view name =
        trim_blanks(file_name.substr(0, std::min(file_name.size(), name_limit)));
    // The system would take a name only up to a NUL, and connect some
    // other file than the one the user named.
    const bool malformed = name.find('\0') != std::string_view::npos;
    unit.given_name = name;
    // A blank name stays blank in the diagnostic: no file was named.
    unit.file_name = shown_path(name);
    forget_refusal(unit);
    if (!one_of(options.status, {"old", "new", "scratch", "unknown", "replace"}) ||
        !one_of(options.access, {"sequential", "append", "direct", "keyed"}) ||
        !one_of(options.blank, {"null", "zero"})) {
        return connection_failed(unit, Diagnostic::bad_keyword, options.status_variable, 0);
    }
    // Only sequential text files are kept here: a connection for record
    // numbers or keys would read and write something else entirely.
    if (one_of(options.access, {"direct", "keyed"})) {
        return connection_failed(unit, Diagnostic::bad_keyword, options.status_variable, 0);
    }
    // No name at all (a blank answer): the system is not asked.
    if ((name.empty() && !same_keyword(options.status, "scratch")) || malformed) {
        return connection_failed(unit, Diagnostic::bad_file_name, options.status_variable, 0);
    }
    // Opened by the name itself, relative to the current directory as the
    // system resolves it: the full path shown is only for the user.
    const int status = open_connection(unit, std::string(name), options);
    if (status != 0 && options.status_variable) remember_refusal(unit, status);
    return status;
}

void disconnect_unit(UnitNumber number) {
    Guard guard;
    Unit* unit = find_unit(number);
    if (unit == nullptr) return;
    let_go_of_free_read(*unit);
    const UnitHeld held(*unit);
    if (!held) {
        fail(*unit, Diagnostic::unit_in_use, false);
        return;
    }
    close_unit(*unit, Ending::normal);
    // A read of this thread still in progress on the unit takes the rest
    // of its record, then meets the end of the file.
    unit->lines.end_text();
}

std::optional<FileStamp> unit_file_stamp(UnitNumber number) {
    Guard guard;
    const Unit* unit = find_unit(number);
    if (unit == nullptr || !unit->connected) return std::nullopt;
    return unit->stamp;
}

UnitReading unit_reading(UnitNumber number) noexcept {
    Guard guard;
    const Unit* unit = find_unit(number);
    if (unit == nullptr || !unit->connected) return {};
    return {.lines = unit->lines.lines_delivered(), .bytes = unit->bytes_read};
}

bool standard_error_is_terminal() noexcept {
    ProcessConsole& process = platform().process;
    return process.is_terminal(process.standard_error());
}

bool held_back_last_line(UnitNumber number) noexcept {
    Guard guard;
    const Unit* unit = find_unit(number);
    return unit != nullptr && unit->connected && unit->lines.held_back();
}

bool holds_another_record(UnitNumber number) {
    Guard guard;
    Unit* const unit = find_unit(number);
    if (unit == nullptr || !unit->connected) return false;
    for (;;) {
        const Line line = unit->lines.next_line(&unit->input);
        if (line.kind == Line::Kind::end_of_file) return unit->lines.held_back();
        if (line.kind == Line::Kind::error) return false;
        if (holds_a_value(line.text)) return true;
    }
}

namespace detail {

Unit* take_unit(UnitNumber number, Use use, bool status_variable, int& status) {
    Guard guard;
    status = 0;
    Unit& unit = unit_record(number);
    if (unit.connected) return &unit;
    status = connect_by_default(unit, use, status_variable);
    return status == 0 ? &unit : nullptr;
}

namespace {

// This thread, as a unit's holder: the address of a variable each thread
// has its own of.
const void* this_thread() noexcept {
    thread_local const char token = 0;
    return &token;
}

}  // namespace

bool hold_unit(Unit& unit) noexcept {
    const void* const me = this_thread();
    const void* holder = nullptr;
    if (!unit.holder.compare_exchange_strong(holder, me, std::memory_order_acquire,
                                             std::memory_order_relaxed) &&
        holder != me) {
        return false;
    }
    ++unit.holds;
    return true;
}

void let_go_of_unit(Unit& unit) noexcept {
    if (--unit.holds == 0) unit.holder.store(nullptr, std::memory_order_release);
}

bool held_by_another_thread(const Unit& unit) noexcept {
    const void* const holder = unit.holder.load(std::memory_order_acquire);
    return holder != nullptr && holder != this_thread();
}

std::string& line_being_built(Unit& unit) noexcept {
    return unit.built;
}

int fail(Unit& unit, Diagnostic diagnostic, bool status_variable, int platform_error,
         std::string_view cause) {
    if (status_variable) {
        note_failure(unit, diagnostic, platform_error, cause);
        return number_of(diagnostic);
    }
    // Claimed before the first line, so that no console event adds its own.
    program_ends();
    // A default connection in place of one the program's connection could
    // not make: the user learns first why the named file was not used.
    if (!unit.refused_reason.empty() && unit.file_name != unit.refused_file_name) {
        print_cause_line(unit.refused_reason);
    }
    if (platform_error != 0) print_platform_line(platform_error);
    if (platform_error == 0 && !cause.empty()) print_cause_line(cause);
    issue_diagnostic(diagnostic, Severity::severe, unit.number, unit.file_name);
    std::abort();  // a severe diagnostic does not come back
}

int connection_failed(Unit& unit, Diagnostic diagnostic, bool status_variable, int platform_error,
                      std::string_view cause) {
    unit.connected = false;
    if (status_variable) {
        unit.refused_diagnostic = diagnostic;
        unit.refused_error = platform_error;
        unit.refused_reason = std::string(cause);
    }
    return fail(unit, diagnostic, status_variable, platform_error, cause);
}

std::string_view unit_file_name(const Unit& unit) noexcept {
    return unit.file_name;
}

}  // namespace detail

}  // namespace textrecord
