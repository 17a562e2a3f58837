// The platform that fails one chosen call, in front of the real system.
#include "support/fault_platform.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace test_support {

// Arms the plan and clears what an earlier kill, pause or short write left, so the other arming
// calls start from here and then set their own field. The counts are not reset: `nth` counts from
// the start of this object, not from this call. After three opens, fail(Call::open, 4, e) hits the
// next open, while an `nth` of 3 or less is never met.
void FaultPlatform::fail(Call call, int nth, int error) noexcept {
    plan_.call = call;
    plan_.nth = nth;
    plan_.error = error;
    plan_.kill = false;
    plan_.pause = false;
    plan_.short_bytes = -1;
}

// The flag goes in after fail(), which clears it; in the other order the kill would be lost.
void FaultPlatform::kill_at(Call call, int nth) noexcept {
    fail(call, nth, 0);
    plan_.kill = true;
}

// The error stays 0, so once the wait is over step() returns 0 and the held call goes on to the
// wrapped platform.
void FaultPlatform::pause_at(Call call, int nth) noexcept {
    fail(call, nth, 0);
    plan_.pause = true;
}

// `error` must not be 0: write() looks at the short length only when step() returns a nonzero
// error, so with 0 the chosen write would go through whole.
void FaultPlatform::short_write(int nth, std::int64_t bytes, int error) noexcept {
    fail(Call::write, nth, error);
    plan_.short_bytes = bytes;
}

void FaultPlatform::relink_at(Call call, int nth, std::string link, std::string target) noexcept {
    fail(call, nth, 0);
    relink_name_ = std::move(link);
    relink_target_ = std::move(target);
}

// Counts the call even when no fault is armed, so this must run exactly once per counted call. The
// chosen call is met once, since its count then moves past `nth`. A nonzero result tells the
// caller to report that error; 0 sends the call on, also after a relink or a pause.
int FaultPlatform::step(Call call) noexcept {
    if (!plan_.meets(call)) return 0;
    if (!relink_name_.empty()) {
        // Made beside and renamed over the name, so the name is never
        // missing, as a careful swapper would do it.
        const std::filesystem::path swapped = relink_name_ + ".swapping";
        // The error_code overloads keep file system errors from being thrown out of this noexcept
        // function. The leftover of an earlier swap goes first, because create_symlink fails on a
        // name that exists.
        std::error_code error;
        std::filesystem::remove(swapped, error);
        std::filesystem::create_symlink(relink_target_, swapped, error);
        std::filesystem::rename(swapped, relink_name_, error);
        return 0;
    }
    if (plan_.kill) {
        // Ends the process with no chance to tidy up, as a power cut would.
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), 1);
#else
        ::kill(::getpid(), SIGKILL);
#endif
    }
    if (plan_.pause) {
        // Made and waited for outside the platform: the test looks at what
        // the run holds, not at a file the run itself connected.
        std::ofstream(paused_marker).close();
        // With the error_code overload a failed query counts as "not there", so it ends the wait
        // instead of throwing. The wait also ends at once if the marker could not be made.
        std::error_code error;
        while (std::filesystem::exists(paused_marker, error)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return plan_.error;
}

// As in most counted calls here, a refused call returns before the wrapped platform is asked, so
// nothing is opened or changed by it.
Result<Handle> FaultPlatform::open(const std::string& path, OpenFlags flags) {
    if (int error = step(Call::open)) return {-1, error};
    return base_.names.open(path, flags);
}

Result<std::size_t> FaultPlatform::read(Handle handle, std::span<char> into) {
    if (int error = step(Call::read)) return {0, error};
    return base_.files.read(handle, into);
}

// A short write spans two calls. With short_write(2, -2, e), the second write, of 10 bytes, passes
// 5 on and returns the wrapped platform's own result; the third then meets the plan and returns
// `e` with nothing written.
Result<std::size_t> FaultPlatform::write(Handle handle, std::span<const char> bytes) {
    if (int error = step(Call::write)) {
        // A short write: part of the bytes reach the file, and the call that
        // would carry the rest is the one refused.
        if (plan_.short_bytes != -1) {
            // A negative length asks for half the bytes.
            std::size_t kept = plan_.short_bytes < 0 ? bytes.size() / 2
                                                     : static_cast<std::size_t>(plan_.short_bytes);
            // The minimum keeps first() within the span: a length of 100 for a 10-byte write lets
            // all 10 through, and the next write still fails. Half of a 1-byte write is 0 bytes.
            auto part = bytes.first(std::min(kept, bytes.size()));
            // Clearing the length makes the next meeting take the plain error path below, and
            // moving `nth` on by one makes that meeting the very next write. Both are needed for
            // the refusal to follow the short write.
            plan_.short_bytes = -1;
            ++plan_.nth;
            return base_.files.write(handle, part);
        }
        return {0, error};
    }
    return base_.files.write(handle, bytes);
}

// Shares one count with seek_end, so `nth` must take in both kinds of seek in the order the run
// makes them.
Result<std::int64_t> FaultPlatform::seek_to(Handle handle, std::int64_t position) {
    if (int error = step(Call::seek)) return {-1, error};
    return base_.files.seek_to(handle, position);
}

Result<std::int64_t> FaultPlatform::seek_end(Handle handle) {
    if (int error = step(Call::seek)) return {-1, error};
    return base_.files.seek_end(handle);
}

int FaultPlatform::truncate(Handle handle, std::int64_t length) {
    if (int error = step(Call::truncate)) return error;
    return base_.files.truncate(handle, length);
}

int FaultPlatform::sync(Handle handle) {
    if (int error = step(Call::sync)) return error;
    return base_.files.sync(handle);
}

int FaultPlatform::close(Handle handle) {
    if (int error = step(Call::close)) {
        // The handle is really closed even when a failure is reported, so the injected error leaks
        // nothing. The wrapped result is dropped in favour of the chosen error.
        base_.files.close(handle);
        return error;
    }
    return base_.files.close(handle);
}

int FaultPlatform::lock(Handle handle, bool exclusive) {
    if (int error = step(Call::lock)) return error;
    return base_.files.lock(handle, exclusive);
}

Result<FileInfo> FaultPlatform::info(Handle handle) {
    return base_.files.info(handle);
}

Result<FileInfo> FaultPlatform::info(const std::string& path) {
    return base_.names.info(path);
}

int FaultPlatform::set_mode(Handle handle, std::uint32_t mode) {
    return base_.files.set_mode(handle, mode);
}

int FaultPlatform::set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) {
    return base_.files.set_owner(handle, owner, group);
}

// On an injected failure `path` keeps what the caller had in it. make_temp_in counts under the
// same kind.
Result<Handle> FaultPlatform::make_temp_beside(const std::string& beside, std::string& path) {
    if (int error = step(Call::temp)) return {-1, error};
    return base_.names.make_temp_beside(beside, path);
}

int FaultPlatform::copy_rights(Handle original, Handle made) {
    if (int error = step(Call::rights)) return error;
    return base_.files.copy_rights(original, made);
}

bool FaultPlatform::replaces_held_file() {
    return base_.files.replaces_held_file();
}

int FaultPlatform::rename(const std::string& from, const std::string& to) {
    if (int error = step(Call::rename)) return error;
    return base_.names.rename(from, to);
}

int FaultPlatform::remove(const std::string& path) {
    if (int error = step(Call::remove)) return error;
    return base_.names.remove(path);
}

// Counted together with sync() and sync_directory(): when a run syncs a file and then its
// directory, the directory is the second sync.
int FaultPlatform::sync_directory_of(const std::string& path) {
    if (int error = step(Call::sync)) return error;
    return base_.names.sync_directory_of(path);
}

std::string FaultPlatform::real_path(const std::string& path) {
    return base_.names.real_path(path);
}
std::string FaultPlatform::current_directory() {
    return base_.names.current_directory();
}

std::string FaultPlatform::full_path(const std::string& name) {
    return base_.names.full_path(name);
}

Result<textrecord::Directory> FaultPlatform::hold_directory_of(Handle opened,
                                                               const std::string& name,
                                                               std::string& base) {
    return base_.names.hold_directory_of(opened, name, base);
}

Result<FileInfo> FaultPlatform::info_in(const textrecord::Directory& directory,
                                        const std::string& base) {
    return base_.names.info_in(directory, base);
}

Result<Handle> FaultPlatform::make_temp_in(const textrecord::Directory& directory,
                                           const std::string& base, std::string& made) {
    if (int error = step(Call::temp)) return {-1, error};
    return base_.names.make_temp_in(directory, base, made);
}

int FaultPlatform::rename_in(const textrecord::Directory& directory, const std::string& from,
                             const std::string& to) {
    if (int error = step(Call::rename)) return error;
    return base_.names.rename_in(directory, from, to);
}

int FaultPlatform::remove_in(const textrecord::Directory& directory, const std::string& name) {
    if (int error = step(Call::remove)) return error;
    return base_.names.remove_in(directory, name);
}

int FaultPlatform::sync_directory(const textrecord::Directory& directory) {
    if (int error = step(Call::sync)) return error;
    return base_.names.sync_directory(directory);
}

void FaultPlatform::let_go(const textrecord::Directory& directory) {
    base_.names.let_go(directory);
}

std::uint64_t FaultPlatform::memory_limit() {
    return base_.process.memory_limit();
}

std::string FaultPlatform::error_text(int error) {
    return base_.process.error_text(error);
}
// Injected numbers are sorted by the wrapped platform like its own, so a test has to choose them
// from that platform's numbering.
Refusal FaultPlatform::refusal_of(int error) {
    return base_.process.refusal_of(error);
}
void FaultPlatform::start_flush(Handle handle) {
    base_.files.start_flush(handle);
}
bool FaultPlatform::is_terminal(Handle handle) {
    return base_.process.is_terminal(handle);
}
Handle FaultPlatform::standard_input() {
    return base_.process.standard_input();
}
Handle FaultPlatform::standard_output() {
    return base_.process.standard_output();
}
Handle FaultPlatform::standard_error() {
    return base_.process.standard_error();
}
void FaultPlatform::prepare_process() {
    base_.process.prepare_process();
}
// The event, once taken, may be held here (Call::event) before the run
// answers it: the moment in which an end of input must not win.
ConsoleEvent FaultPlatform::wait_console_event() {
    const ConsoleEvent event = base_.process.wait_console_event();
    // The result is dropped because an event has no error to report: an armed error number changes
    // nothing here, while a pause, a kill or a relink still takes effect.
    step(Call::event);
    return event;
}
bool FaultPlatform::input_ended_by_event() {
    return base_.process.input_ended_by_event();
}
std::uint32_t FaultPlatform::interrupt_status() {
    return base_.process.interrupt_status();
}
void FaultPlatform::end_by_event(ConsoleEvent event) {
    base_.process.end_by_event(event);
    // Also keeps the [[noreturn]] promise, since returning from such a function is undefined
    // behaviour.
    std::abort();  // the wrapped platform never comes back from the event's end
}
void FaultPlatform::exit_process(std::uint32_t status) {
    base_.process.exit_process(status);
    std::abort();  // the wrapped platform never comes back from its exit
}

}  // namespace test_support
