// The platform layer on POSIX systems: files, locks, the console's events
// as signals, and the end of the process, each a thin call of the system.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <poll.h>
#include <sys/signalfd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "textrecord/platform.hpp"

namespace textrecord {

namespace {

// The signals that stand for the console's events here: the interrupt key
// (SIGINT), the break key (SIGQUIT), the console going away (SIGHUP) and
// a request to terminate, which stands for the system's shut-down.
sigset_t console_signals() noexcept {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGTERM);
    return signals;
}

FileInfo describe(const struct stat& status) noexcept {
    FileInfo out;
    out.mode = status.st_mode & 07777;
    out.links = status.st_nlink;
    out.owner = status.st_uid;
    out.group = status.st_gid;
    out.size = status.st_size;
    out.is_directory = S_ISDIR(status.st_mode);
    out.regular = S_ISREG(status.st_mode);
    out.pipe = S_ISFIFO(status.st_mode);
    out.device_file = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
    out.device = status.st_dev;
    out.file_id = status.st_ino;
    out.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    return out;
}

// The operating system as this machine offers it: one object for all
// three parts, as a write to a standard stream depends on what
// prepare_process found.
class SystemPlatform final : public FileNames, public OpenFiles, public ProcessConsole {
  public:
    Result<Handle> open(const std::string& path, OpenFlags flags) override {
        int mode = flags.write ? O_RDWR : O_RDONLY;
        if (flags.create) mode |= O_CREAT;
        if (flags.exclusive) mode |= O_EXCL;
        int fd;
        do {
            fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return {-1, errno};
        // Opening a directory for reading succeeds on this system; a unit
        // can only hold a file, so refuse it as the write attempt would.
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            ::close(fd);
            return {-1, EISDIR};
        }
        return {fd, 0};
    }

    Result<std::size_t> read(Handle handle, std::span<char> into) override {
        for (;;) {
            ssize_t n = ::read(handle, into.data(), into.size());
            if (n >= 0) return {static_cast<std::size_t>(n), 0};
            if (errno != EINTR) return {0, errno};
        }
    }

    Result<std::size_t> write(Handle handle, std::span<const char> bytes) override {
        // The null device stands in for a stream that was closed only so
        // that no file takes its number: what the run meant for that stream
        // fails as it would have failed on the closed one.
        if (closed_at_start(handle)) return {0, EBADF};
        for (;;) {
            ssize_t n = ::write(handle, bytes.data(), bytes.size());
            // A write that moves nothing found no room for the bytes.
            if (n == 0 && !bytes.empty()) return {0, ENOSPC};
            if (n >= 0) return {static_cast<std::size_t>(n), 0};
            if (errno != EINTR) return {0, errno};
        }
    }

    Result<std::int64_t> seek_to(Handle handle, std::int64_t position) override {
        off_t at = lseek(handle, static_cast<off_t>(position), SEEK_SET);
        if (at < 0) return {-1, errno};
        return {at, 0};
    }

    Result<std::int64_t> seek_end(Handle handle) override {
        off_t at = lseek(handle, 0, SEEK_END);
        if (at < 0) return {-1, errno};
        return {at, 0};
    }

    int truncate(Handle handle, std::int64_t length) override {
        return ftruncate(handle, static_cast<off_t>(length)) == 0 ? 0 : errno;
    }

    int sync(Handle handle) override { return fsync(handle) == 0 ? 0 : errno; }

    void start_flush(Handle handle) override {
#ifdef __linux__
        sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
        static_cast<void>(handle);
#endif
    }

    int close(Handle handle) override {
        return ::close(handle) == 0 ? 0 : errno;
    }

    // Open-file-description locks: they belong to this connection, so the
    // closing of some other descriptor of the same file does not drop them,
    // and another run of either program meets them. They are advisory: a
    // program that takes no lock can still write the file.
    int lock(Handle handle, bool exclusive) override {
        struct flock request {};
        request.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
        request.l_whence = SEEK_SET;
        request.l_start = 0;
        request.l_len = 0;
        if (fcntl(handle, F_OFD_SETLK, &request) == 0) return 0;
        return errno == EACCES ? EAGAIN : errno;
    }

    Result<FileInfo> info(Handle handle) override {
        struct stat status {};
        if (fstat(handle, &status) != 0) return {{}, errno};
        return {describe(status), 0};
    }

    Result<FileInfo> info(const std::string& path) override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) return {{}, errno};
        return {describe(status), 0};
    }

    int set_mode(Handle handle, std::uint32_t mode) override {
        return fchmod(handle, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    }

    int set_owner(Handle handle, std::uint32_t owner, std::uint32_t group) override {
        return fchown(handle, owner, group) == 0 ? 0 : errno;
    }

    Result<Handle> make_temp_beside(const std::string& beside, std::string& path) override {
        path = beside + ".textrec-XXXXXX";
        int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) return {-1, errno};
        return {fd, 0};
    }

    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    }

    int sync_directory_of(const std::string& path) override {
        auto slash = path.rfind('/');
        std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        int result = fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    }

    // Follows a link under the name one step at a time, each step relative
    // to the directory the last one held, so no name is looked up again
    // from the current directory or from "/" after the open.
    Result<Directory> hold_directory_of(Handle, const std::string& name,
                                        std::string& base) override {
        auto split = [](const std::string& path, std::string& file) {
            const auto slash = path.rfind('/');
            file = slash == std::string::npos ? path : path.substr(slash + 1);
            if (slash == std::string::npos) return std::string(".");
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        };
        int directory = -1;
        std::string step = name;
        for (int hops = 0; hops < 40; ++hops) {
            const std::string parent = split(step, base);
            const int at = directory < 0 ? AT_FDCWD : directory;
            const int next = ::openat(at, parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int error = errno;
            if (directory >= 0) ::close(directory);
            if (next < 0) return {{}, error};
            directory = next;
            struct stat entry {};
            if (fstatat(directory, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(entry.st_mode)) {
                return {Directory{.handle = directory, .path = {}}, 0};
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length =
                readlinkat(directory, base.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
                const int failure = length < 0 ? errno : ENAMETOOLONG;
                ::close(directory);
                return {{}, failure};
            }
            target.resize(static_cast<std::size_t>(length));
            step = target;
        }
        ::close(directory);
        return {{}, ELOOP};
    }

    Result<FileInfo> info_in(const Directory& directory, const std::string& base) override {
        struct stat status {};
        if (fstatat(directory.handle, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return {{}, errno};
        }
        return {describe(status), 0};
    }

    Result<Handle> make_temp_in(const Directory& directory, const std::string& base,
                                std::string& made) override {
        static constexpr char letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 pick(seed());
        std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
        for (int attempt = 0; attempt < 100; ++attempt) {
            made = base + ".textrec-";
            for (int k = 0; k < 6; ++k) made += letters[letter(pick)];
            const int fd = ::openat(directory.handle, made.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) return {fd, 0};
            if (errno != EEXIST) return {-1, errno};
        }
        return {-1, EEXIST};
    }

    int rename_in(const Directory& directory, const std::string& from,
                  const std::string& to) override {
        return ::renameat(directory.handle, from.c_str(), directory.handle, to.c_str()) == 0
                   ? 0
                   : errno;
    }

    int remove_in(const Directory& directory, const std::string& name) override {
        return ::unlinkat(directory.handle, name.c_str(), 0) == 0 ? 0 : errno;
    }

    int sync_directory(const Directory& directory) override {
        return fsync(directory.handle) == 0 ? 0 : errno;
    }

    void let_go(const Directory& directory) override {
        if (directory.handle >= 0) ::close(directory.handle);
    }

    // The smaller of the limits on the address space and on the data,
    // where either is set.
    std::uint64_t memory_limit() override {
        std::uint64_t limit = 0;
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            struct rlimit set {};
            if (getrlimit(resource, &set) != 0 || set.rlim_cur == RLIM_INFINITY) continue;
            const auto bytes = static_cast<std::uint64_t>(set.rlim_cur);
            if (limit == 0 || bytes < limit) limit = bytes;
        }
        return limit;
    }

    std::string real_path(const std::string& path) override {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return {};
        return resolved;
    }

    std::string current_directory() override {
        std::string directory(PATH_MAX, '\0');
        if (getcwd(directory.data(), directory.size()) == nullptr) return {};
        directory.resize(std::strlen(directory.c_str()));
        return directory;
    }

    std::string error_text(int error) override {
        return std::strerror(error);
    }

    Refusal refusal_of(int error) override {
        return refusal_of_errno(error);
    }

    Handle standard_input() override {
        return 0;
    }
    Handle standard_output() override {
        return 1;
    }
    Handle standard_error() override {
        return 2;
    }

    bool is_terminal(Handle handle) override {
        return ::isatty(handle) == 1;
    }

    void prepare_process() override {
        // Blocked in this thread before any other starts, so every thread
        // inherits the mask and the events wait for wait_console_event.
        const sigset_t signals = console_signals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        // Filled in order, so each open takes the lowest free descriptor,
        // which is the one that was closed.
        for (int stream = 0; stream <= 2; ++stream) {
            if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
            // A closed input reads as the null device's end of data; a
            // closed output keeps refusing what is written to it.
            if (stream != 0) closed_output_[static_cast<std::size_t>(stream)] = true;
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != stream) {
                dup2(null, stream);
                ::close(null);
            }
        }
    }

    ConsoleEvent wait_console_event() override {
        // The event taken before was dropped: the program had already
        // claimed the end of its run.
        taken_ = false;
        for (;;) {
            switch (take_signal()) {
                case SIGINT:
                    return ConsoleEvent::interrupt;
                case SIGQUIT:
                    return ConsoleEvent::break_key;
                case SIGHUP:
                    return ConsoleEvent::close;
                case SIGTERM:
                    return ConsoleEvent::shutdown;
                default:
                    break;
            }
        }
    }

    // The signal reaches the process before its shell can close the input,
    // so no wait is needed. The system's pending signals are looked at
    // before the taken mark: a signal that leaves the one has set the other.
    bool input_ended_by_event() override {
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0) {
            for (int received : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
                if (sigismember(&pending, received) == 1) return true;
            }
        }
        return taken_;
    }

    // What a shell reports for a program ended by the interrupt key.
    std::uint32_t interrupt_status() override {
        return 128 + SIGINT;
    }

    void end_by_event(ConsoleEvent event) override {
        int received = SIGTERM;
        if (event == ConsoleEvent::interrupt) received = SIGINT;
        if (event == ConsoleEvent::break_key) received = SIGQUIT;
        if (event == ConsoleEvent::close) received = SIGHUP;
        // Raised at this thread, which holds it blocked, then let through:
        // the system's own action for the signal ends the process.
        signal(received, SIG_DFL);
        raise(received);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, received);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        _exit(128 + received);
    }

    // The status is 32 bits wide (3221225472 + diagnostic number); this
    // system hands the parent its low 8 bits, which are the number itself.
    [[noreturn]] void exit_process(std::uint32_t status) override {
        _exit(static_cast<int>(status & 0xFFu));
    }

  private:
    // Waits for one of the console's signals and takes it; 0 when the wait
    // was broken off. Here the signal is marked taken while the system
    // still holds it pending, and only then taken from the system, so it
    // counts as arrived throughout. Elsewhere the mark follows the taking.
    int take_signal() {
        const sigset_t signals = console_signals();
#ifdef __linux__
        if (signal_file_ < 0) signal_file_ = signalfd(-1, &signals, SFD_CLOEXEC);
        if (signal_file_ >= 0) {
            pollfd ready{.fd = signal_file_, .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, -1) != 1) return 0;
            taken_ = true;
            signalfd_siginfo taken{};
            if (::read(signal_file_, &taken, sizeof taken) != sizeof taken) {
                taken_ = false;
                return 0;
            }
            return static_cast<int>(taken.ssi_signo);
        }
#endif
        int received = 0;
        if (sigwait(&signals, &received) != 0) return 0;
        taken_ = true;
        return received;
    }

    bool closed_at_start(Handle handle) const noexcept {
        return handle >= 1 && handle <= 2 && closed_output_[static_cast<std::size_t>(handle)];
    }

    // Which of standard output and standard error were closed when the run
    // started; set by prepare_process before any other thread runs.
    std::array<bool, 3> closed_output_{};
    // The console event the event thread has taken and the run not yet
    // answered; its signals, readable, on this system.
    std::atomic<bool> taken_{false};
    int signal_file_ = -1;
};

}  // namespace

Platform system_platform() noexcept {
    // Never destroyed: the event thread waits on it for the whole life of
    // the process, static destructors included.
    static SystemPlatform& instance = *new SystemPlatform;
    return {instance, instance, instance};
}

}  // namespace textrecord
