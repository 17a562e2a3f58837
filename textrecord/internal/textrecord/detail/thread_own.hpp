// Inside the library: an object of each thread's own, reached through a
// plain thread-local pointer, made when the thread first asks for it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace textrecord::detail {

// Made on first use and freed when its thread ends; under mingw-w64 kept
// until the process ends instead. Its runtime frees a thread's local
// storage before it runs the destructors of that thread's objects, so a
// thread that ends with one of them alive would bring the process down.
template <class T>
class ThreadOwn {
  public:
    static T& get() {
        T* const object = slot;
        return object != nullptr ? *object : make();
    }
    // The thread's object, or null before its first get().
    static T* find() noexcept { return slot; }

  private:
    static T& make() {
#if defined(_WIN32)
        static std::mutex kept_lock;
        static std::vector<std::unique_ptr<T>>& kept = *new std::vector<std::unique_ptr<T>>;
        const std::lock_guard<std::mutex> hold(kept_lock);
        kept.push_back(std::make_unique<T>());
        slot = kept.back().get();
#else
        thread_local const std::unique_ptr<T> owned = std::make_unique<T>();
        slot = owned.get();
#endif
        return *slot;
    }

    static inline constinit thread_local T* slot = nullptr;
};

}  // namespace textrecord::detail
