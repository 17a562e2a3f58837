// How a fuzzer reports a broken promise: the message and the input's
// failure, as a crash that libFuzzer saves and the replay test shows.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

[[noreturn]] inline void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

inline void expect(bool kept, const char* promise) {
    if (!kept) broken(promise);
}

}  // namespace fuzzing
