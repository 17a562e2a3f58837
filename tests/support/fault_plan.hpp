// Which call to the system a test makes fail, and how: shared by the fault
// platform in front of the real system and the fuzzers' memory platform.
#pragma once

#include <cstdint>

namespace test_support {

// The calls a test can make fail, counted separately.
enum class Call {
    open,
    read,
    write,
    seek,
    truncate,
    sync,
    close,
    lock,
    rename,
    remove,
    temp,
    rights,
    event  // the taking of a console event, before the run answers it
};
inline constexpr int call_kinds = static_cast<int>(Call::event) + 1;

struct FaultPlan {
    Call call = Call::open;
    int nth = 0;         // the chosen call of its kind, counting from 1; 0: none
    int error = 0;       // the error code it reports
    bool kill = false;   // it stands for a kill (or power cut) instead
    bool pause = false;  // it waits for the test, then goes through
    // A write only: the bytes it lets through before the write that would
    // carry the rest is refused (-2: half of them); -1: none.
    std::int64_t short_bytes = -1;
    int counts[call_kinds] = {};

    // Counts one call of `kind`; whether it is the chosen one.
    bool meets(Call kind) noexcept {
        const int count = ++counts[static_cast<int>(kind)];
        return nth != 0 && kind == call && count == nth;
    }
    int count(Call kind) const noexcept { return counts[static_cast<int>(kind)]; }
};

}  // namespace test_support
