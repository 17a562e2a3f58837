// A platform in front of the real system that fails one chosen call: the
// fault builds of the programs and the in-process tests reach every
// failure path through it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "support/fault_plan.hpp"
#include "textrecord/platform.hpp"

namespace test_support {

using textrecord::ConsoleEvent;
using textrecord::FileInfo;
using textrecord::Handle;
using textrecord::OpenFlags;
using textrecord::Refusal;
using textrecord::Result;

// The file a paused run makes in its current directory (pause_at below).
inline constexpr const char* paused_marker = "textrec-paused";

// Wraps another platform and fails one chosen call with a chosen error:
// the `nth` call (counting from 1) of kind `call` returns `error`, or, with
// kill set, ends the process at once as a power cut or kill would. It
// stands in for all three parts of the platform it wraps.
class FaultPlatform final : public textrecord::FileNames,
                            public textrecord::OpenFiles,
                            public textrecord::ProcessConsole {
  public:
    explicit FaultPlatform(textrecord::Platform base) noexcept : base_(base) {}

    // This platform, to install with textrecord::set_platform.
    textrecord::Platform as_platform() noexcept { return {*this, *this, *this}; }

    void fail(Call call, int nth, int error) noexcept;
    void kill_at(Call call, int nth) noexcept;
    // The chosen call waits before it goes through: it makes the file
    // `paused_marker` in the current directory and waits until the test
    // has removed it, looking at what the run holds meanwhile.
    void pause_at(Call call, int nth) noexcept;
    // Let the chosen write put out only its first `bytes` bytes (half of
    // them for -2); the next write, which would carry the rest, fails with
    // `error`.
    void short_write(int nth, std::int64_t bytes, int error) noexcept;
    int count(Call call) const noexcept { return plan_.count(call); }

    // Names.
    Result<Handle> open(const std::string& path, OpenFlags flags) override;
    Result<FileInfo> info(const std::string& path) override;
    Result<Handle> make_temp_beside(const std::string& beside, std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int sync_directory_of(const std::string& path) override;
    std::string real_path(const std::string& path) override;
    std::string current_directory() override;
    std::string full_path(const std::string& name) override;

    // Open files.
    Result<std::size_t> read(Handle handle, std::span<char> into) override;
    Result<std::size_t> write(Handle handle, std::span<const char> bytes) override;
    Result<std::int64_t> seek_to(Handle handle, std::int64_t position) override;
    Result<std::int64_t> seek_end(Handle handle) override;
    int truncate(Handle handle, std::int64_t length) override;
    int sync(Handle handle) override;
    int close(Handle handle) override;
    int lock(Handle handle, bool exclusive) override;
    Result<FileInfo> info(Handle handle) override;
    int set_mode(Handle handle, std::uint32_t mode) override;
    int set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) override;
    int copy_rights(Handle original, Handle made) override;
    bool replaces_held_file() override;

    // The process and its console.
    Handle standard_input() override;
    Handle standard_output() override;
    Handle standard_error() override;
    void prepare_process() override;
    ConsoleEvent wait_console_event() override;
    bool input_ended_by_event() override;
    std::uint32_t interrupt_status() override;
    [[noreturn]] void end_by_event(ConsoleEvent event) override;
    [[noreturn]] void exit_process(std::uint32_t status) override;
    std::string error_text(int error) override;
    Refusal refusal_of(int error) override;
    bool is_terminal(Handle handle) override;

  private:
    // The error to report for this call, 0 to let it through.
    int step(Call call) noexcept;

    textrecord::Platform base_;
    FaultPlan plan_;
};

}  // namespace test_support
