// The thin layer through which the library reaches the operating system:
// files, the console streams, process exit and the console-interrupt
// notification. Everything the library asks of the system goes through
// one Platform object, so tests can swap in one that fails on purpose.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace textrecord {

using Handle = int;

// Every call reports the system's error number; 0 means success.
struct IoResult {
    std::int64_t value = 0;  // bytes moved, new position, or a handle
    int error = 0;

    friend constexpr bool operator==(const IoResult&, const IoResult&) = default;
};

struct OpenFlags {
    bool write = false;      // read-write rather than read-only
    bool create = false;     // create the file when it is missing
    bool exclusive = false;  // with create: fail when it exists
};

struct FileInfo {
    std::uint32_t mode = 0;  // permission bits
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t size = 0;
    bool is_directory = false;
};

// The calls a test can make fail, counted separately.
enum class Call { open, read, write, seek, truncate, sync, close, lock, rename, remove, temp };

class Platform {
  public:
    virtual ~Platform() = default;

    virtual IoResult open(const std::string& path, OpenFlags flags) = 0;
    virtual IoResult read(Handle handle, std::span<char> into) = 0;
    virtual IoResult write(Handle handle, std::span<const char> bytes) = 0;
    virtual IoResult seek_to(Handle handle, std::int64_t position) = 0;
    virtual IoResult seek_end(Handle handle) = 0;
    virtual int truncate(Handle handle, std::int64_t length) = 0;
    virtual int sync(Handle handle) = 0;
    virtual int close(Handle handle) = 0;
    // Keep other processes from writing the file (exclusive) or from
    // taking it for writing while this one reads it (shared).
    virtual int lock(Handle handle, bool exclusive) = 0;
    virtual IoResult info(Handle handle, FileInfo& out) = 0;
    virtual int set_mode(Handle handle, std::uint32_t mode) = 0;
    virtual int set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) = 0;
    // A new empty file in the directory of `beside`; its name goes to `path`.
    virtual IoResult make_temp_beside(const std::string& beside, std::string& path) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int remove(const std::string& path) = 0;
    virtual int sync_directory_of(const std::string& path) = 0;
    // The file a name finally stands for, links followed; empty on failure.
    virtual std::string real_path(const std::string& path) = 0;
    virtual std::string current_directory() = 0;
    virtual std::string error_text(int error) = 0;

    virtual Handle standard_input() = 0;
    virtual Handle standard_output() = 0;
    virtual Handle standard_error() = 0;

    [[noreturn]] virtual void exit_process(std::uint32_t status) = 0;
};

// The platform in use; the system's own unless a test installed another.
Platform& platform() noexcept;
// Install `replacement` (which must outlive its use); returns the previous one.
Platform& set_platform(Platform& replacement) noexcept;
// The operating system itself.
Platform& system_platform() noexcept;

// Wraps another platform and fails one chosen call with a chosen error:
// the `nth` call (counting from 1) of kind `call` returns `error`, or, with
// kill set, ends the process at once as a power cut or kill would.
class FaultPlatform final : public Platform {
  public:
    explicit FaultPlatform(Platform& base) noexcept : base_(base) {}

    void fail(Call call, int nth, int error) noexcept;
    void kill_at(Call call, int nth) noexcept;
    // Let the chosen write put out only its first `bytes` bytes (half of
    // them for -2); the next write, which would carry the rest, fails with
    // `error`.
    void short_write(int nth, std::int64_t bytes, int error) noexcept;
    int count(Call call) const noexcept { return counts_[static_cast<int>(call)]; }

    IoResult open(const std::string& path, OpenFlags flags) override;
    IoResult read(Handle handle, std::span<char> into) override;
    IoResult write(Handle handle, std::span<const char> bytes) override;
    IoResult seek_to(Handle handle, std::int64_t position) override;
    IoResult seek_end(Handle handle) override;
    int truncate(Handle handle, std::int64_t length) override;
    int sync(Handle handle) override;
    int close(Handle handle) override;
    int lock(Handle handle, bool exclusive) override;
    IoResult info(Handle handle, FileInfo& out) override;
    int set_mode(Handle handle, std::uint32_t mode) override;
    int set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) override;
    IoResult make_temp_beside(const std::string& beside, std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int sync_directory_of(const std::string& path) override;
    std::string real_path(const std::string& path) override;
    std::string current_directory() override;
    std::string error_text(int error) override;
    Handle standard_input() override;
    Handle standard_output() override;
    Handle standard_error() override;
    [[noreturn]] void exit_process(std::uint32_t status) override;

  private:
    static constexpr int call_kinds = static_cast<int>(Call::temp) + 1;
    // The error to report for this call, 0 to let it through.
    int step(Call call) noexcept;

    Platform& base_;
    int counts_[call_kinds] = {};
    Call fault_call_ = Call::open;
    int fault_nth_ = 0;
    int fault_error_ = 0;
    bool fault_kill_ = false;
    std::int64_t short_bytes_ = -1;
};

}  // namespace textrecord
