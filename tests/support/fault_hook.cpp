// Linked only into the test builds of the programs: before main runs, puts
// a fault platform in place when TEXTREC_TEST_FAULT asks for one, as
// "CALL:N:ERRNO" (the N-th such call fails with that error number),
// "CALL:N:kill" (the process is killed at that call), "CALL:N:pause" (the
// call waits for the test, see FaultPlatform::pause_at) or
// "write:N:short:ERRNO" (the N-th write is cut short, the next one fails)
// or "CALL:N:relink:LINK=TARGET" (LINK is swapped for a link to TARGET just
// before that call). The programs that
// are shipped carry no such hook and read no environment.
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/fault_platform.hpp"
#include "textrecord/detail/console_events.hpp"
#include "textrecord/platform.hpp"

namespace {

using test_support::Call;

bool call_named(std::string_view name, Call& call) {
    struct Named {
        std::string_view name;
        Call call;
    };
    static constexpr Named names[] = {
        {"open", Call::open},     {"read", Call::read},         {"write", Call::write},
        {"seek", Call::seek},     {"truncate", Call::truncate}, {"sync", Call::sync},
        {"close", Call::close},   {"lock", Call::lock},         {"rename", Call::rename},
        {"remove", Call::remove}, {"temp", Call::temp},         {"rights", Call::rights},
        {"event", Call::event},
    };
    for (const Named& named : names) {
        if (named.name == name) {
            call = named.call;
            return true;
        }
    }
    return false;
}

const bool installed = [] {
    const char* request = std::getenv("TEXTREC_TEST_FAULT");
    if (request == nullptr) return false;
    std::string text = request;
    auto first = text.find(':');
    auto second = text.find(':', first + 1);
    Call call{};
    if (first == std::string::npos || second == std::string::npos ||
        !call_named(std::string_view(text).substr(0, first), call)) {
        std::abort();  // a test asked for something this hook does not know
    }
    int nth = std::atoi(text.c_str() + first + 1);
    std::string what = text.substr(second + 1);
    static test_support::FaultPlatform faults(textrecord::system_platform());
    if (what == "kill") {
        faults.kill_at(call, nth);
    } else if (what == "pause") {
        faults.pause_at(call, nth);
    } else if (what.starts_with("relink:")) {
        // "CALL:N:relink:LINK=TARGET": LINK becomes a link to TARGET just
        // before that call.
        const std::string swap = what.substr(7);
        const auto equals = swap.find('=');
        if (equals == std::string::npos) std::abort();
        faults.relink_at(call, nth, swap.substr(0, equals), swap.substr(equals + 1));
    } else if (what.starts_with("short")) {
        // "write:N:short:ERRNO": the N-th write puts out half its bytes, and
        // the write that would carry the rest fails with ERRNO.
        faults.short_write(nth, -2, std::atoi(what.c_str() + 6));
    } else {
        faults.fail(call, nth, std::atoi(what.c_str()));
    }
    textrecord::set_platform(faults.as_platform());
    textrecord::detail::take_console_events_from(faults);
    return true;
}();

}  // namespace
