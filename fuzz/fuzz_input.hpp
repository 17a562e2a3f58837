// Takes a fuzzer's bytes apart: small choices from the front, the rest as
// text. Running out of bytes gives zeros, so every input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fuzzing {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) noexcept
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() noexcept {
        if (rest_.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }

    template <class T>
    T value() noexcept {
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = rest_.size() < sizeof(T) ? rest_.size() : sizeof(T);
        std::memcpy(bytes, rest_.data(), n);
        rest_.remove_prefix(n);
        T out;
        std::memcpy(&out, bytes, sizeof(T));
        return out;
    }

    // At most `n` bytes.
    std::string_view bytes(std::size_t n) noexcept {
        const std::string_view taken = rest_.substr(0, n);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    std::string_view rest() noexcept { return bytes(rest_.size()); }
    bool empty() const noexcept { return rest_.empty(); }

  private:
    std::string_view rest_;
};

}  // namespace fuzzing
