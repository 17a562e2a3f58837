// The sweeps over every single-precision bit pattern: the patterns split
// into blocks that the cores take in turn, an optional slice of them, and
// the first disagreements kept for the report.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Which patterns a sweep looks at: every pattern without
// TEXTRECORD_SWEEP_SLICE; with "OFFSET/STRIDE" (CI takes the offset from
// the commit) one in STRIDE: those whose bits from the ninth up, as a
// number, are OFFSET modulo STRIDE. The slice so keeps both signs, every
// exponent and every ending of the significand, the short ones that put a
// value exactly halfway between two results of a field among them.
struct SweepSlice {
    std::uint64_t offset = 0;
    std::uint64_t stride = 1;
};

inline SweepSlice sweep_slice_from_environment() {
    const char* text = std::getenv("TEXTRECORD_SWEEP_SLICE");
    if (text == nullptr || *text == '\0') return {};
    char* end = nullptr;
    const unsigned long long offset = std::strtoull(text, &end, 10);
    if (*end != '/') return {};
    const unsigned long long stride = std::strtoull(end + 1, nullptr, 10);
    if (stride == 0) return {};
    return {offset % stride, stride};
}

// The disagreements of a sweep: every one counted, the first ten kept
// whole, so that each can become a case in a table at once.
class Disagreements {
  public:
    static constexpr std::size_t kept = 10;

    void add(const std::string& line) {
        if (count_.fetch_add(1, std::memory_order_relaxed) >= kept) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.size() < kept) lines_.push_back(line);
    }
    std::uint64_t count() const noexcept { return count_.load(); }
    std::string report() const {
        std::string text;
        for (const std::string& line : lines_) text += line + "\n";
        if (count() > kept) text += "... and " + std::to_string(count() - kept) + " more\n";
        return text;
    }

  private:
    std::atomic<std::uint64_t> count_{0};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Hands every pattern of the slice, in blocks, to `check(patterns)` on as
// many threads as the machine has cores; each thread makes its own
// `Check` from `make_check()`, so that one holds its buffers alone.
// Returns how many patterns were checked.
template <class MakeCheck>
std::uint64_t sweep_all_patterns(const SweepSlice& slice, MakeCheck make_check) {
    constexpr std::uint64_t block = std::uint64_t{1} << 16;
    constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
    std::atomic<std::uint64_t> next_block{0};
    std::atomic<std::uint64_t> checked{0};
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < cores; ++t) {
        threads.emplace_back([&] {
            auto check = make_check();
            std::vector<std::uint32_t> taken;
            taken.reserve(block);
            for (;;) {
                const std::uint64_t first = next_block.fetch_add(block);
                if (first >= patterns) break;
                taken.clear();
                for (std::uint64_t high = first >> 8; high < (first + block) >> 8; ++high) {
                    if (high % slice.stride != slice.offset) continue;
                    for (std::uint64_t low = 0; low < 256; ++low) {
                        taken.push_back(static_cast<std::uint32_t>(high << 8 | low));
                    }
                }
                check(std::span<const std::uint32_t>(taken));
                checked.fetch_add(taken.size(), std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    return checked.load();
}

}  // namespace test_support
