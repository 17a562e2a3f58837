#include "textrecord/units.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "textrecord/detail/unit_io.hpp"
#include "textrecord/platform.hpp"

namespace textrecord {

namespace detail {

struct Unit {
    UnitNumber number = 0;
    bool connected = false;
    std::string file_name;  // full path, or the console name
    Handle handle = -1;
    bool console = false;  // a console stream: never closed by the library
    bool read_only = false;
    bool regular = true;  // a plain file (not a pipe or a device)
    // The file as the connection found it, right after it was opened and
    // locked; not known when the name no longer stood for the opened file.
    std::optional<FileStamp> stamp;

    // A file connected with status replace: the new lines go to a temporary
    // file beside it, which takes the file's place when the unit is closed at
    // the normal end of the run and is removed when the run fails, so the
    // file on disk is always either its old or its complete new self.
    Handle original = -1;        // the replaced file, held open and locked
    std::string replace_target;  // the file the name finally stands for
    std::string temp_path;       // the temporary file, empty when writing in place
    std::string scratch_path;    // status scratch: removed at disconnection

    // Output: the file position of the next line, for taking back a line
    // that the system wrote only in part.
    std::int64_t position = 0;
    bool written = false;  // a line went to the file since it was connected
    std::string built;     // scratch buffer for the request that builds a line
    std::string wire;      // the line with its terminator, as handed to the system

    // Input: a block buffer; bytes [begin, end) are not yet delivered, and
    // [begin, scanned) is known to hold no line feed.
    std::vector<char> in;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t scanned = 0;
    bool source_done = false;  // the system reported the end of the data
    bool ended = false;        // end of file met (or a line holding only char 26)
    bool held_back = false;    // an unterminated last line with values was not delivered
};

}  // namespace detail

using detail::Unit;

namespace {

constexpr std::uint32_t severe_exit_base = 3221225472u;
constexpr std::size_t input_block = 64 * 1024;
constexpr std::size_t name_limit = 256;

// The unit table. Held by the main thread while it changes a unit record
// and while a line goes to a file, so that a line being written is whole
// before the run ends; calls that may wait on the world outside (a read, a
// console, an open of a pipe, a flush to disk) are made with it released.
// A console event that ends the run takes it and keeps it until the
// process is gone, so the main thread can start nothing more.
std::timed_mutex table_mutex;
thread_local int table_depth = 0;  // how often this thread holds the table
std::vector<std::unique_ptr<Unit>> units;
const Profile* profile_in_use = &flipstd_profile;

class Guard {
  public:
    Guard() {
        if (table_depth++ == 0) table_mutex.lock();
    }
    ~Guard() {
        if (--table_depth == 0) table_mutex.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Makes a call that may wait long with the table released, and takes the
// table back afterwards (for ever, when an event ended the run meanwhile).
template <class Call>
auto outside_table(Call call) {
    const int held = std::exchange(table_depth, 0);
    if (held > 0) table_mutex.unlock();
    auto result = call();
    if (held > 0) table_mutex.lock();
    table_depth = held;
    return result;
}

// Who ends the run. Exactly one of the program (its normal end, a severe
// diagnostic, a refusal) and a console event does; the other then ends
// nothing. The program may claim its end more than once: a failure while
// the normal end closes the units ends the run with a diagnostic.
enum class Ender { none, program, event };
std::atomic<Ender> ender{Ender::none};
std::atomic<bool> events_answered{false};

[[noreturn]] void wait_for_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The program's claim on the end of the run; when a console event came
// first, the event's thread is ending the process and this thread waits.
void program_ends() {
    Ender expected = Ender::none;
    if (!ender.compare_exchange_strong(expected, Ender::program) && expected != Ender::program) {
        wait_for_the_end();
    }
}

enum class Ending { normal, abandoned };

void close_all(Ending ending);

Unit* find_unit(UnitNumber number) noexcept {
    for (auto& unit : units) {
        if (unit->number == number) return unit.get();
    }
    return nullptr;
}

Unit& unit_record(UnitNumber number) {
    if (Unit* unit = find_unit(number)) return *unit;
    units.push_back(std::make_unique<Unit>());
    units.back()->number = number;
    return *units.back();
}

void write_all(Handle handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        IoResult result = platform().write(handle, {bytes.data(), bytes.size()});
        if (result.error != 0 || result.value <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(result.value));
    }
}

std::string_view severity_prefix(Severity severity) noexcept {
    switch (severity) {
        case Severity::info:
            return "textrec: info";
        case Severity::warning:
            return "textrec: warning";
        case Severity::error:
            return "textrec: error";
        case Severity::severe:
            break;
    }
    return "textrec: severe";
}

// "textrec: <cause>", the line that goes before a diagnostic for a refusal
// that has no number of its own: the platform's text for its error, or what
// the library found wrong itself.
void print_cause_line(std::string_view cause) {
    std::string line = "textrec: ";
    line += cause;
    line += "\r\n";
    write_all(platform().standard_error(), line);
}

void print_platform_line(int platform_error) {
    print_cause_line(platform().error_text(platform_error));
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

// A name made whole against the current directory, "." and ".." folded,
// links left as they are.
std::string full_path(std::string_view name) {
    std::string joined;
    if (name.empty() || name.front() != '/') {
        joined = platform().current_directory();
        joined += '/';
    }
    joined += name;
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string folded;
    for (auto part : parts) {
        folded += '/';
        folded += part;
    }
    return folded.empty() ? "/" : folded;
}

struct OpenFailure {
    int number;
    bool platform_line;
};

OpenFailure map_open_error(int error) noexcept {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return {29, false};
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return {9, false};
        case ENXIO:
        case ENODEV:
            return {42, false};
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ:
            return {43, false};
        case EMFILE:
        case ENFILE:
            return {30, false};
        case EEXIST:
            return {10, false};
        case ENOMEM:
            return {41, false};
        default:
            return {30, true};
    }
}

bool write_protected(int error) noexcept {
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

// Reports a failed connection: with a status variable the number comes back,
// otherwise the run ends here.
int connection_failed(Unit& unit, int number, bool status_variable, int platform_error,
                      std::string_view cause = {}) {
    unit.connected = false;
    if (status_variable) return number;
    if (platform_error != 0) print_platform_line(platform_error);
    if (platform_error == 0 && !cause.empty()) print_cause_line(cause);
    issue_diagnostic(number, Severity::severe, unit.number, unit.file_name);
    return number;
}

// Whether an input line holds a value before any slash: a token other than
// a null repeat (r*) between the blanks, tabs and commas.
bool holds_a_value(std::string_view line) noexcept {
    auto separates = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t at = 0;
    while (at < line.size()) {
        if (separates(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '/') return false;
        std::size_t end = at;
        while (end < line.size() && !separates(line[end]) && line[end] != '/') ++end;
        const std::string_view token = line.substr(at, end - at);
        const bool null_repeat = token.size() >= 2 && token.back() == '*' &&
                                 token.find_first_not_of("0123456789") == token.size() - 1;
        if (!null_repeat) return true;
        at = end;
    }
    return false;
}

void release_handles(Unit& unit) noexcept {
    if (!unit.console && unit.handle >= 0) platform().close(unit.handle);
    if (unit.original >= 0) platform().close(unit.original);
    unit.handle = -1;
    unit.original = -1;
}

// Gives up a connection that failed half-way: nothing of it stays on disk.
void undo_connection(Unit& unit) noexcept {
    release_handles(unit);
    if (!unit.temp_path.empty()) platform().remove(unit.temp_path);
    unit.temp_path.clear();
    unit.replace_target.clear();
    unit.connected = false;
}

// Status replace on an existing file: hold the file open and locked, and
// write the new lines to a temporary file beside it with the same
// permissions and owner. A file with other hard links, or whose owner this
// run cannot give the temporary file, is emptied and rewritten in place:
// a rename would cut it off from its other names or change its owner. When
// no temporary file can be made beside it (no free inode, a directory the
// run may not write), the replacement is refused with the file untouched:
// rewriting in place there would trade the file's safety for a quiet run.
int start_replacement(Unit& unit, const std::string& open_name, bool status_variable) {
    FileInfo info;
    if (IoResult got = platform().info(unit.original, info); got.error != 0) {
        undo_connection(unit);
        return connection_failed(unit, 30, status_variable, got.error);
    }
    std::string target = platform().real_path(open_name);
    bool in_place = info.links > 1 || target.empty();
    if (!in_place) {
        IoResult temp = platform().make_temp_beside(target, unit.temp_path);
        if (temp.error != 0) {
            unit.temp_path.clear();
            undo_connection(unit);
            return connection_failed(unit, 38, status_variable, temp.error);
        }
        unit.handle = static_cast<Handle>(temp.value);
        unit.replace_target = target;
        FileInfo made;
        platform().info(unit.handle, made);
        bool kept = platform().set_mode(unit.handle, info.mode) == 0;
        if (kept && (made.owner != info.owner || made.group != info.group)) {
            kept = platform().set_owner(unit.handle, info.owner, info.group) == 0;
        }
        if (!kept) {
            platform().close(unit.handle);
            platform().remove(unit.temp_path);
            unit.handle = -1;
            unit.temp_path.clear();
            unit.replace_target.clear();
            in_place = true;
        }
    }
    if (in_place) {
        if (int error = platform().truncate(unit.original, 0); error != 0) {
            undo_connection(unit);
            return connection_failed(unit, 38, status_variable, error);
        }
        unit.handle = unit.original;
        unit.original = -1;
    }
    return 0;
}

// The opened file's stamp, when the name still stands for that file: a
// file replaced by another run between the open and the lock has none.
std::optional<FileStamp> stamp_of(Handle handle, const std::string& name) {
    FileInfo held;
    FileInfo named;
    if (platform().info(handle, held).error != 0 ||
        platform().info_by_name(name, named).error != 0 || held.device != named.device ||
        held.file_id != named.file_id) {
        return std::nullopt;
    }
    return FileStamp{.device = held.device,
                     .file_id = held.file_id,
                     .size = held.size,
                     .modified = held.modified};
}

int open_connection(Unit& unit, std::string_view name, const Connection& options) {
    const bool status_variable = options.status_variable;
    const bool old = same_keyword(options.status, "old");
    const bool fresh = same_keyword(options.status, "new");
    const bool scratch = same_keyword(options.status, "scratch");
    const bool replace = same_keyword(options.status, "replace");
    const bool append = same_keyword(options.access, "append");

    const std::string open_name(name);
    if (scratch) {
        IoResult made = platform().make_temp_beside(full_path("scratch"), unit.scratch_path);
        unit.file_name = unit.scratch_path;
        if (made.error != 0)
            return connection_failed(unit, map_open_error(made.error).number, status_variable,
                                     made.error);
        unit.handle = static_cast<Handle>(made.value);
        unit.connected = true;
        return 0;
    }

    // Opening a pipe for reading waits for its writer: not with the table.
    auto open = [&](OpenFlags flags) {
        return outside_table([&] { return platform().open(open_name, flags); });
    };
    IoResult opened = open({.write = true, .create = false});
    const bool existed = opened.error == 0;
    const bool creating = !existed && opened.error == ENOENT && !old;
    if (creating) {
        opened = open({.write = true, .create = true, .exclusive = fresh});
    } else if (existed && fresh) {
        platform().close(static_cast<Handle>(opened.value));
        return connection_failed(unit, 10, status_variable, 0);
    }
    // A file that is there but may not be written is read; one that could
    // not be made was refused for lack of rights, and there is nothing to read.
    if (opened.error != 0 && !creating && write_protected(opened.error)) {
        int refusal = opened.error;
        opened = open({.write = false});
        if (opened.error == 0) {
            unit.read_only = true;
        } else if (write_protected(opened.error)) {
            opened.error = refusal;
        }
    }
    if (opened.error != 0) {
        OpenFailure failure = map_open_error(opened.error);
        return connection_failed(unit, failure.number, status_variable,
                                 failure.platform_line ? opened.error : 0);
    }
    Handle handle = static_cast<Handle>(opened.value);
    FileInfo info;
    unit.regular = platform().info(handle, info).error != 0 || info.regular;
    if (!unit.regular) {
        // A pipe or a device: replacing it would put a plain file in its
        // place, and a reader that holds a pipe's write end never sees its
        // end. Such a file is read, or appended to, and nothing else.
        if (replace) {
            platform().close(handle);
            return connection_failed(unit, 38, status_variable, 0, "not a regular file");
        }
        if (!append && !unit.read_only) {
            platform().close(handle);
            opened = open({.write = false});
            if (opened.error != 0) {
                OpenFailure failure = map_open_error(opened.error);
                return connection_failed(unit, failure.number, status_variable,
                                         failure.platform_line ? opened.error : 0);
            }
            handle = static_cast<Handle>(opened.value);
            unit.read_only = true;
        }
    }
    // Other runs may read a connected file but not write it.
    if (int error = platform().lock(handle, !unit.read_only); error != 0) {
        platform().close(handle);
        return connection_failed(unit, 30, status_variable, error);
    }
    unit.stamp = stamp_of(handle, open_name);
    unit.connected = true;
    if (replace) {
        if (unit.read_only) {
            platform().close(handle);
            unit.connected = false;
            return connection_failed(unit, 38, status_variable, EACCES);
        }
        if (existed) {
            unit.original = handle;
            if (int status = start_replacement(unit, open_name, status_variable); status != 0) {
                return status;
            }
            return 0;
        }
    }
    unit.handle = handle;
    if (append) {
        IoResult at = platform().seek_end(handle);
        if (at.error != 0) {
            undo_connection(unit);
            return connection_failed(unit, 30, status_variable, at.error);
        }
        unit.position = at.value;
    }
    return 0;
}

void reset_streams(Unit& unit) noexcept {
    unit.read_only = false;
    unit.console = false;
    unit.regular = true;
    unit.stamp.reset();
    unit.position = 0;
    unit.written = false;
    unit.begin = unit.end = unit.scanned = 0;
    unit.source_done = false;
    unit.ended = false;
    unit.held_back = false;
    unit.temp_path.clear();
    unit.replace_target.clear();
    unit.scratch_path.clear();
}

// Closes one unit. At the normal end a replacement takes the old file's
// place, flushed to disk first so that a power cut after the rename cannot
// leave an empty file; when the run is failing it is thrown away. Lines
// written to a file are flushed to disk before the run reports them done.
void close_unit(Unit& unit, Ending ending) {
    if (!unit.connected) return;
    unit.connected = false;
    int error = 0;
    auto flush = [&] { return outside_table([&] { return platform().sync(unit.handle); }); };
    if (!unit.temp_path.empty()) {
        if (ending == Ending::normal) {
            error = flush();
            int closed = platform().close(unit.handle);
            if (error == 0) error = closed;
            if (error == 0) error = platform().rename(unit.temp_path, unit.replace_target);
            if (error == 0) platform().sync_directory_of(unit.replace_target);
        } else {
            platform().close(unit.handle);
        }
        if (ending != Ending::normal || error != 0) platform().remove(unit.temp_path);
        unit.handle = -1;
        if (unit.original >= 0) platform().close(unit.original);
        unit.original = -1;
    } else {
        // Every line went to the file when its request ended; closing adds
        // nothing to it.
        if (ending == Ending::normal && unit.written && unit.regular && !unit.console) {
            error = flush();
        }
        if (!unit.console && unit.handle >= 0) platform().close(unit.handle);
        unit.handle = -1;
    }
    if (!unit.scratch_path.empty()) platform().remove(unit.scratch_path);
    std::string name = unit.file_name;
    UnitNumber number = unit.number;
    reset_streams(unit);
    if (error != 0 && ending == Ending::normal) {
        print_platform_line(error);
        issue_diagnostic(38, Severity::severe, number, name);
    }
}

void close_all(Ending ending) {
    Guard guard;
    for (auto& unit : units) close_unit(*unit, ending);
}

[[noreturn]] void end_process(std::uint32_t status) {
    platform().exit_process(status);
    std::abort();  // a platform that comes back from its exit is broken
}

// Default connection of a unit the program never connected.
int connect_by_default(Unit& unit, detail::Use use, bool status_variable) {
    Platform& system = platform();
    reset_streams(unit);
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
    Connection options{.status = use == detail::Use::read ? "old" : "unknown",
                       .status_variable = status_variable};
    unit.file_name = full_path(name);
    return open_connection(unit, unit.file_name, options);
}

std::string_view trim_blanks(std::string_view name) noexcept {
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace

void use_profile(const Profile& profile) noexcept {
    profile_in_use = &profile;
}

const Profile& active_profile() noexcept {
    return *profile_in_use;
}

namespace {

// Longest wait for the main thread to let go of the table. It holds it
// only while a unit record changes or a line goes to a file; a system that
// holds such a call longer (a file system that hangs) does not keep the
// event from ending the run, which then ends as a kill would.
constexpr auto table_wait = std::chrono::seconds(1);

struct EventEnd {
    std::string_view name;
    std::uint32_t status = 0;
};

EventEnd event_end(ConsoleEvent event, const Profile& profile) noexcept {
    switch (event) {
        case ConsoleEvent::interrupt:
            return {"control-C", platform().interrupt_status()};
        case ConsoleEvent::break_key:
            return {"control-BREAK", 1};
        case ConsoleEvent::close:
            return {profile.window_close_event, 2};
        case ConsoleEvent::logoff:
            return {"unknown", 5};
        case ConsoleEvent::shutdown:
            break;
    }
    return {"unknown", 6};
}

// The thread that answers the console's events: the first event ends the
// run unless the program has already claimed its end, in which case the
// event is dropped and the run ends as the program decided.
void answer_console_events(Platform& events) {
    for (;;) {
        const ConsoleEvent event = events.wait_console_event();
        Ender expected = Ender::none;
        if (!ender.compare_exchange_strong(expected, Ender::event)) continue;
        // Kept until the process is gone: the line being written is whole,
        // and nothing new starts.
        const bool held = table_mutex.try_lock_for(table_wait);
        if (held) table_depth = 1;
        const Profile& profile = active_profile();
        const bool session_end = event == ConsoleEvent::logoff || event == ConsoleEvent::shutdown;
        if (session_end && !profile.session_end_is_interrupt) {
            // Left to the system, with the units closed first, so the file
            // being appended to ends on a whole line.
            if (held) close_all(Ending::abandoned);
            platform().end_by_event(event);
        }
        const EventEnd end = event_end(event, profile);
        issue_diagnostic(200, Severity::error, 0, end.name);
        if (held) close_all(Ending::abandoned);
        end_process(end.status);
    }
}

}  // namespace

void start_run(const Profile& profile) {
    platform().prepare_process();
    use_profile(profile);
    ender = Ender::none;
    // One event thread for the process, however often a run is started in
    // it (a harness may start many).
    if (events_answered) return;
    try {
        // Console events come from the system itself, whatever platform a
        // test has put in front of it, and the thread must outlive them all.
        std::thread(answer_console_events, std::ref(system_platform())).detach();
        events_answered = true;
    } catch (const std::system_error&) {
        issue_diagnostic(41, Severity::severe, 0, {});
    }
}

int connect_unit(UnitNumber number, std::string_view file_name, Connection options) {
    Guard guard;
    Unit& unit = unit_record(number);
    if (unit.connected) close_unit(unit, Ending::normal);
    reset_streams(unit);
    std::string_view name =
        trim_blanks(file_name.substr(0, std::min(file_name.size(), name_limit)));
    // The system would take a name only up to a NUL, and connect some
    // other file than the one the user named.
    const bool malformed = name.find('\0') != std::string_view::npos;
    std::string resolved = full_path(name);
    // A blank name stays blank in the diagnostic: no file was named.
    unit.file_name = name.empty() || resolved.size() > name_limit ? std::string(name) : resolved;
    if (!one_of(options.status, {"old", "new", "scratch", "unknown", "replace"}) ||
        !one_of(options.access, {"sequential", "append", "direct", "keyed"}) ||
        !one_of(options.blank, {"null", "zero"})) {
        return connection_failed(unit, 45, options.status_variable, 0);
    }
    // Only sequential text files are kept here: a connection for record
    // numbers or keys would read and write something else entirely.
    if (one_of(options.access, {"direct", "keyed"})) {
        return connection_failed(unit, 45, options.status_variable, 0);
    }
    // No name at all (a blank answer): the system is not asked.
    if ((name.empty() && !same_keyword(options.status, "scratch")) || malformed) {
        return connection_failed(unit, 43, options.status_variable, 0);
    }
    return open_connection(unit, unit.file_name, options);
}

void disconnect_unit(UnitNumber number) {
    Guard guard;
    if (Unit* unit = find_unit(number)) close_unit(*unit, Ending::normal);
}

void close_all_units() {
    program_ends();
    close_all(Ending::normal);
}

void stop_run() {
    close_all_units();
    end_process(0);
}

void abandon_run(std::uint32_t status) {
    program_ends();
    close_all(Ending::abandoned);
    end_process(status);
}

void fail_unit(UnitNumber number, int diagnostic, std::string_view cause) {
    program_ends();
    std::string name;
    {
        Guard guard;
        if (const Unit* unit = find_unit(number)) name = unit->file_name;
    }
    print_cause_line(cause);
    issue_diagnostic(diagnostic, Severity::severe, number, name);
    std::abort();  // a severe diagnostic does not come back
}

std::optional<FileStamp> unit_file_stamp(UnitNumber number) {
    Guard guard;
    const Unit* unit = find_unit(number);
    if (unit == nullptr || !unit->connected) return std::nullopt;
    return unit->stamp;
}

bool held_back_last_line(UnitNumber number) noexcept {
    Guard guard;
    const Unit* unit = find_unit(number);
    return unit != nullptr && unit->held_back;
}

std::string_view diagnostic_text(int number) noexcept {
    switch (number) {
        case 9:
            return "permission to access file denied, unit %d, file %s";
        case 10:
            return "cannot overwrite existing file, unit %d, file %s";
        case 24:
            return "end-of-file during read, unit %d, file %s";
        case 29:
            return "file not found, unit %d, file %s";
        case 30:
            return "open failure, unit %d, file %s";
        case 38:
            return "error during write, unit %d, file %s";
        case 39:
            return "error during read, unit %d, file %s";
        case 41:
            return "insufficient virtual memory";
        case 42:
            return "no such device, unit %d, file %s";
        case 43:
            return "file name specification error, unit %d, file %s";
        case 45:
            return "keyword value error in OPEN statement, unit %d, file %s";
        case 47:
            return "write to READONLY file, unit %d, file %s";
        case 59:
            return "free-form I/O syntax error, unit %d, file %s";
        case 60:
            return "infinite format loop, unit %d, file %s";
        case 61:
            return "format/variable-type mismatch, unit %d, file %s";
        case 64:
            return "input conversion error, unit %d, file %s";
        case 200:
            return "program aborting due to %s event";
        default:
            return "unexpected failure, unit %d, file %s";
    }
}

void issue_diagnostic(int number, Severity severity, UnitNumber unit, std::string_view file_name) {
    std::string line(severity_prefix(severity));
    line += " (";
    line += std::to_string(number);
    line += "): ";
    std::string_view text = diagnostic_text(number);
    // The first placeholder takes the unit number, the second the file name.
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '%' && k + 1 < text.size() && (text[k + 1] == 'd' || text[k + 1] == 's')) {
            if (text[k + 1] == 'd') {
                line += std::to_string(unit);
            } else {
                line += file_name;
            }
            ++k;
        } else {
            line += text[k];
        }
    }
    line += "\r\n";
    if (severity == Severity::severe) program_ends();
    write_all(platform().standard_error(), line);
    if (severity == Severity::severe) {
        close_all(Ending::abandoned);
        end_process(severe_exit_base + static_cast<std::uint32_t>(number));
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

Line next_line(Unit& unit) {
    Guard guard;
    for (;;) {
        if (unit.ended || !unit.connected) return {Line::Kind::end_of_file, {}, 0};
        char* data = unit.in.data();
        if (unit.scanned < unit.end) {
            const void* found = std::memchr(data + unit.scanned, '\n', unit.end - unit.scanned);
            if (found != nullptr) {
                auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - data);
                std::string_view text(data + unit.begin, feed - unit.begin);
                unit.begin = unit.scanned = feed + 1;
                if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
                if (text == "\x1a") {
                    unit.ended = true;
                    continue;
                }
                return {Line::Kind::line, text, 0};
            }
            unit.scanned = unit.end;
        }
        if (unit.source_done) {
            unit.ended = true;
            std::string_view text(data + unit.begin, unit.end - unit.begin);
            unit.begin = unit.scanned = unit.end;
            if (text.empty() || text == "\x1a") continue;
            if (!active_profile().deliver_unterminated_last_line) {
                unit.held_back = holds_a_value(text);
                continue;
            }
            return {Line::Kind::line, text, 0};
        }
        // Keep the undelivered part, then fill the block; a line longer than
        // the block grows the buffer, so memory follows the longest line.
        std::size_t kept = unit.end - unit.begin;
        if (unit.begin > 0) {
            std::memmove(data, data + unit.begin, kept);
            unit.scanned -= unit.begin;
            unit.begin = 0;
            unit.end = kept;
        }
        try {
            if (unit.in.size() < input_block) unit.in.resize(input_block);
            if (unit.in.size() - unit.end < input_block / 2) unit.in.resize(unit.in.size() * 2);
        } catch (const std::bad_alloc&) {
            issue_diagnostic(41, Severity::severe, unit.number, unit.file_name);
        }
        // A read may wait on the user, a pipe or a slow disk for ever.
        const std::span<char> room(unit.in.data() + unit.end, unit.in.size() - unit.end);
        IoResult got = outside_table([&] { return platform().read(unit.handle, room); });
        if (got.error != 0) return {Line::Kind::error, {}, got.error};
        if (got.value == 0) {
            // A shell closes a console's input after the interrupt key: the
            // interrupt, not the end of the input, ends the run.
            if (unit.console && events_answered &&
                (ender == Ender::event || platform().console_event_pending())) {
                wait_for_the_end();
            }
            unit.source_done = true;
        } else {
            unit.end += static_cast<std::size_t>(got.value);
        }
    }
}

int put_line(Unit& unit, std::string_view text, bool status_variable) {
    Guard guard;
    if (unit.read_only) return fail(unit, 47, status_variable);
    unit.wire.assign(text);
    unit.wire += "\r\n";
    std::string_view rest = unit.wire;
    while (!rest.empty()) {
        // A console may be paused by its user; a file line is written whole
        // with the table held.
        auto write = [&] { return platform().write(unit.handle, {rest.data(), rest.size()}); };
        IoResult wrote = unit.console ? outside_table(write) : write();
        if (wrote.error == 0 && wrote.value == 0) wrote.error = ENOSPC;
        if (wrote.error != 0) {
            // Take back the part of the line that did reach the file, so the
            // file holds whole lines only.
            if (!unit.console && rest.size() != unit.wire.size()) {
                platform().truncate(unit.handle, unit.position);
                platform().seek_to(unit.handle, unit.position);
            }
            return fail(unit, 38, status_variable, wrote.error);
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote.value));
    }
    unit.position += static_cast<std::int64_t>(unit.wire.size());
    unit.written = true;
    return 0;
}

std::string& line_buffer(Unit& unit) noexcept {
    return unit.built;
}

int fail(Unit& unit, int number, bool status_variable, int platform_error) {
    if (status_variable) return number;
    if (platform_error != 0) print_platform_line(platform_error);
    issue_diagnostic(number, Severity::severe, unit.number, unit.file_name);
    return number;
}

std::string_view unit_file_name(const Unit& unit) noexcept {
    return unit.file_name;
}

}  // namespace detail

}  // namespace textrecord
