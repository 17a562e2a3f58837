#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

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

void wait_for(pid_t pid, Outcome& outcome) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

}  // namespace

namespace {

// Forks a child whose standard streams are pipes, runs `in_child` there (it
// must not return), feeds the input and collects what the child prints.
Outcome spawn(const std::function<void()>& in_child, const RunOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        in_child();
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    if (options.while_running) {
        if (!options.input.empty()) {
            ssize_t ignored = write(in[1], options.input.data(), options.input.size());
            (void)ignored;
        }
        // Standard input stays open until the child has ended: an end of
        // input must not race the signal that the caller sends.
        options.while_running(pid);
        pump(-1, {}, out[0], err[0], outcome);
        wait_for(pid, outcome);
        close(in[1]);
        return outcome;
    }
    pump(in[1], options.input, out[0], err[0], outcome);
    wait_for(pid, outcome);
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
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    return spawn(
        [&] {
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
            // A child must start with the signals a test sends at their defaults.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            for (const auto& setting : options.environment) {
                putenv(const_cast<char*>(setting.c_str()));
            }
            execvp(argv[0], argv.data());
            _exit(127);
        },
        options);
}

Outcome run_in_child(const std::function<void()>& body, const RunOptions& options) {
    return spawn(body, options);
}

std::string unprivileged_user() {
    if (geteuid() != 0) return {};  // not root: permissions already hold
    for (const char* name : {"nobody", "daemon"}) {
        if (getpwnam(name) != nullptr) return name;
    }
    return {};
}

}  // namespace test_support
