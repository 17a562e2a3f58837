#include "support/test_support.hpp"

// The parts that start processes and make directories are the system's
// own; on Windows they are in test_support_win32.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;

#ifndef _WIN32

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "textrec-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Children that drop their rights must still reach their files.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

#endif

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

bool rights_test_met = false;

// A run that requires the tests of missing rights and meets none of them
// was asked for tests that are not there (a renamed test, a filter gone
// stale): it has shown nothing about rights, so it fails.
class RightsRequirement : public ::testing::Environment {
    void TearDown() override {
        if (rights_required() && !rights_test_met) {
            ADD_FAILURE() << "TEXTREC_TEST_RIGHTS_REQUIRED is set, but no test of missing "
                             "rights ran";
        }
    }
};

[[maybe_unused]] const ::testing::Environment* const rights_requirement =
    ::testing::AddGlobalTestEnvironment(new RightsRequirement);

}  // namespace

bool rights_required() {
    const char* required = std::getenv("TEXTREC_TEST_RIGHTS_REQUIRED");
    return required != nullptr && std::string_view(required) == "1";
}

std::string rights_test_run(RunOptions& options) {
    rights_test_met = true;
    return without_privilege(options);
}

#ifndef _WIN32

namespace {

// Feeds `input` to `in_fd` and drains `out_fd` and `err_fd` until both close.
void pump(int in_fd, std::string_view input, int out_fd, int err_fd, Outcome& outcome) {
    std::size_t sent = 0;
    if (input.empty() && in_fd >= 0) {
        close(in_fd);
        in_fd = -1;
    }
    if (in_fd >= 0) fcntl(in_fd, F_SETFL, fcntl(in_fd, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        int roles[3];
        if (out_fd >= 0) fds[count] = {out_fd, POLLIN, 0}, roles[count++] = 1;
        if (err_fd >= 0) fds[count] = {err_fd, POLLIN, 0}, roles[count++] = 2;
        if (in_fd >= 0) fds[count] = {in_fd, POLLOUT, 0}, roles[count++] = 0;
        if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            if (roles[k] == 0) {
                ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
                if (n > 0) sent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) sent = input.size();
                if (sent == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            int& fd = roles[k] == 1 ? out_fd : err_fd;
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (roles[k] == 1 ? outcome.out : outcome.err)
                    .append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
}

// Kills a child that outlasts its time limit. The child is only ever
// signalled while it has not been reaped, so its process id cannot have
// gone to another process.
class Watchdog {
  public:
    Watchdog(pid_t pid, std::chrono::milliseconds limit, Outcome& outcome) {
        if (limit.count() <= 0) return;
        thread_ = std::thread([this, pid, limit, &outcome] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, limit, [this] { return child_ended_; })) {
                outcome.timed_out = true;
                kill(pid, SIGKILL);
            }
        });
    }
    ~Watchdog() { child_ended(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void child_ended() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            child_ended_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool child_ended_ = false;
    std::thread thread_;
};

void wait_for(pid_t pid, Outcome& outcome, Watchdog& watchdog) {
    siginfo_t info{};
    // Waits for the end without reaping, so the watchdog cannot signal a
    // process that took over the id.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    watchdog.child_ended();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
        outcome.exit_code = static_cast<std::uint32_t>(outcome.status);
    }
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

}  // namespace

namespace {

// Forks a child whose standard streams are pipes, runs `in_child` there (it
// must not return), feeds the input and collects what the child prints.
// The child starts with every signal blocked, so that a signal the test
// sends at once waits for the mask that `in_child` sets (it is given the
// caller's mask).
Outcome spawn(const std::function<void(const sigset_t& caller_mask)>& in_child,
              const RunOptions& options) {
    int in[2], out[2], err[2];
    // Closed on exec: a child started at the same time by another thread
    // must not hold this child's pipes open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t all, caller_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &caller_mask);
    pid_t pid = fork();
    if (pid != 0) pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        in_child(caller_mask);
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    Watchdog watchdog(pid, options.time_limit, outcome);
    if (options.while_running || options.while_running_ending_input) {
        if (!options.input.empty()) {
            ssize_t ignored = write(in[1], options.input.data(), options.input.size());
            (void)ignored;
        }
        // Standard input stays open until the child has ended, unless the
        // caller ends it: an end of input must not race the signal that
        // the caller sends.
        if (options.while_running) {
            options.while_running(pid);
        } else {
            options.while_running_ending_input(pid, [&in] {
                if (in[1] >= 0) close(in[1]);
                in[1] = -1;
            });
        }
        pump(-1, {}, out[0], err[0], outcome);
        wait_for(pid, outcome, watchdog);
        if (in[1] >= 0) close(in[1]);
        return outcome;
    }
    pump(in[1], options.input, out[0], err[0], outcome);
    wait_for(pid, outcome, watchdog);
    return outcome;
}

}  // namespace

Outcome run(const std::string& program, const RunOptions& options) {
    std::vector<std::string> argv_text;
    if (!options.user.empty()) {
        const passwd* account = getpwnam(options.user.c_str());
        if (account == nullptr) throw std::runtime_error("no such user: " + options.user);
        argv_text = {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
                     "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "--"};
    }
#ifdef TEXTRECORD_TOOL_EMULATOR
    // Built for another processor: the programs run under its emulator.
    argv_text.push_back(TEXTRECORD_TOOL_EMULATOR);
#endif
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    return spawn(
        [&](const sigset_t&) {
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
            // A child must start with the signals a test sends at their
            // defaults, unblocked unless the test asks otherwise.
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int number : options.blocked_signals) sigaddset(&blocked, number);
            sigprocmask(SIG_SETMASK, &blocked, nullptr);
            signal(SIGPIPE, SIG_DFL);
            for (const ResourceLimit& limit : options.limits) {
                const rlimit value{limit.value, limit.value};
                if (setrlimit(limit.resource, &value) != 0) _exit(125);
            }
            for (int descriptor : options.closed_descriptors) close(descriptor);
            for (const auto& setting : options.environment) {
                putenv(const_cast<char*>(setting.c_str()));
            }
            execvp(argv[0], argv.data());
            _exit(127);
        },
        options);
}

Outcome run_in_child(const std::function<void()>& body, const RunOptions& options) {
    return spawn(
        [&](const sigset_t& caller_mask) {
            sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
            body();
        },
        options);
}

std::string unprivileged_user() {
    if (geteuid() != 0) return {};  // not root: permissions already hold
    for (const char* name : {"nobody", "daemon"}) {
        if (getpwnam(name) != nullptr) return name;
    }
    return {};
}

std::string without_privilege(RunOptions& options) {
    if (geteuid() != 0) return {};
    options.user = unprivileged_user();
    return options.user.empty() ? "no unprivileged user to run as" : "";
}

ScopedRights::ScopedRights(const fs::path& path, fs::perms allowed)
    : path_(path), old_(fs::status(path).permissions()) {
    fs::permissions(path_, allowed);
}

ScopedRights::~ScopedRights() {
    std::error_code ignored;
    fs::permissions(path_, old_, ignored);
}

#endif

}  // namespace test_support
