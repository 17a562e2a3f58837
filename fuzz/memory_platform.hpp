// A platform held entirely in memory, for running the library and whole
// programs inside a fuzzer: files in one directory (/mem), scripted console
// input, captured console output, and a process exit that throws back to
// the harness instead of ending the process. One chosen call can be made to
// fail, or to stand for a kill: the files are photographed as they were
// just before that call, which is what a killed process leaves on disk.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_plan.hpp"
#include "textrecord/platform.hpp"

namespace fuzzing {

// A full quota, as a POSIX system reports it; a system whose C library
// has no such number gets one that no other error uses here.
#ifdef EDQUOT
inline constexpr int quota_exceeded = EDQUOT;
#else
inline constexpr int quota_exceeded = 122;
#endif

// Thrown by MemoryPlatform::exit_process: the run is over with `status`.
struct ProcessExit {
    std::uint32_t status = 0;
};

// The files of the memory directory, full path to bytes.
using FileMap = std::map<std::string, std::string>;

class MemoryPlatform final : public textrecord::FileNames,
                             public textrecord::OpenFiles,
                             public textrecord::ProcessConsole {
  public:
    static constexpr const char* directory = "/mem";

    // This platform, to install with UsePlatform.
    textrecord::Platform as_platform() noexcept { return {*this, *this, *this}; }

    // Puts a file into the directory under `name` (no directory part).
    void put_file(const std::string& name, std::string bytes, bool read_only = false);
    // The file's bytes, or nullopt when there is no such file.
    std::optional<std::string> file(const std::string& name) const;
    // Every file as it stands now.
    FileMap files() const;

    void set_console_input(std::string bytes) { console_input_ = std::move(bytes); }
    const std::string& console_output() const noexcept { return console_output_; }
    const std::string& console_errors() const noexcept { return console_errors_; }
    // Every read gives at most `bytes` bytes (0: as many as asked for), so
    // that lines arrive split across reads.
    void set_read_chunk(std::size_t bytes) noexcept { read_chunk_ = bytes; }

    // The `nth` call (from 1) of kind `call` fails with `error`. A write
    // failing for a full disk (ENOSPC, EDQUOT, EFBIG) first puts out half
    // its bytes, and every later write to a file fails the same way.
    void fail(test_support::Call call, int nth, int error) noexcept;
    // At the `nth` call of kind `call` the files are photographed; the run
    // then goes on, but only the photograph counts.
    void kill_at(test_support::Call call, int nth) noexcept;
    // Whether the chosen fault was met, and the photograph of a kill.
    bool fault_met() const noexcept { return fault_met_; }
    bool fault_met_console() const noexcept { return fault_met_console_; }
    const std::optional<FileMap>& files_at_kill() const noexcept { return files_at_kill_; }
    // Handles of files (not the console) still open.
    std::size_t open_files() const noexcept { return handles_.size(); }

    // Names.
    textrecord::Result<textrecord::Handle> open(const std::string& path,
                                                textrecord::OpenFlags flags) override;
    textrecord::Result<textrecord::FileInfo> info(const std::string& path) override;
    textrecord::Result<textrecord::Handle> make_temp_beside(const std::string& beside,
                                                            std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& path) override;
    int sync_directory_of(const std::string& path) override;
    std::string real_path(const std::string& path) override;
    std::string current_directory() override;

    // Open files.
    textrecord::Result<std::size_t> read(textrecord::Handle handle, std::span<char> into) override;
    textrecord::Result<std::size_t> write(textrecord::Handle handle,
                                          std::span<const char> bytes) override;
    textrecord::Result<std::int64_t> seek_to(textrecord::Handle handle,
                                             std::int64_t position) override;
    textrecord::Result<std::int64_t> seek_end(textrecord::Handle handle) override;
    int truncate(textrecord::Handle handle, std::int64_t length) override;
    int sync(textrecord::Handle handle) override;
    int close(textrecord::Handle handle) override;
    int lock(textrecord::Handle handle, bool exclusive) override;
    textrecord::Result<textrecord::FileInfo> info(textrecord::Handle handle) override;
    int set_mode(textrecord::Handle handle, std::uint32_t mode) override;
    int set_owner(textrecord::Handle handle, std::uint32_t owner, std::uint32_t group) override;

    // The process and its console.
    std::string error_text(int error) override;
    // The memory platform reports POSIX error numbers on every system, and
    // classifies them as a POSIX system does.
    textrecord::Refusal refusal_of(int error) override;
    textrecord::Handle standard_input() override { return console_in; }
    textrecord::Handle standard_output() override { return console_out; }
    textrecord::Handle standard_error() override { return console_err; }
    // No console events reach a run in memory: the event thread waits for
    // ever, and nothing is pending.
    void prepare_process() override {}
    textrecord::ConsoleEvent wait_console_event() override;
    bool input_ended_by_event() override { return false; }
    std::uint32_t interrupt_status() override { return 130; }
    [[noreturn]] void end_by_event(textrecord::ConsoleEvent event) override;
    [[noreturn]] void exit_process(std::uint32_t status) override;

  private:
    static constexpr textrecord::Handle console_in = 0;
    static constexpr textrecord::Handle console_out = 1;
    static constexpr textrecord::Handle console_err = 2;

    struct Node {
        std::string bytes;
        std::uint32_t mode = 0644;
        bool read_only = false;
        std::int64_t writes = 0;  // stands for the time of the last write
    };
    struct OpenFile {
        std::shared_ptr<Node> node;
        std::int64_t position = 0;
        bool write = false;
        int lock = 0;  // 0 none, 1 shared, 2 exclusive
    };

    // The error to report for this call (0: let it through); takes the
    // photograph of a kill.
    int step(test_support::Call call, textrecord::Handle handle = -1) noexcept;
    OpenFile* find(textrecord::Handle handle) noexcept;
    textrecord::Handle add_handle(std::shared_ptr<Node> node, bool write);

    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::map<textrecord::Handle, OpenFile> handles_;
    textrecord::Handle next_handle_ = 3;
    int temp_count_ = 0;

    std::string console_input_;
    std::size_t console_read_ = 0;
    std::string console_output_;
    std::string console_errors_;
    std::size_t read_chunk_ = 0;

    test_support::FaultPlan plan_;
    bool fault_met_ = false;
    bool fault_met_console_ = false;
    int disk_full_ = 0;
    std::optional<FileMap> files_at_kill_;
};

// Puts a platform in place for the life of the object and takes the
// previous one back afterwards.
class UsePlatform {
  public:
    explicit UsePlatform(textrecord::Platform platform)
        : previous_(textrecord::set_platform(platform)) {}
    ~UsePlatform() { textrecord::set_platform(previous_); }
    UsePlatform(const UsePlatform&) = delete;
    UsePlatform& operator=(const UsePlatform&) = delete;

  private:
    textrecord::Platform previous_;
};

}  // namespace fuzzing
