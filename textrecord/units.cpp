#include "textrecord/units.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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
    std::string built;  // scratch buffer for the request that builds a line
    std::string wire;   // the line with its terminator, as handed to the system

    // Input: a block buffer; bytes [begin, end) are not yet delivered, and
    // [begin, scanned) is known to hold no line feed.
    std::vector<char> in;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t scanned = 0;
    bool source_done = false;  // the system reported the end of the data
    bool ended = false;        // end of file met (or a line holding only char 26)
    bool held_back = false;    // an unterminated last line with text was not delivered
};

}  // namespace detail

using detail::Unit;

namespace {

constexpr std::uint32_t severe_exit_base = 3221225472u;
constexpr std::size_t input_block = 64 * 1024;
constexpr std::size_t name_limit = 256;

// The unit table. Held by the main thread around every connection, file
// read, line written and closing, and by the interrupt thread while it
// closes the units, so a line being written is whole before the run ends.
std::recursive_timed_mutex table_mutex;
std::vector<std::unique_ptr<Unit>> units;
const Profile* profile_in_use = &flipstd_profile;

using Guard = std::unique_lock<std::recursive_timed_mutex>;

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

// "textrec: <platform text>", the line that goes before a diagnostic for a
// refusal that has no number of its own.
void print_platform_line(int platform_error) {
    std::string line = "textrec: " + platform().error_text(platform_error) + "\r\n";
    write_all(platform().standard_error(), line);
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
int connection_failed(Unit& unit, int number, bool status_variable, int platform_error) {
    unit.connected = false;
    if (status_variable) return number;
    if (platform_error != 0) print_platform_line(platform_error);
    issue_diagnostic(number, Severity::severe, unit.number, unit.file_name);
    return number;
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
// a rename would cut it off from its other names or change its owner.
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
            in_place = true;
        } else {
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

int open_connection(Unit& unit, std::string_view name, const Connection& options) {
    const bool status_variable = options.status_variable;
    const bool old = same_keyword(options.status, "old");
    const bool fresh = same_keyword(options.status, "new");
    const bool scratch = same_keyword(options.status, "scratch");
    const bool replace = same_keyword(options.status, "replace");
    const bool append = same_keyword(options.access, "append");

    std::string open_name(name);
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

    OpenFlags flags{.write = true, .create = !old, .exclusive = fresh};
    IoResult opened = platform().open(open_name, {.write = true, .create = false});
    bool existed = opened.error == 0;
    if (!existed && opened.error == ENOENT && !old) {
        opened = platform().open(open_name, flags);
    } else if (existed && fresh) {
        platform().close(static_cast<Handle>(opened.value));
        return connection_failed(unit, 10, status_variable, 0);
    }
    if (opened.error != 0 && write_protected(opened.error)) {
        int refusal = opened.error;
        opened = platform().open(open_name, {.write = false});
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
    // Other runs may read a connected file but not write it.
    if (int error = platform().lock(handle, !unit.read_only); error != 0) {
        platform().close(handle);
        return connection_failed(unit, 30, status_variable, error);
    }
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
    unit.position = 0;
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
// leave an empty file; when the run is failing it is thrown away.
void close_unit(Unit& unit, Ending ending) {
    if (!unit.connected) return;
    unit.connected = false;
    int error = 0;
    if (!unit.temp_path.empty()) {
        if (ending == Ending::normal) {
            error = platform().sync(unit.handle);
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
        // nothing that could be lost.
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
    Guard guard(table_mutex, std::defer_lock);
    // A main thread stuck holding the table (a console nobody reads) must
    // not keep an interrupt from ending the run.
    (void)guard.try_lock_for(std::chrono::seconds(2));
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

void answer_interrupts(sigset_t signals) {
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        std::string_view event = "control-C";
        std::uint32_t status = 0;
        switch (received) {
            case SIGINT:
                break;
            case SIGQUIT:
                event = "control-BREAK", status = 1;
                break;
            case SIGHUP:
                event = active_profile().window_close_event, status = 2;
                break;
            default:
                event = "unknown", status = 6;
                break;  // system shut-down
        }
        issue_diagnostic(200, Severity::error, 0, event);
        close_all(Ending::abandoned);
        end_process(status);
    }
}

}  // namespace

void start_run(const Profile& profile) {
    use_profile(profile);
    // A console that went away shows up as a refused write (38), not as
    // a silent end of the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    sigaddset(&signals, SIGHUP);
    if (profile.session_end_is_interrupt) sigaddset(&signals, SIGTERM);
    // Blocked before the thread starts, so every thread inherits the mask and
    // only the interrupt thread ever takes these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // One interrupt thread for the process, however often a run is started
    // in it (a harness may start many).
    static bool started = false;
    if (!std::exchange(started, true)) std::thread(answer_interrupts, signals).detach();
}

int connect_unit(UnitNumber number, std::string_view file_name, Connection options) {
    Guard guard(table_mutex);
    Unit& unit = unit_record(number);
    if (unit.connected) close_unit(unit, Ending::normal);
    reset_streams(unit);
    std::string_view name =
        trim_blanks(file_name.substr(0, std::min(file_name.size(), name_limit)));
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
    if (name.empty() && !same_keyword(options.status, "scratch")) {
        return connection_failed(unit, 43, options.status_variable, 0);
    }
    return open_connection(unit, unit.file_name, options);
}

void disconnect_unit(UnitNumber number) {
    Guard guard(table_mutex);
    if (Unit* unit = find_unit(number)) close_unit(*unit, Ending::normal);
}

void close_all_units() {
    close_all(Ending::normal);
}

void stop_run() {
    close_all_units();
    end_process(0);
}

void abandon_run(std::uint32_t status) {
    close_all(Ending::abandoned);
    end_process(status);
}

bool held_back_last_line(UnitNumber number) noexcept {
    Guard guard(table_mutex);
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
    write_all(platform().standard_error(), line);
    if (severity == Severity::severe) {
        close_all(Ending::abandoned);
        end_process(severe_exit_base + static_cast<std::uint32_t>(number));
    }
}

namespace detail {

Unit* take_unit(UnitNumber number, Use use, bool status_variable, int& status) {
    Guard guard(table_mutex);
    status = 0;
    Unit& unit = unit_record(number);
    if (unit.connected) return &unit;
    status = connect_by_default(unit, use, status_variable);
    return status == 0 ? &unit : nullptr;
}

Line next_line(Unit& unit) {
    Guard guard(table_mutex, std::defer_lock);
    // A console read may wait on the user for ever; it must not hold the
    // table, or an interrupt could not close the units.
    if (!unit.console) guard.lock();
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
                unit.held_back = text.find_first_not_of(" \t") != std::string_view::npos;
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
        IoResult got =
            platform().read(unit.handle, {unit.in.data() + unit.end, unit.in.size() - unit.end});
        if (got.error != 0) return {Line::Kind::error, {}, got.error};
        if (got.value == 0) {
            unit.source_done = true;
        } else {
            unit.end += static_cast<std::size_t>(got.value);
        }
    }
}

int put_line(Unit& unit, std::string_view text, bool status_variable) {
    Guard guard(table_mutex);
    if (unit.read_only) return fail(unit, 47, status_variable);
    unit.wire.assign(text);
    unit.wire += "\r\n";
    std::string_view rest = unit.wire;
    while (!rest.empty()) {
        IoResult wrote = platform().write(unit.handle, {rest.data(), rest.size()});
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
