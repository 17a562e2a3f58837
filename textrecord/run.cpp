// The run: its start, its profile, the thread that answers the console's
// events, and the one decision of who ends it; the calls that end it live
// with the diagnostics (diagnostics.cpp).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "textrecord/detail/console_events.hpp"
#include "textrecord/detail/diagnostic_lines.hpp"
#include "textrecord/detail/unit_table.hpp"

namespace textrecord {

namespace detail {

namespace {

const Profile* profile_in_use = &flipstd_profile;

// Who ends the run. Exactly one of the program (its normal end, a severe
// diagnostic, a refusal) and a console event does; the other then ends
// nothing. The program may claim its end more than once: a failure while
// the normal end closes the units ends the run with a diagnostic.
enum class Ender { none, program, event };
std::atomic<Ender> ender{Ender::none};
std::atomic<bool> events_answered{false};

ProcessConsole* events_from = nullptr;

std::atomic<EarlyEndHook> early_end_hook{nullptr};

// The program's own files hear of the early end once, before the units close.
void tell_early_end(EarlyEnd how) {
    if (const EarlyEndHook hook = early_end_hook.exchange(nullptr)) hook(how);
}

// Console events come from the system itself, whatever platform a test has
// put in front of its files, and the thread that waits on them outlives
// every such platform.
ProcessConsole& event_source() {
    return events_from != nullptr ? *events_from : system_platform().process;
}

}  // namespace

void take_console_events_from(ProcessConsole& source) noexcept {
    events_from = &source;
}

void wait_for_the_end() {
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

bool event_is_ending_the_run() {
    return events_answered && (ender == Ender::event || event_source().input_ended_by_event());
}

void end_process(std::uint32_t status) {
    platform().process.exit_process(status);
    std::abort();  // a platform that comes back from its exit is broken
}

void end_failed_run(std::uint32_t status) {
    tell_early_end(EarlyEnd::program);
    close_all(Ending::abandoned);
    end_process(status);
}

}  // namespace detail

using namespace detail;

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
            return {"control-C", platform().process.interrupt_status()};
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
void answer_console_events(ProcessConsole& events) {
    for (;;) {
        const ConsoleEvent event = events.wait_console_event();
        Ender expected = Ender::none;
        if (!ender.compare_exchange_strong(expected, Ender::event)) continue;
        // Before the table is taken: the program may need to finish a step
        // that takes it before it can let its own files go.
        tell_early_end(EarlyEnd::event);
        // Kept until the process is gone: the line being written is whole,
        // and nothing new starts.
        const bool held = table_mutex().try_lock_for(table_wait);
        if (held) table_depth = 1;
        const Profile& profile = active_profile();
        const bool session_end = event == ConsoleEvent::logoff || event == ConsoleEvent::shutdown;
        if (session_end && !profile.session_end_is_interrupt) {
            // Left to the system, with the units closed first, so the file
            // being appended to ends on a whole line.
            if (held) close_all(Ending::abandoned);
            platform().process.end_by_event(event);
        }
        const EventEnd end = event_end(event, profile);
        issue_diagnostic(Diagnostic::console_event, Severity::error, 0, end.name);
        if (held) close_all(Ending::abandoned);
        end_process(end.status);
    }
}

}  // namespace

void start_run(const Profile& profile) {
    platform().process.prepare_process();
    use_profile(profile);
    ender = Ender::none;
    // One event thread for the process, however often a run is started in
    // it (a harness may start many).
    if (events_answered) return;
    try {
        // The run goes on only once the event thread runs: a run that ends
        // at once (a mistyped option, a missing file) would otherwise end
        // the process while the system is still starting that thread, and
        // Wine, whose start of a thread is then cut off, writes a line of
        // its own ("wine client error: ... sendmsg") on the error stream
        // it was started with.
        std::promise<void> started;
        std::future<void> running = started.get_future();
        std::thread(
            [started = std::move(started)](ProcessConsole& events) mutable {
                started.set_value();
                answer_console_events(events);
            },
            std::ref(event_source()))
            .detach();
        running.wait();
        events_answered = true;
    } catch (const std::system_error&) {
        // No unit is involved yet: the diagnostic names none.
        Unit no_unit;
        fail(no_unit, Diagnostic::no_memory, false);
    }
}

void close_all_units() {
    program_ends();
    close_all(Ending::normal);
}

void set_early_end_hook(EarlyEndHook hook) noexcept {
    early_end_hook = hook;
}

bool write_standard_output(std::string_view text) noexcept {
    return write_all(platform().process.standard_output(), text);
}

bool write_standard_error(std::string_view text) noexcept {
    return write_all(platform().process.standard_error(), text);
}

}  // namespace textrecord
